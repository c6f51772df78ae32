#!/usr/bin/env python3
"""Checks that common/arithmetic/sin_cos_table.h is what
scripts/make_sin_cos_table.py writes, the generator checking every entry
at high precision as it runs.

usage: check_table.py
"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, '..', '..', '..')
GENERATOR = os.path.join(ROOT, 'scripts', 'make_sin_cos_table.py')
TABLE = os.path.join(HERE, '..', 'sin_cos_table.h')


def main():
    with tempfile.TemporaryFile() as written:
        subprocess.run([sys.executable, GENERATOR], stdout=written, check=True)
        written.seek(0)
        generated = written.read().splitlines(keepends=True)
    with open(TABLE, 'rb') as table:
        committed = table.read().splitlines(keepends=True)
    for number, (ours, theirs) in enumerate(zip(committed, generated), 1):
        if ours != theirs:
            print('line %d of sin_cos_table.h is\n  %r\nwhere the generator writes\n  %r' % (number, ours, theirs))
            return 1
    if len(committed) != len(generated):
        print('sin_cos_table.h has %d lines, the generator writes %d' % (len(committed), len(generated)))
        return 1
    print('sin_cos_table.h: all %d lines as generated' % len(committed))
    return 0


if __name__ == '__main__':
    sys.exit(main())

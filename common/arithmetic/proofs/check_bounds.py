#!/usr/bin/env python3
"""Checks the error bounds of the fast sine and cosine with Sollya and Gappa.

Sollya encloses the series that each evaluation leaves out, sign included
(remainders.sollya); each enclosure must lie within the hypothesis that the
Gappa script states for it. Gappa then bounds the error of each fixed-point
evaluation: nearest_point.g, point_below.g and the scripts of near_zero.py
for every p. Each proven bound must lie strictly below the bound that the
code gives its result, read from common/arithmetic/sin_cos_bounds.h.

Exits 0 when every check holds, 1 when one fails, 77 (skipped) when gappa
or sollya is not installed.

usage: check_bounds.py [-v]
"""
from concurrent.futures import ThreadPoolExecutor
from fractions import Fraction
import math
import os
import re
import shutil
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
import near_zero  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BOUNDS_HEADER = os.path.join(HERE, '..', 'sin_cos_bounds.h')
SKIPPED = 77
# At Gappa's default 60 bits a constant such as 1/6 is too coarse and the
# bounds come out falsely loose.
GAPPA = ['gappa', '-Eprecision=300']
NUMBER = r'-?\d+(?:b-?\d+)?'
RESULT = re.compile(r'^\s*(.+?) in \[(%s)(?: \{[^}]*\})?, (%s)(?: \{[^}]*\})?\]' % (NUMBER, NUMBER), re.M)
# Gappa only warns where a hint's two sides differ, and then bounds the
# wrong expression; a warning other than the merging of equal definitions
# fails the check.
WARNING = re.compile(r'^Warning: (?!renaming identifier).*$', re.M)
HYPOTHESIS = re.compile(r'(\w+) in \[(\S+), (\S+)\]\s*# Sollya: (\w+)')


def dyadic(text):
    """A number as Gappa and Sollya print it: 123, -123b-45."""
    mantissa, _, exponent = text.partition('b')
    return Fraction(int(mantissa)) * Fraction(2) ** int(exponent or 0)


def literal(text):
    """A bound in a Gappa script: a hexadecimal float, 1b-3 or 123b-45."""
    return Fraction(float.fromhex(text)) if 'x' in text else dyadic(text)


def log2(x):
    return math.log2(x) if x > 0 else float('-inf')


def relied_bounds():
    """The exponent of each bound in sin_cos_bounds.h, by name."""
    with open(BOUNDS_HEADER, encoding='utf-8') as header:
        return {name: int(e) for name, e in re.findall(r'k(\w+)ErrorExponent = (\d+);', header.read())}


def sollya_remainders():
    """Sollya's enclosure (lo, hi) of each left-out series, by name."""
    output = subprocess.run(['sollya', os.path.join(HERE, 'remainders.sollya')], check=True,
                            capture_output=True, text=True, stdin=subprocess.DEVNULL).stdout
    return {name: (dyadic(lo), dyadic(hi))
            for name, lo, hi in re.findall(r'^(\w+): (%s) (%s)$' % (NUMBER, NUMBER), output, re.M)}


def signed_log2(x):
    return '%s2^%.2f' % ('-' if x < 0 else '', log2(abs(x))) if x != 0 else '0'


def gappa(text):
    """Gappa's exit status, its output, and the largest magnitude of the
    goals it bounds."""
    run = subprocess.run(GAPPA, input=text, capture_output=True, text=True)
    output = run.stdout + run.stderr
    bounds = [max(abs(dyadic(lo)), abs(dyadic(hi))) for _, lo, hi in RESULT.findall(output)]
    return run.returncode, output, max(bounds) if bounds else None


def hypothesis_failures(text, remainders):
    """Where a script's hypothesis does not contain Sollya's enclosure: too
    tight, or of the wrong sign."""
    failures = []
    for variable, lo, hi, name in HYPOTHESIS.findall(text):
        if name not in remainders:
            failures.append('%s: Sollya gives no bound named %s' % (variable, name))
            continue
        found_lo, found_hi = remainders[name]
        if not literal(lo) <= found_lo <= found_hi <= literal(hi):
            failures.append('%s in [%s, %s] does not contain Sollya\'s %s in [%s, %s]'
                            % (variable, lo, hi, name, signed_log2(found_lo), signed_log2(found_hi)))
    return failures


def evaluations():
    """(title, bound name, script text) of every evaluation."""
    for name, title in (('nearest_point', 'NearestPoint'), ('point_below', 'PointBelow')):
        with open(os.path.join(HERE, name + '.g'), encoding='utf-8') as script:
            yield name, title, script.read()
    for function, p in near_zero.all_cases():
        yield 'near_zero %s p = %s' % (function, p), 'NearZero' + function.capitalize(), near_zero.script(function, p)


def main():
    verbose = '-v' in sys.argv[1:]
    missing = [tool for tool in ('gappa', 'sollya') if shutil.which(tool) is None]
    if missing:
        print('not installed: %s; the bounds are not checked' % ', '.join(missing))
        return SKIPPED
    relied = relied_bounds()
    cases = list(evaluations())
    with ThreadPoolExecutor(max_workers=4) as pool:
        sollya = pool.submit(sollya_remainders)
        results = list(pool.map(lambda case: gappa(case[2]), cases))
        remainders = sollya.result()
    named = {name for _, _, text in cases for *_, name in HYPOTHESIS.findall(text)}
    failures = ['Sollya\'s %s bounds no hypothesis' % name for name in remainders if name not in named]
    worst = {}
    for (name, title, text), (status, output, proven) in zip(cases, results):
        failures += ['%s: %s' % (name, failure) for failure in hypothesis_failures(text, remainders)]
        if status != 0 or proven is None or WARNING.search(output):
            failures.append('%s: Gappa failed:\n%s' % (name, output))
            continue
        limit = Fraction(2) ** (relied[title] - 128)
        if proven >= limit:
            failures.append('%s: proven 2^%.2f, but the code relies on 2^%d' % (name, log2(proven), relied[title] - 128))
        if verbose:
            print('%-28s proven 2^%.2f' % (name, log2(proven)))
        if title not in worst or proven > worst[title][0]:
            worst[title] = (proven, name)
    for title, (proven, name) in worst.items():
        print('%-18s proven below 2^%.2f (%s), the code relies on 2^%d'
              % (title, log2(proven), name, relied[title] - 128))
    for name in sorted(remainders):
        lo, hi = remainders[name]
        print('left out: %-22s in [%s, %s]' % (name, signed_log2(lo), signed_log2(hi)))
    for failure in failures:
        print('FAILED: ' + failure)
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())

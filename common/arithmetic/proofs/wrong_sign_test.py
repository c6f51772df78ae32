#!/usr/bin/env python3
"""The bounds check refuses a hypothesis of the wrong sign.

The fixture: the near-zero sine's script at p = 10 with what the series
leaves out of σ (in [-u⁴/9!, 0]) stated as [0, u⁴/9!] instead. Gappa
proves a bound from either; only Sollya's signed enclosure tells them
apart, and check_bounds.py must fail the second.

Exits 0 when it does, 1 when not, 77 (skipped) when sollya is not installed.
"""
import shutil
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
import check_bounds  # noqa: E402
import near_zero  # noqa: E402


def main():
    if shutil.which('sollya') is None:
        print('sollya is not installed; not checked')
        return check_bounds.SKIPPED
    remainders = check_bounds.sollya_remainders()
    script = near_zero.script('sine', near_zero.FIRST_P)
    rest = near_zero.remainder_bound(near_zero.FIRST_P, 'sine')
    right = 'sigma_rest in [-%s, 0]' % rest
    if right not in script:
        print('FAILED: the script states no %s' % right)
        return 1
    wrong = script.replace(right, 'sigma_rest in [0, %s]' % rest)
    as_written = check_bounds.hypothesis_failures(script, remainders)
    flipped = check_bounds.hypothesis_failures(wrong, remainders)
    for failure in as_written:
        print('FAILED: as written: ' + failure)
    if not flipped:
        print('FAILED: sigma_rest in [0, %s] passes the check' % rest)
    else:
        print('refused as it should be: ' + flipped[0])
    return 0 if flipped and not as_written else 1


if __name__ == '__main__':
    sys.exit(main())

#!/usr/bin/env python3
"""Holds the fast sine and cosine against their proof scripts, bit for bit.

The program given (sin_cos_steps_dump) writes the steps of each evaluation
of common/arithmetic/sin_cos_kernel.cpp under the names of the Gappa
scripts; this script evaluates the scripts' own definitions exactly, with
their own rounding operators, from the argument alone (the table point and
its offset h by their mathematical definitions, the table's sine and cosine
from scripts/make_sin_cos_table.py), and compares each step and the result.
It also checks that every argument lies within the script's hypotheses. So
a constant, a truncation, a shift, a range or a threshold of the code that
differs from the script fails here, even where the proven bound still holds.

The arguments: both ends of the range of h at every table point, for the
nearest point and for the point below; near zero, the smallest and largest
µ at each p from 10 to 199 (the code's last shift runs out at p = 96),
then at every 50th p and at the smallest angle; cos 0; and random ones
from a fixed seed that a failure prints.

usage: check_transcription.py [--seed N] [--random N] [--] [EMULATOR...] STEPS_PROGRAM
"""
import argparse
from decimal import Decimal
from fractions import Fraction
import functools
import multiprocessing
import os
import random
import subprocess
import sys

sys.dont_write_bytecode = True  # no cache beside the sources
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', 'scripts'))
import gappa_script  # noqa: E402
import make_sin_cos_table  # noqa: E402
import near_zero  # noqa: E402

C_FIXED = 0xC90FDAA22168C235   # the reduction constant c * 2^64
POINT = 1 << 54                # 2^-10 * 2^64
HALF_POINT = 1 << 53
SMALLEST_P = 1073              # θ = 2^-1074 = µ 2^-p with µ = 1/2
UNIT = Fraction(1, 1 << 64)


def read_script(name):
    with open(os.path.join(HERE, name), encoding='utf-8') as script:
        return gappa_script.Script(script.read())


NEAREST_POINT = read_script('nearest_point.g')
POINT_BELOW = read_script('point_below.g')


@functools.lru_cache(maxsize=None)
def near_zero_script(function, p):
    return gappa_script.Script(near_zero.script(function, p))


@functools.lru_cache(maxsize=None)
def sine_and_cosine(i):
    """sin(i/1024) and cos(i/1024) to 120 digits, as the table's generator
    computes them (near128 of these is settled there)."""
    s, c = make_sin_cos_table.sin_cos(Decimal(i) / make_sin_cos_table.STEPS)
    return Fraction(s), Fraction(c)


class Case:
    """One evaluation: what the code is asked, and what the script expects,
    worked out when it is checked (in a worker)."""

    def __init__(self, request, expectation):
        self.request = request          # the line for the steps program
        self.expectation = expectation  # a function giving an Expectation


class Expectation:
    def __init__(self, script, inputs, result, scale=Fraction(1), also=None):
        self.script = script
        self.inputs = inputs
        self.result = result     # the script's name for the result
        self.scale = scale       # the code's result is the script's times this
        self.also = also         # (script, name) that must give the same result


def nearest_point_case(fixed, cosine):
    def expectation():
        theta = Fraction(fixed) * UNIT
        j = int(theta * 1024 + Fraction(1, 2))  # the nearest point; from a tie, the one above
        h = theta - Fraction(j, 1024)
        sine, cos_ = sine_and_cosine(j)
        p, q = (cos_, sine) if cosine else (sine, cos_)
        # sin θ = S - S v + sign(h) C (|h| - w), cos θ = C - C v - sign(h) S (|h| - w)
        plus = (h >= 0) != cosine or h == 0
        return Expectation(NEAREST_POINT, {'h': abs(h), 'P': p, 'Q': q}, 'y_plus' if plus else 'y_minus')
    return Case('nearest %x %s' % (fixed, 'cs'[not cosine]), expectation)


def angle_of_fixed(fixed):
    zeros = 64 - fixed.bit_length()
    return fixed << zeros, -1 - zeros


def point_below_case(fixed, cosine):
    def expectation():
        theta = Fraction(fixed) * UNIT
        i = int(theta * 1024)
        sine, cos_ = sine_and_cosine(i)
        return Expectation(POINT_BELOW, {'h': theta - Fraction(i, 1024), 'S': sine, 'C': cos_},
                           'y_cosine' if cosine else 'y_sine')
    significand, exponent = angle_of_fixed(fixed)
    return Case('angle %x %d %s' % (significand, exponent, 'cs'[not cosine]), expectation)


def near_zero_case(significand, p, cosine):
    function = 'cosine' if cosine else 'sine'

    def expectation():
        also = None
        if p >= near_zero.TAIL_P[function]:
            also = (near_zero_script(function, 'tail'), 'y')
        return Expectation(near_zero_script(function, p), {'mu': Fraction(significand) * UNIT}, 'y',
                           Fraction(1) if cosine else Fraction(2) ** -p, also)
    return Case('angle %x %d %s' % (significand, -(p + 1), 'cs'[not cosine]), expectation)


def cases(seed, count):
    fixed = {POINT, C_FIXED}
    for j in range(1, 806):
        centre = j * POINT
        # the ends of h from the nearest point (a tie goes to the point above)
        # and from the point below
        fixed.update(centre + d for d in (-HALF_POINT, -1, 0, HALF_POINT - 1))
    fixed = sorted(f for f in fixed if POINT <= f <= C_FIXED)
    chosen = random.Random(seed)
    randoms = [chosen.randint(POINT, C_FIXED) for _ in range(count)]
    significands = [1 << 63, (1 << 64) - 1]
    for cosine in (False, True):
        for f in fixed + randoms:
            yield nearest_point_case(f, cosine)
            yield point_below_case(f, cosine)
        for p in list(range(10, 200)) + list(range(200, SMALLEST_P, 50)) + [SMALLEST_P]:
            for significand in significands + [chosen.randint(1 << 63, (1 << 64) - 1)]:
                yield near_zero_case(significand, p, cosine)
        for _ in range(count):
            yield near_zero_case(chosen.randint(1 << 63, (1 << 64) - 1), chosen.randint(10, 140), cosine)
    # cos 0, which the code gives as 1: the cosine's tail
    yield Case('angle 0 0 c', lambda: Expectation(near_zero_script('cosine', 'tail'), {}, 'y'))


def run_program(command, requests):
    output = subprocess.run(command, input='\n'.join(requests) + '\n', capture_output=True,
                            text=True, check=True).stdout
    results, steps = [], []
    for line in output.splitlines():
        fields = line.split()
        if fields[0] == 'end':
            results.append(steps)
            steps = []
        elif fields[0] == 'result':  # value * 2^scale
            steps.append(('result', fields[1], -int(fields[2])))
        else:  # value * 2^-bits
            steps.append((fields[0], fields[2], int(fields[1])))
    return results


def code_value(digits, bits):
    return Fraction(int(digits, 16)) / Fraction(2) ** bits


def check(case, steps):
    """What differs between the code's steps and the script's, as text."""
    case = case.expectation()
    failures = []
    for name, (lo, hi) in case.script.hypotheses.items():
        if name in case.inputs and not lo <= case.inputs[name] <= hi:
            failures.append('%s = %s lies outside the hypothesis [%s, %s]' % (name, case.inputs[name], lo, hi))
    values = case.script.evaluate(case.inputs)
    for name, digits, bits in steps:
        value = code_value(digits, bits)
        if name == 'result':
            expected = values[case.result] * case.scale
            if case.also:
                also = case.also[0].evaluate(case.inputs)[case.also[1]] * case.scale
                if also != expected:
                    failures.append('the tail gives %s, the script for this p %s' % (also, expected))
            name = case.result
        elif name in case.inputs or name in case.script.definitions:
            expected = values[name]
        else:
            failures.append('%s: the script has no such value' % name)
            continue
        if value != expected:
            failures.append('%s: the code gives %s, the script %s (differ by %s)'
                            % (name, value, expected, value - expected))
    return failures


WORKERS = 4
CHECKED = []  # (case, steps), shared with the workers by fork


def check_part(part):
    """The failures among every WORKERS-th evaluation from `part` on."""
    return [(case.request, failures) for case, steps in CHECKED[part::WORKERS]
            for failures in [check(case, steps)] if failures]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('command', nargs='+', help='the program that records the steps, after the emulator that runs it if any')
    parser.add_argument('--seed', type=int, default=20261225)
    parser.add_argument('--random', type=int, default=1000)
    arguments = parser.parse_args()
    all_cases = list(cases(arguments.seed, arguments.random))
    results = run_program(arguments.command, [case.request for case in all_cases])
    if len(results) != len(all_cases):
        print('FAILED: the program answered %d of %d requests' % (len(results), len(all_cases)))
        return 1
    CHECKED.extend(zip(all_cases, results))
    with multiprocessing.get_context('fork').Pool(WORKERS) as pool:
        found = [f for part in pool.map(check_part, range(WORKERS)) for f in part]
    failed = 0
    for request, failures in found:
        failed += 1
        if failed <= 10:
            print('FAILED: %s (seed %d):\n  %s' % (request, arguments.seed, '\n  '.join(failures)))
    print('%d evaluations held against their scripts step by step, %d differ (seed %d)'
          % (len(all_cases), failed, arguments.seed))
    return 1 if failed else 0


if __name__ == '__main__':
    sys.exit(main())

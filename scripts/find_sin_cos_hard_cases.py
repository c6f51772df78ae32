#!/usr/bin/env python3
"""Writes common/arithmetic/sin_cos_hard_cases.h: arguments whose sine or cosine is hard to round.

`sin` and `cos` round sin θ or cos θ to 64 bits and then to double. Let f
be the exact value, u its 64-bit unit and d its double unit (d = 2^11 u).
Three kinds of argument are sought, each with f close to a point of its
kind:

  changes_double  a 64-bit midpoint whose two 64-bit neighbours give
                  different doubles (the double midpoint minus u/2 when the
                  double below is odd, plus u/2 when it is even): the result
                  depends on the side of it that f lies on, and the fast
                  evaluations decline when their error reaches across it;
  keeps_double    the other 64-bit midpoint next to a double midpoint, whose
                  two neighbours give one double;
  double_tie      a double midpoint, with f on the side away from the double
                  that the tie goes to, so that rounding to 64 bits and then
                  to double differs from rounding once.

The arguments are doubles x below c (where θ = x) in the binades from 2^-27
(below it, sin x - x and 1 - cos x stay under half a double unit of the
result), then the binades up to 2^31, where θ is x - q c or (q + 1) c - x
(exact). On a run of N consecutive doubles x0 + k δ with one q, f / d
keeps within a bound `sag` of the line through its ends (|f''| δ² N² /
(8 d) and a cubic term); the k where that line comes within the window
(widened by the sag) of a point of the kind solve a linear congruence,
found by a Euclid-like recursion (`first_in_window`). Every candidate is
then checked, and its double formed, from f at 320 bits (Taylor series in
integers, error below 2^-310). Far from zero the runs are short (from 2^13
on, one double), and the cases found there lie farther from their points.

The search is seeded and bounded (about two minutes); it keeps the closest
cases of each kind, function and range.

usage: scripts/find_sin_cos_hard_cases.py > common/arithmetic/sin_cos_hard_cases.h
"""
import math
import random
import struct
import sys

PRECISION = 320                        # bits of the fixed-point evaluation
C_FIXED = 0xC90FDAA22168C235          # c = C_FIXED * 2^-64, pi/4 with a 64-bit significand
C = C_FIXED * 2.0 ** -64              # c rounded to double, just below it


def sin_cos(n, s):
    """sin and cos of θ = n * 2^-s (0 <= θ < 1) as integers in units of 2^-PRECISION."""
    one = 1 << PRECISION
    x = (n << PRECISION) >> s
    assert x << s == n << PRECISION, "θ must be exact at PRECISION bits"
    sine, cosine = 0, one
    term, k = x, 1                    # x^k / k!, truncated
    while term:
        sine += term if k % 4 == 1 else -term
        term = term * x // (one * (k + 1))
        cosine += term if k % 4 == 3 else -term
        term = term * x // (one * (k + 2))
        k += 2
    return sine, cosine


def first_in_window(a, m, low, high):
    """The least k >= 0 with low <= a k mod m <= high (0 <= low <= high < m), or None."""
    a %= m
    if low == 0:
        return 0
    if a == 0:
        return None
    if 2 * a > m:   # the mirror image, with a step below m / 2
        return first_in_window(m - a, m, m - high, m - low)
    k = -(-low // a)
    if a * k <= high:
        return k
    # a k = low + m y + r with 0 <= r <= high - low for the least y >= 1: a
    # congruence modulo a (no wider than m / 2) in y.
    y = first_in_window(-m % a, a, low % a, low % a + high - low)
    if y is None:
        return None
    return -(-(low + m * y) // a)


def check_first_in_window():
    rng = random.Random(5)
    for _ in range(3000):
        m = rng.randrange(2, 300)
        a, low = rng.randrange(m), rng.randrange(m)
        high = rng.randrange(low, m)
        expected = next((k for k in range(m) if low <= a * k % m <= high), None)
        assert first_in_window(a, m, low, high) == expected, (a, m, low, high)


def solutions(start, step, modulus, width, count, limit):
    """The first k < count (at most `limit` of them) with (start + step k) mod modulus <= width."""
    found, k = [], 0
    while k < count and len(found) < limit:
        b = (start + step * k) % modulus
        j = 0 if b <= width else first_in_window(step, modulus, modulus - b, modulus - b + width)
        if j is None:
            break
        k += j
        if k < count:
            found.append(k)
        k += 1
    return found


def bits_of_double(x):
    return struct.unpack("<Q", struct.pack("<d", x))[0]


class Angle:
    """The exact reduction of a double 0 < x <= 2^31 by c: x = q c + r, θ = r for an even q
    and c - r for an odd one, as n * 2^-s; whether sin x is ±cos θ (and cos x ±sin θ), the
    signs of sin x and cos x, dθ/dx, and the doubles left before the next multiple of c."""

    def __init__(self, x):
        mantissa, exponent = math.frexp(x)
        n, s = int(mantissa * 2 ** 53), 53 - exponent    # x = n * 2^-s
        if x < C:
            self.n, self.s, self.octant, self.direction = n, s, 0, 1
            self.left = math.inf
            return
        scaled_x = n << (64 - s)                       # x * 2^64, exact: s <= 64 for x >= 1/2
        q, r = divmod(scaled_x, C_FIXED)
        self.n, self.s, self.octant = (C_FIXED - r if q % 2 == 1 else r), 64, q % 8
        self.direction = -1 if q % 2 == 1 else 1
        self.left = (C_FIXED - r) >> (64 - s)         # ((q + 1) c - x) / δ, δ = 2^-s

    def swapped(self):
        return ((self.octant + 1) >> 1) % 2 == 1

    def negated(self, cosine):
        return ((self.octant + 2 if cosine else self.octant) >> 2) % 2 == 1


def value_at(x, cosine):
    """f, the sine or cosine of θ whose value sin x or cos x is (units of 2^-PRECISION); its
    first and second derivatives in x; whether the result is -f."""
    angle = Angle(x)
    sine, cosine_value = sin_cos(angle.n, angle.s)
    negated = angle.negated(cosine)
    if cosine != angle.swapped():
        return cosine_value, -sine * angle.direction, -cosine_value, negated
    return sine, cosine_value * angle.direction, -sine, negated


def double_bits(significand, exponent):
    """Bits of significand * 2^(exponent - 52), significand in [2^52, 2^53] (normal results only)."""
    if significand == 1 << 53:
        significand, exponent = 1 << 52, exponent + 1
    assert 1 << 52 <= significand < 1 << 53 and exponent > -1022
    return ((exponent + 1023) << 52) | (significand - (1 << 52))


def classify(value):
    """The double that f = value * 2^-PRECISION > 0 rounds to, first to 64 bits and then to
    double (ties to even); f's distance from the nearest point of each kind, in units of the
    double's unit d; f's exponent e, f in [2^e, 2^(e+1))."""
    exponent = value.bit_length() - 1 - PRECISION
    d_shift = PRECISION + exponent - 52                # d = 2^d_shift units
    u_shift = d_shift - 11
    unit_d, half_d, half_u = 1 << d_shift, 1 << (d_shift - 1), 1 << (u_shift - 1)
    below, rest = divmod(value, unit_d)                # the double below f, in units of d
    q, r = divmod(value, 1 << u_shift)
    assert abs(r - half_u) > 1 << 16, "f too close to a 64-bit midpoint for the precision"
    rounded_64 = q + (1 if r > half_u else 0)
    double, last = divmod(rounded_64, 1 << 11)
    if last > 1024 or (last == 1024 and double % 2 == 1):
        double += 1
    once = below + (1 if rest > half_d else 0)
    changes = half_d - half_u if below % 2 == 1 else half_d + half_u
    keeps = half_d + half_u if below % 2 == 1 else half_d - half_u
    tie = last == 1024 and once != double
    distance = {
        "changes_double": abs(rest - changes) / unit_d,
        "keeps_double": abs(rest - keeps) / unit_d,
        "double_tie": abs(rest - half_d) / unit_d if tie else 1.0,
    }
    return double_bits(double, exponent), distance, exponent


def evaluate(x, cosine):
    """The expected double's bits (sign included), the distances and f's exponent."""
    f, _, _, negated = value_at(x, cosine)
    bits, distance, exponent = classify(f)
    return bits | (1 << 63 if negated else 0), distance, exponent


# The points of each kind as fractions of d above the double below f; the
# parity of that double tells the first two kinds apart (`classify`).
TARGETS = {"changes_double": (0.5 - 2 ** -12, 0.5 + 2 ** -12), "keeps_double": (0.5 - 2 ** -12, 0.5 + 2 ** -12),
           "double_tie": (0.5,)}


def scaled(v, shift):
    """v * 2^shift as an integer (floor)."""
    return v << shift if shift >= 0 else v >> -shift


def search_run(x0, count, cosine, kind, window):
    """Candidates among the count doubles from x0 whose f / d comes within the window of a point of the kind.

    With g(k) = f(x0 + k δ) / d as fractions of 2^-PRECISION, the secant
    through g(0) and g(count) is off from g by at most `sag`, which widens
    the window."""
    f, slope, curvature, _ = value_at(x0, cosine)
    d_exp = f.bit_length() - 1 - PRECISION - 52        # d = 2^d_exp
    delta = math.ulp(x0)
    delta_exp = math.frexp(delta)[1] - 1               # δ = 2^delta_exp
    modulus = 1 << PRECISION
    g_start = scaled(f, -d_exp)
    g_slope = scaled(slope, delta_exp - d_exp)
    g_curve = scaled(curvature, 2 * delta_exp - 1 - d_exp)        # f'' δ² / (2 d)
    g_cubic = scaled(modulus, 3 * delta_exp - d_exp) // 6 + 1     # a bound on the next term, |f'''| <= 1
    secant = (g_slope + g_curve * count) % modulus
    sag = abs(g_curve) * count * count // 4 + g_cubic * count ** 3 + 1
    found = []
    for target in TARGETS[kind]:
        # ever narrower windows, down to the sag: near 2^-20 f / d drifts
        # by 2^-40 a step, and thousands of doubles in a row lie in the first
        width = int(window * modulus) + sag
        while True:
            start = (g_start - int(target * modulus) + width) % modulus
            steps = solutions(start, secant, modulus, 2 * width, count, 16)
            found += [x0 + k * delta for k in steps]
            if not steps or width <= 2 * sag:
                break
            width = max(width >> 4, 2 * sag)
    return found


def run_length(x0, cosine, window):
    """Doubles per run: a power of 2 that keeps the secant's sag below the window, or below
    2^-6 of it where f / d drifts (modulo 1) by less than 1 over the run, so that the
    narrowing windows of `search_run` can close in on the points that it passes."""
    f, slope, curvature, _ = value_at(x0, cosine)
    d = 2.0 ** (f.bit_length() - 1 - PRECISION - 52)
    delta = math.ulp(x0)
    curve = abs(curvature) / 2.0 ** PRECISION * delta * delta / 2 / d
    cubic = delta ** 3 / 6 / d
    step = slope / 2.0 ** PRECISION * delta / d
    drift = abs(step - round(step))

    def longest(sag):
        count = 1
        while count < 1 << 40 and curve * (2 * count) ** 2 / 4 + cubic * (2 * count) ** 3 <= sag:
            count *= 2
        return count

    count = longest(window)
    return count if drift * count >= 1 else longest(window / 64)


def ranges(cosine):
    """The ranges of doubles searched: binades of x below c, [1/2, c), (c, 1), then the binades
    up to 2^31 (their runs end at the multiples of c)."""
    lowest = -27 if cosine else -26
    below_c = [(2.0 ** e, 2.0 ** (e + 1)) for e in range(lowest, -1)] + [(0.5, C), (math.nextafter(C, 1.0), 1.0)]
    return below_c + [(2.0 ** e, 2.0 ** (e + 1)) for e in range(31)]


# Per range and kind: the runs searched, the cases kept, the window (in d);
# a quarter of the runs and half the cases from 4 on, where runs are short.
# Where a range gives fewer cases than it should keep, its search is run
# again with a window 2^8 times wider: the doubles' spacing grows with x,
# and from 2^3 on a run is a few doubles, from 2^13 on one.
RUNS = {"changes_double": 8000, "keeps_double": 1000, "double_tie": 1000}
KEEP = {"changes_double": 8, "keeps_double": 2, "double_tie": 2}
WINDOW = {"changes_double": 2 ** -28, "keeps_double": 2 ** -20, "double_tie": 2 ** -20}
# Found before this search, both reaching MPFR from the table evaluations.
KNOWN = [(float.fromhex("0x1.ee794f8397cb5p-7"), False), (float.fromhex("0x1.1318ef88c6dbap-9"), False)]


def search(rng, cosine, low, high, kind):
    """The closest cases of the kind in [low, high): {x: (distance, expected bits)}."""
    runs, keep = (RUNS[kind], KEEP[kind]) if low < 4 else (RUNS[kind] // 4, KEEP[kind] // 2)
    found, window = {}, WINDOW[kind]
    while len(found) < keep and window <= 2 ** -12:
        for _ in range(runs):
            x0 = low + rng.random() * (high - low) * 0.999
            in_range = min(int((high - x0) / math.ulp(x0)), Angle(x0).left)
            count = min(run_length(x0, cosine, window), in_range)
            closest = None   # one case a run: far from 2^-20, thousands of doubles in a row are all as close
            for x in search_run(x0, count, cosine, kind, window):
                bits, distance, _ = evaluate(x, cosine)
                if distance[kind] < window and (closest is None or distance[kind] < closest[1][0]):
                    closest = (x, (distance[kind], bits))
            if closest:
                found[closest[0]] = closest[1]
        window *= 2 ** 8
    return dict(sorted(found.items(), key=lambda item: item[1][0])[:keep])


def main():
    check_first_in_window()
    rng = random.Random(17)
    chosen = {}
    for cosine in (False, True):
        for low, high in ranges(cosine):
            for kind in RUNS:
                best = search(rng, cosine, low, high, kind)
                for x, (distance, bits) in best.items():
                    chosen[(x, cosine)] = (kind, distance, bits)
                closest = min((d for d, _ in best.values()), default=None)
                print(f"{'cos' if cosine else 'sin'} [{low.hex()}, {high.hex()}) {kind}: {len(best)} kept, "
                      f"closest {closest}", file=sys.stderr)
    for x, cosine in KNOWN:
        bits, distance, _ = evaluate(x, cosine)
        chosen[(x, cosine)] = ("changes_double", distance["changes_double"], bits)
    write(chosen)


def write(chosen):
    out = sys.stdout
    out.write("// Generated by scripts/find_sin_cos_hard_cases.py; do not edit.\n")
    out.write("#pragma once\n\n")
    out.write("// Arguments of sin and cos whose value lies close to a point where its\n")
    out.write("// rounding to 64 bits and then to double is hard to settle (the kinds:\n")
    out.write("// see the script), each with the double that the exact value rounds to.\n")
    out.write("// The comments give the function, the argument and the distance of the\n")
    out.write("// value from the point.\n\n")
    out.write("#include <cstdint>\n\nnamespace ophryx::sin_cos_hard_cases {\n\n")
    out.write("enum class Kind { changes_double, keeps_double, double_tie };\n\n")
    out.write("struct Case {\n  std::uint64_t argument;  // the double's bits\n  bool cosine;\n")
    out.write("  Kind kind;\n  std::uint64_t expected;  // the double's bits\n};\n\n")
    out.write("inline constexpr Case kCases[] = {\n")
    for (x, cosine), (kind, distance, bits) in sorted(chosen.items(), key=lambda item: (item[0][1], item[0][0])):
        _, _, exponent = evaluate(x, cosine)
        power = math.log2(distance) + exponent - 52
        name = "cos" if cosine else "sin"
        out.write(f"    {{0x{bits_of_double(x):016x}, {'true' if cosine else 'false'}, Kind::{kind}, 0x{bits:016x}}},"
                  f"  // {name}({x.hex()}), 2^{power:.1f}\n")
    out.write("};\n\n}  // namespace ophryx::sin_cos_hard_cases\n")


if __name__ == "__main__":
    main()

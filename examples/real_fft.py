#!/usr/bin/env python3
"""A real FFT of N points and its inverse, with every twiddle factor and
coefficient taken from the table files, as the README's "How a real FFT uses
the tables" describes, checked against numpy.fft.rfft and numpy.fft.irfft on
random input.

    real_fft.py RADIX COS SIN HALF_COS HALF_SIN CONV_COS CONV_SIN

RADIX is 2 (the tables of BINTAB and BINRTAB) or 4 (QUADTAB and QUADRTAB).
Each table is a text table or a NumPy file (--format=npy).
COS and SIN are the cosine and sine twiddle tables, which both programs of a
radix write alike; HALF_COS and HALF_SIN the half cosine and sine coefficient
tables of the forward program; CONV_COS and CONV_SIN the (1/N) cosine and
sine conversion coefficient tables of the inverse program. N is four times
the number of lines of a coefficient table.

Prints the largest error of the spectrum relative to its largest bin and of
the inverse relative to its largest sample; exits with status 1 when either
is above 1e-12.
"""
import sys

import numpy as np

LIMIT = 1e-12


def read_table(path):
    """The values of a table file: a NumPy file (--format=npy), told by its
    first bytes, or the value lines, one to a line."""
    with open(path, "rb") as file:
        if file.read(6) == b"\x93NUMPY":
            return np.load(path)
    return np.loadtxt(path, ndmin=1)


def reverse_bits(index, bits):
    return int(format(index, f"0{bits}b")[::-1], 2) if bits else 0


def bit_reversed_order(z):
    """z reordered by index with its log2(len(z)) bits reversed: the same
    swap turns natural order into bit-reversed order and back."""
    bits = len(z).bit_length() - 1
    return z[[reverse_bits(i, bits) for i in range(len(z))]]


def radix2_fft(z, twiddles):
    """Bit-reversed order in, natural order out. The butterfly of span L
    takes for its j-th pair the twiddle factor of line j M/L + 1."""
    m = len(z)
    z = bit_reversed_order(z)
    span = 2
    while span <= m:
        half = span // 2
        factors = twiddles[np.arange(half) * (m // span)]
        for start in range(0, m, span):
            a = z[start:start + half].copy()
            b = factors * z[start + half:start + span]
            z[start:start + half] = a + b
            z[start + half:start + span] = a - b
        span *= 2
    return z


def radix4_fft(z, twiddles, quarter_turn):
    """Natural order in, bit-reversed order out, then unscrambled. Stage s
    has 4^s groups of `size` points; every butterfly of group g takes the
    triple of entry g (lines 3g + 1, 3g + 2, 3g + 3: the factors of the
    angles r, 3r and 2r) for its legs at a quarter, three quarters and half
    the group. quarter_turn is the factor of M/4: -i forward, +i inverse."""
    m = len(z)
    z = z.copy()
    groups, size = 1, m
    while size >= 4:
        q = size // 4
        for g in range(groups):
            w1, w3, w2 = twiddles[3 * g:3 * g + 3]
            leg = [z[g * size + i * q:g * size + (i + 1) * q] for i in range(4)]
            a0, a1, a2, a3 = leg[0], w1 * leg[1], w2 * leg[2], w3 * leg[3]
            sum02, difference02 = a0 + a2, a0 - a2
            sum13, difference13 = a1 + a3, quarter_turn * (a1 - a3)
            outputs = (sum02 + sum13, difference02 + difference13,   # X0, X1
                       sum02 - sum13, difference02 - difference13)   # X2, X3
            for i, output in zip((0, 2, 1, 3), outputs):             # stored X0, X2, X1, X3
                leg[i][:] = output
        groups, size = groups * 4, size // 4
    return bit_reversed_order(z)


def complex_fft(radix, z, twiddles, inverse):
    """The M-point FFT of z with no scale; twiddles holds c - i s of each
    line, and the inverse takes c + i s."""
    if inverse:
        twiddles = np.conj(twiddles)
    if radix == 2:
        return radix2_fft(z, twiddles)
    return radix4_fft(z, twiddles, 1j if inverse else -1j)


def real_fft(radix, x, twiddles, half_cos, half_sin):
    """Bins 0 to M of the real FFT of the N samples x."""
    m = len(x) // 2
    z = complex_fft(radix, x[0::2] + 1j * x[1::2], twiddles, inverse=False)
    k = np.arange(m // 2)
    mirror = np.conj(z[(m - k) % m])           # Z[M] is Z[0]
    s, d = z[k] + mirror, z[k] - mirror
    factor = half_sin[k] + 1j * half_cos[k]    # B + iA
    bins = np.empty(m + 1, dtype=complex)
    bins[k] = 0.5 * s - factor * d
    bins[m - k] = np.conj(0.5 * s + factor * d)
    bins[m // 2] = np.conj(z[m // 2])
    return bins


def inverse_real_fft(radix, bins, twiddles, conv_cos, conv_sin):
    """The N samples whose bins 0 to M are `bins`."""
    m = len(bins) - 1
    n = 2 * m
    k = np.arange(m // 2)
    mirror = np.conj(bins[m - k])
    s, d = bins[k] + mirror, bins[k] - mirror
    c, sn = conv_cos[k], conv_sin[k]
    z = np.empty(m, dtype=complex)
    z[k] = s / n + (-sn + 1j * c) * d
    z[m - k[1:]] = np.conj(s[1:] / n + (sn[1:] - 1j * c[1:]) * d[1:])
    z[m // 2] = (2 / n) * np.conj(bins[m // 2])
    z = complex_fft(radix, z, twiddles, inverse=True)
    x = np.empty(n)
    x[0::2], x[1::2] = z.real, z.imag
    return x


def largest_error(values, reference):
    return np.max(np.abs(values - reference)) / np.max(np.abs(reference))


def main(arguments):
    if len(arguments) != 7 or arguments[0] not in ("2", "4"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    radix = int(arguments[0])
    cos, sin, half_cos, half_sin, conv_cos, conv_sin = map(read_table, arguments[1:])
    n = 4 * len(half_cos)
    twiddle_lines = n // 4 if radix == 2 else 3 * n // 8
    if len(cos) != twiddle_lines or len(sin) != twiddle_lines:
        print(f"real_fft.py: a radix-{radix} twiddle table for N = {n} has {twiddle_lines} lines", file=sys.stderr)
        return 2
    twiddles = cos - 1j * sin                  # e^(-2 pi i r/M) = c - i s

    x = np.random.default_rng(2026).standard_normal(n)
    reference = np.fft.rfft(x)
    forward = largest_error(real_fft(radix, x, twiddles, half_cos, half_sin), reference)
    inverse = largest_error(inverse_real_fft(radix, reference, twiddles, conv_cos, conv_sin),
                            np.fft.irfft(reference, n))
    print(f"radix {radix}, N = {n}: largest error {forward:.2e} of the largest bin, "
          f"inverse {inverse:.2e} of the largest sample")
    return 1 if max(forward, inverse) > LIMIT else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))

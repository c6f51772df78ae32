#!/usr/bin/env python3
"""Writes the Gappa script of the evaluation near zero for one p.

sine_near_zero and cosine_near_zero in common/arithmetic/sin_cos_kernel.cpp,
for θ = µ 2^-p with 1/2 <= µ < 1 and p >= 10 (θ < 2^-10). The code's
shifts depend on p, and a term shifted by its width or more is 0, as
`shift_right` gives. From TAIL_P[function] on, the result no longer
depends on p (the sine is µ, the cosine 1), and one script, p = "tail",
covers every p from there on.

usage: near_zero.py sine|cosine P|tail | gappa -Eprecision=300
"""
import math
import sys

FIRST_P = 10
TAIL_P = {'sine': 63, 'cosine': 96}   # 2p + 2 >= 128 and 2p - 64 >= 128
FACTORIAL = {'sine': 9, 'cosine': 8}  # u⁴/9! and u⁴/8! are the first terms left out


def dyadic_above(exponent, divisor, margin=0):
    """2^-exponent / divisor (1 + 2^-margin if margin) rounded up to 64
    bits, in Gappa's notation."""
    numerator = (1 << 64) + ((1 << (64 - margin)) if margin else 0)
    return '%db-%d' % (-(-numerator // divisor), 64 + exponent)


def remainder_bound(p, function):
    """u⁴/n! for u < 2^-2p, the first term left out of an alternating series
    with falling terms, which bounds the rest and gives it its sign; with a
    margin of 2^-8 of itself, so that Sollya's enclosure at p = 10
    (check_bounds.py) lies within it."""
    return dyadic_above(8 * p, math.factorial(FACTORIAL[function]), 8)


def shifted(term, shift, bits):
    """shift_right(term, shift) of a `bits`-bit fraction: 0 from `bits` on."""
    if shift >= bits:
        return '0'
    if shift == 0:
        return term
    return 'trunc%d(%s * 1b-%d)' % (bits, term, shift)


COMMON = '''# The evaluation near zero, %(name)s in
# common/arithmetic/sin_cos_kernel.cpp, for θ = µ 2^-p with %(range)s, mu = µ.
# A 64-bit integer n of the code is the fraction n 2^-64 here, a 128-bit
# one n 2^-128. Written by near_zero.py; run with gappa -Eprecision=300.

@trunc64 = fixed<-64,dn>;     # multiply_high of two 64-bit fractions, high_half
@trunc128 = fixed<-128,dn>;   # a 128-bit product shifted right
@near64 = fixed<-64,ne>;      # rounded_power_quotient

mu2 = trunc64(mu * mu);       # z.mu2 = high_half(z.square)
mu4 = trunc64(mu2 * mu2);     # z.mu4 = multiply_high(z.mu2, z.mu2)
mu6 = trunc64(mu4 * mu2);     # z.mu6 = multiply_high(z.mu4, z.mu2)
Mmu2 = mu * mu;               # the same without rounding
Mmu4 = Mmu2 * Mmu2;
Mmu6 = Mmu4 * Mmu2;
'''

SINE = '''
kSigma3 = near64(2 / 3);          # rounded_power_quotient(66, 6)
kSigma5 = near64(1b-18 / 120);    # rounded_power_quotient(46, 120)
kSigma7 = near64(1b-38 / 5040);   # rounded_power_quotient(26, 5040)

# sigma = multiply_high(z.mu2, kSigma3) - shift_right(multiply_high(z.mu4, kSigma5), 2p - 20)
#         + shift_right(multiply_high(z.mu6, kSigma7), 4p - 40): σ 2^(2p+2)
sigma_second = trunc64(mu2 * kSigma3);
sigma_fourth = %(fourth)s;
sigma_sixth = %(sixth)s;
sigma = sigma_second - sigma_fourth + sigma_sixth;
Msigma_second = Mmu2 * (2 / 3);
Msigma_fourth = Mmu4 * (1b-18 / 120)%(scale4)s;
Msigma_sixth = Mmu6 * (1b-38 / 5040)%(scale6)s;
Msigma = Msigma_second - Msigma_fourth + Msigma_sixth;
# shift_right(multiply_wide(theta.significand, sigma), 2p + 2)
theta_sigma = %(product)s;
y = mu - theta_sigma;             # (significand << 64) - θσ: sin θ 2^p

# The exact value sin θ 2^p = µ (1 - σ), with what the series leaves out
# of σ as a hypothesis: -u⁴/9! + u⁵/11! - ..., in [-u⁴/9!, 0].
f = mu - mu * (Msigma * 1b-%(shift)d + sigma_rest);

{ mu in [0.5, 1]
  /\\ sigma_rest in [-%(rest)s, 0]%(sollya)s
  -> y - f in ?
  # What the code needs beside the bound: σ fits its 64 bits (the sum is
  # formed modulo 2^64, so that only its value must fit), and θσ <= µ, so
  # that (significand << 64) - θσ does not wrap.
  /\\ sigma in [0, 0x1.fffffffffffffffep-1] /\\ y in [0, 1] }

# How the error splits into the errors of the steps (hints for Gappa).
y - f -> -(theta_sigma - mu * sigma * 1b-%(shift)d) - mu * (sigma - Msigma) * 1b-%(shift)d + mu * sigma_rest;
sigma - Msigma -> (sigma_second - Msigma_second) - (sigma_fourth - Msigma_fourth) + (sigma_sixth - Msigma_sixth);
'''

COSINE = '''
kCosine4 = near64(1b-20 / 24);    # rounded_power_quotient(44, 24)
kCosine6 = near64(1b-40 / 720);   # rounded_power_quotient(24, 720)

# v = high_half(z.square >> 1) - shift_right(multiply_high(z.mu4, kCosine4), 2p - 20)
#     + shift_right(multiply_high(z.mu6, kCosine6), 4p - 40): v 2^2p
v_second = trunc64(mu * mu * 1b-1);
v_fourth = %(fourth)s;
v_sixth = %(sixth)s;
v = v_second - v_fourth + v_sixth;
Mv_second = Mmu2 * 1b-1;
Mv_fourth = Mmu4 * (1b-20 / 24)%(scale4)s;
Mv_sixth = Mmu6 * (1b-40 / 720)%(scale6)s;
Mv = Mv_second - Mv_fourth + Mv_sixth;
# v128: v << (64 - 2p) up to 2p = 64, then shift_right(v, 2p - 64)
v128 = %(v128)s;
y = 1 - v128;                     # 2^128 - v128, or 1 where v128 is 0: cos θ

# The exact value cos θ = 1 - v, with what the series leaves out of v as
# a hypothesis: -u⁴/8! + u⁵/10! - ..., in [-u⁴/8!, 0].
f = 1 - (Mv * 1b-%(shift)d + v_rest);

{ mu in [0.5, 1]
  /\\ v_rest in [-%(rest)s, 0]%(sollya)s
  -> y - f in ?
  # What the code needs beside the bound: v fits its 64 bits (the sum is
  # formed modulo 2^64, so that only its value must fit), and v128 lies
  # in [0, 1), so that 2^128 - v128 does not wrap.
  /\\ v in [0, 0x1.fffffffffffffffep-1] /\\ v128 in [0, 1b-1] }

# How the error splits into the errors of the steps (hints for Gappa).
y - f -> -(v128 - v * 1b-%(shift)d) - (v - Mv) * 1b-%(shift)d + v_rest;
v - Mv -> (v_second - Mv_second) - (v_fourth - Mv_fourth) + (v_sixth - Mv_sixth);
'''


TAIL = {
    'sine': """# The evaluation near zero, sine_near_zero in
# common/arithmetic/sin_cos_kernel.cpp, for θ = µ 2^-p with p >= %(p)d:
# 2p + 2 >= 128, so that shift_right(multiply_wide(theta.significand,
# sigma), 2p + 2) is 0 and the result is the significand itself, µ.
# Written by near_zero.py; run with gappa -Eprecision=300.

y = mu;
# sin θ 2^p = µ (1 - σ) with 0 <= σ <= θ²/3! < 2^-%(twice_p)d / 6 (an
# alternating series with falling terms).
f = mu - mu * sigma;

{ mu in [0.5, 1] /\\ sigma in [0, %(bound)s] -> y - f in ? }

y - f -> mu * sigma;
""",
    'cosine': """# The evaluation near zero, cosine_near_zero in
# common/arithmetic/sin_cos_kernel.cpp, for θ = µ 2^-p with p >= %(p)d:
# 2p - 64 >= 128, so that v128 = shift_right(v, 2p - 64) is 0 and the
# result is 1.
# Written by near_zero.py; run with gappa -Eprecision=300.

y = 1;
# cos θ = 1 - v with 0 <= v <= θ²/2 < 2^-%(twice_p)d / 2 (an alternating
# series with falling terms).
f = 1 - v;

{ v in [0, %(bound)s] -> y - f in ? }
""",
}


def script(function, p):
    """The script for p, or for every p from the tail on when p is 'tail'."""
    if p == 'tail':
        twice_p = 2 * TAIL_P[function]
        bound = dyadic_above(twice_p, 6 if function == 'sine' else 2)
        return TAIL[function] % {'p': TAIL_P[function], 'twice_p': twice_p, 'bound': bound}
    q = p
    fields = {
        'name': function + '_near_zero',
        'range': 'p = %d' % q,
        'shift4': 2 * q - 20,
        'shift6': 4 * q - 40,
        'shift': 2 * q + 2 if function == 'sine' else 2 * q,
        'rest': remainder_bound(q, function),
        # at p = 10, checked against Sollya's enclosure (check_bounds.py)
        'sollya': '   # Sollya: near_zero_%s_%d' % (function, q) if q == FIRST_P else '',
        'scale4': ' * 1b-%d' % (2 * q - 20) if q > 10 else '',
        'scale6': ' * 1b-%d' % (4 * q - 40) if q > 10 else '',
    }
    if function == 'sine':
        fields['fourth'] = shifted('trunc64(mu4 * kSigma5)', 2 * q - 20, 64)
        fields['sixth'] = shifted('trunc64(mu6 * kSigma7)', 4 * q - 40, 64)
        fields['product'] = shifted('mu * sigma', 2 * q + 2, 128)
        text = COMMON + SINE
    else:
        fields['fourth'] = shifted('trunc64(mu4 * kCosine4)', 2 * q - 20, 64)
        fields['sixth'] = shifted('trunc64(mu6 * kCosine6)', 4 * q - 40, 64)
        fields['v128'] = 'v * 1b-%d' % (2 * q) if 2 * q <= 64 else '0' if 2 * q - 64 >= 128 else 'trunc128(v * 1b-%d)' % (2 * q)
        text = COMMON + COSINE
    return text % fields


def all_cases():
    """(function, p) for every p that the code uses, the tails last."""
    for function in ('sine', 'cosine'):
        for p in range(FIRST_P, TAIL_P[function]):
            yield function, p
        yield function, 'tail'


if __name__ == '__main__':
    print(script(sys.argv[1], sys.argv[2] if sys.argv[2] == 'tail' else int(sys.argv[2])), end='')

# The evaluation from the nearest table point (nearest_point_approximation
# in common/arithmetic/sin_cos_kernel.cpp), for θ = j/1024 + h, |h| <= 2^-11:
#   sin θ = S - S v + sign(h) C (|h| - w),  cos θ = C - C v - sign(h) S (|h| - w),
# with v = 1 - cos h and w = |h| - sin |h|; one formula P - P v ± Q (|h| - w),
# both signs below. A 64-bit integer n of the code is the fraction n 2^-64
# here, a 128-bit one n 2^-128; h stands for |h|.
# Run: gappa -Eprecision=300 nearest_point.g

@trunc64 = fixed<-64,dn>;     # multiply_high of two 64-bit fractions, high_half
@trunc128 = fixed<-128,dn>;   # a 128-bit product shifted right
@near64 = fixed<-64,ne>;      # rounded_power_quotient
@near128 = fixed<-128,ne>;    # the table's entries

kFourth = near64(1b-19 / 24);     # rounded_power_quotient(45, 24)
kSixth = near64(1b-39 / 720);     # rounded_power_quotient(25, 720)
kTwoThirds = near64(2 / 3);       # rounded_power_quotient(65, 3)
kFifth = near64(1b-16 / 120);     # rounded_power_quotient(48, 120)

p = near128(P);                   # fraction(*p_entry): sin or cos of j/1024
q = near128(Q);                   # fraction(*q_entry): the other one
p_high = trunc64(p);              # high_half(p)
q_high = trunc64(q);              # high_half(q)

a = h * 1024;                     # a = |offset| << 10, exact
a2 = trunc64(a * a);              # multiply_high(a, a)
a3 = trunc64(a2 * a);             # multiply_high(a2, a)
a4 = trunc64(a2 * a2);            # multiply_high(a2, a2)
a5 = trunc64(a3 * a2);            # multiply_high(a3, a2)
a6 = trunc64(a4 * a2);            # multiply_high(a4, a2)
v_fourth = trunc64(a4 * kFourth); # multiply_high(a4, kFourth)
v = a2 - v_fourth + trunc64(a6 * kSixth);               # v = v 2^85 as a fraction of 2^64
w_third = trunc64((4 * a3) * kTwoThirds);               # multiply_high(a3 << 2, kTwoThirds)
w = w_third - trunc64(a5 * kFifth);                     # w = w 2^98
pv = trunc128(p_high * v * 1b-21);                      # multiply_wide(high_half(p), v) >> 21
q_h = trunc128(trunc128(a * q) * 1b-10);                # multiply_high(a, q) >> 10
q_w = trunc128(q_high * w * 1b-34);                     # multiply_wide(high_half(q), w) >> 34
q_sine = q_h - q_w;
y_plus = p - pv + q_sine;                               # the mask clear
y_minus = p - pv - q_sine;                              # the mask set

# The same steps without rounding.
Ma2 = a * a;
Ma3 = Ma2 * a;
Ma4 = Ma2 * Ma2;
Ma5 = Ma3 * Ma2;
Ma6 = Ma4 * Ma2;
Mv = Ma2 - Ma4 * (1b-19 / 24) + Ma6 * (1b-39 / 720);    # = (h²/2 - h⁴/4! + h⁶/6!) 2^21
Mw = (4 * Ma3) * (2 / 3) - Ma5 * (1b-16 / 120);         # = (h³/3! - h⁵/5!) 2^34

# The exact values, with the series left out as hypotheses (remainders.sollya).
V = Mv * 1b-21 + V_rest;                                # 1 - cos h
W = Mw * 1b-34 + W_rest;                                # h - sin h
f_plus = P - P * V + Q * (h - W);
f_minus = P - P * V - Q * (h - W);

# f_plus and f_minus are sin(j/1024 + h) and sin(j/1024 - h) for the sine,
# cos(j/1024 - h) and cos(j/1024 + h) for the cosine, one of them sin θ or
# cos θ; all lie in [2^-11, c + 2^-11], where sin and cos lie in
# [sin 2^-11, cos 2^-11] (sin x > x - x³/6 > 0x1.ffp-12 and
# cos x < 1 - x²/2 + x⁴/24 < 1 - 2^-24 there).
{ h in [0, 1b-11] /\ P in [0, 1] /\ Q in [0, 1]
  /\ V_rest in [-0x1.a2p-104, 0x1.a2p-104]   # Sollya: nearest_point_cosine
  /\ W_rest in [-0x1.a2p-90, 0x1.a2p-90]     # Sollya: nearest_point_sine
  /\ f_plus in [0x1.ffp-12, 0x1.fffffep-1] /\ f_minus in [0x1.ffp-12, 0x1.fffffep-1]
  -> y_plus - f_plus in ? /\ y_minus - f_minus in ?
  # What the code needs beside the bound: a3 << 2 does not overflow, the
  # factors v and w fit their 64 bits, and the 128-bit sum, formed modulo
  # 2^128 (so that only its value must fit), lies in [2^-12, 1): no wrap,
  # and a normal double. (The sums are y_plus and y_minus, written as f
  # plus the error so that Gappa bounds them through f.)
  /\ 4 * a3 in [0, 1b-1] /\ v in [0, 1b-1] /\ w in [0, 1b-1]
  /\ f_plus + (y_plus - f_plus) in [1b-12, 0x1.ffffffp-1]
  /\ f_minus + (y_minus - f_minus) in [1b-12, 0x1.ffffffp-1] }

# How the error splits into the errors of the steps (hints for Gappa).
y_plus - f_plus -> (p - P) - (pv - P * V) + (q_sine - Q * (h - W));
y_minus - f_minus -> (p - P) - (pv - P * V) - (q_sine - Q * (h - W));
pv - P * V -> (pv - p_high * v * 1b-21) + ((p_high - p) + (p - P)) * v * 1b-21 + P * ((v - Mv) * 1b-21 - V_rest);
q_sine - Q * (h - W) -> (q_h - Q * h) - (q_w - Q * W);
q_h - Q * h -> (q_h - trunc128(a * q) * 1b-10) + (trunc128(a * q) - a * q) * 1b-10 + h * (q - Q);
q_w - Q * W -> (q_w - q_high * w * 1b-34) + ((q_high - q) + (q - Q)) * w * 1b-34 + Q * ((w - Mw) * 1b-34 - W_rest);

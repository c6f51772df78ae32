# The evaluation from the table point below (offset_of and from_point_below
# in common/arithmetic/sin_cos_kernel.cpp), for θ = i/1024 + h, 0 <= h < 2^-10:
#   sin θ = S (1 - v) + C s,  cos θ = C (1 - v) - S s,
# with s = sin h and v = 1 - cos h. A 64-bit integer n of the code is the
# fraction n 2^-64 here, a 128-bit one n 2^-128.
# Run: gappa -Eprecision=300 point_below.g

@trunc64 = fixed<-64,dn>;     # multiply_high of two 64-bit fractions
@trunc128 = fixed<-128,dn>;   # a 128-bit product shifted right
@near64 = fixed<-64,ne>;      # rounded_power_quotient
@near128 = fixed<-128,ne>;    # the table's entries

kSigma3 = near64(2 / 3);              # rounded_power_quotient(66, 6)
kSigma5 = near64(1b-18 / 120);        # rounded_power_quotient(46, 120)
kSigma7 = near64(1b-38 / 5040);       # rounded_power_quotient(26, 5040)
kV4 = near64(16 / 24);                 # rounded_power_quotient(68, 24)
kV6 = near64(1b-16 / 720);            # rounded_power_quotient(48, 720)
kV8 = near64(1b-36 / 40320);          # rounded_power_quotient(28, 40320)

sine = near128(S);                    # fraction(entry.sine): sin(i/1024)
cosine = near128(C);                  # fraction(entry.cosine): cos(i/1024)

# offset_of: x = 1024 h as a 64-bit fraction, exact.
x = h * 1024;
x2 = trunc64(x * x);                  # multiply_high(x, x)
x4 = trunc64(x2 * x2);                # multiply_high(x2, x2)
x3 = trunc64(x2 * x);                 # multiply_high(x2, x)
s_polynomial = kSigma3 - trunc64(x2 * kSigma5) + trunc64(x4 * kSigma7);   # (1/3! - u/5! + u²/7!) 2^2
v_polynomial = kV4 - trunc64(x2 * kV6) + trunc64(x4 * kV8);               # (1/4! - u/6! + u²/8!) 2^4
u = trunc128(x * x * 1b-20);                                  # multiply_wide(x, x) >> 20
s = h - trunc128(x3 * s_polynomial * 1b-32);                  # h - (multiply_wide(x3, s_polynomial) >> 32)
v = trunc128(u * 1b-1) - trunc128(x4 * v_polynomial * 1b-44); # (u >> 1) - (multiply_wide(x4, v_polynomial) >> 44)

# multiply_high of two 128-bit fractions: the product of the high halves,
# plus the two cross products truncated, without the product of the low halves.
sine_high = trunc64(sine);
sine_low = sine - sine_high;
cosine_high = trunc64(cosine);
cosine_low = cosine - cosine_high;
v_high = trunc64(v);
v_low = v - v_high;
s_high = trunc64(s);
s_low = s - s_high;
sine_v = sine_high * v_high + trunc128(sine_high * v_low) + trunc128(sine_low * v_high);          # multiply_high(sine, h.one_minus_cosine)
cosine_v = cosine_high * v_high + trunc128(cosine_high * v_low) + trunc128(cosine_low * v_high);  # multiply_high(cosine, h.one_minus_cosine)
sine_s = sine_high * s_high + trunc128(sine_high * s_low) + trunc128(sine_low * s_high);          # multiply_high(sine, h.sine)
cosine_s = cosine_high * s_high + trunc128(cosine_high * s_low) + trunc128(cosine_low * s_high);  # multiply_high(cosine, h.sine)

y_sine = sine - sine_v + cosine_s;
y_cosine = cosine - cosine_v - sine_s;

# The same steps without rounding.
Mx2 = x * x;
Mx3 = Mx2 * x;
Mx4 = Mx2 * Mx2;
Ms_polynomial = 2 / 3 - Mx2 * (1b-18 / 120) + Mx4 * (1b-38 / 5040);
Mv_polynomial = 16 / 24 - Mx2 * (1b-16 / 720) + Mx4 * (1b-36 / 40320);
Ms = h - Mx3 * Ms_polynomial * 1b-32;                         # h - h³/3! + h⁵/5! - h⁷/7!
Mv = Mx2 * 1b-21 - Mx4 * Mv_polynomial * 1b-44;               # h²/2 - h⁴/4! + h⁶/6! - h⁸/8!

# The exact values, with the series left out as hypotheses (remainders.sollya).
St = Ms + s_rest;                                             # sin h
Vt = Mv + v_rest;                                             # 1 - cos h
f_sine = S - S * Vt + C * St;
f_cosine = C - C * Vt - S * St;

# f_sine = sin θ and f_cosine = cos θ for 2^-10 <= θ <= c < pi/4 lie in
# [sin 2^-10, cos 2^-10] (sin x > x - x³/6 > 0x1.ffp-11 and
# cos x < 1 - x²/2 + x⁴/24 < 1 - 2^-22 there).
{ h in [0, 1b-10] /\ S in [0, 1] /\ C in [0, 1]
  /\ s_rest in [-0x1.83p-109, 0x1.83p-109]    # Sollya: point_below_sine
  /\ v_rest in [-0x1.35p-122, 0x1.35p-122]    # Sollya: point_below_cosine
  /\ f_sine in [0x1.ffp-11, 0x1.fffffcp-1] /\ f_cosine in [0x1.ffp-11, 0x1.fffffcp-1]
  -> y_sine - f_sine in ? /\ y_cosine - f_cosine in ?
  # What the code needs beside the bound: the polynomials fit their 64
  # bits, the factors s and v lie in [0, 1), and the 128-bit sum, formed
  # modulo 2^128 (so that only its value must fit), lies in
  # (2^-10.01, 1 - 2^-23): no wrap, and a normal double.
  /\ s_polynomial in [0, 0x1.fffffffffffffffep-1] /\ v_polynomial in [0, 0x1.fffffffffffffffep-1]
  /\ s in [0, 1b-1] /\ v in [0, 1b-1]
  /\ y_sine in [0x1.fep-11, 0x1.fffffep-1] /\ y_cosine in [0x1.fep-11, 0x1.fffffep-1] }

# How the error splits into the errors of the steps (hints for Gappa).
y_sine - f_sine -> (sine - S) - (sine_v - S * Vt) + (cosine_s - C * St);
y_cosine - f_cosine -> (cosine - C) - (cosine_v - C * Vt) - (sine_s - S * St);
sine_v - S * Vt -> (trunc128(sine_high * v_low) - sine_high * v_low) + (trunc128(sine_low * v_high) - sine_low * v_high) - sine_low * v_low + (sine - S) * v + S * ((v - Mv) - v_rest);
cosine_v - C * Vt -> (trunc128(cosine_high * v_low) - cosine_high * v_low) + (trunc128(cosine_low * v_high) - cosine_low * v_high) - cosine_low * v_low + (cosine - C) * v + C * ((v - Mv) - v_rest);
sine_s - S * St -> (trunc128(sine_high * s_low) - sine_high * s_low) + (trunc128(sine_low * s_high) - sine_low * s_high) - sine_low * s_low + (sine - S) * s + S * ((s - Ms) - s_rest);
cosine_s - C * St -> (trunc128(cosine_high * s_low) - cosine_high * s_low) + (trunc128(cosine_low * s_high) - cosine_low * s_high) - cosine_low * s_low + (cosine - C) * s + C * ((s - Ms) - s_rest);
v - Mv -> (trunc128(u * 1b-1) - u * 1b-1) + (u - Mx2 * 1b-20) * 1b-1 - (trunc128(x4 * v_polynomial * 1b-44) - x4 * v_polynomial * 1b-44) - ((x4 - Mx4) * v_polynomial + Mx4 * (v_polynomial - Mv_polynomial)) * 1b-44;
s - Ms -> -(trunc128(x3 * s_polynomial * 1b-32) - x3 * s_polynomial * 1b-32) - ((x3 - Mx3) * s_polynomial + Mx3 * (s_polynomial - Ms_polynomial)) * 1b-32;

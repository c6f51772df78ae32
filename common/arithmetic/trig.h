#pragma once

#include <span>

namespace ophryx {

// Sine, cosine and arc tangent as the signal processor's host library gives
// them: the argument of `sin` and `cos` is reduced by a 64-bit approximation
// of pi/4, so results near the zeros of the functions carry that offset
// (cos of the double nearest pi/2 is 6.1257422745431e-17, not 6.123e-17).
// Arguments beyond 2^31 in magnitude give 0.0 and report the loss of
// precision through the fault hook (faults.h).
double sin(double x);
double cos(double x);
double atan(double x);

// sin or cos of every value, in place: what `sin` and `cos` give one by one,
// without a call per value.
void sin_in_place(std::span<double> values);
void cos_in_place(std::span<double> values);

// pi as the table generators form it, 4 * atan(1.0) rounded to double: the
// double nearest pi.
double pi_from_atan();

}  // namespace ophryx

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ophryx {

// The encodings of a table's value other than its text line, each from the
// one double that the text line prints, and each exact: integer arithmetic
// on the double's bits, or the standard library's exact conversion, never
// the host's printf.

// The float nearest `value`, ties to even; nothing when that would be an
// infinity (beyond the largest float) or `value` is not finite.
std::optional<float> nearest_float(double value);

// The integer nearest value * 2^fraction_bits, ties to even, for Q15 (15)
// and Q31 (31): +1.0, and what rounds to 2^fraction_bits, is the largest
// value, 2^fraction_bits - 1, as fixed-point FFT code expects; -1.0 is
// exact. Nothing for a value outside [-1, +1] or not finite.
std::optional<std::int32_t> fixed_point(double value, int fraction_bits);

// A fixed-point integer as a memory word of `digits` hexadecimal digits (4
// for Q15, 8 for Q31): two's complement, lowercase, "8000" for -32768.
std::string twos_complement_word(std::int32_t value, int digits);

// The integer of such a word: exactly `digits` lowercase hexadecimal
// digits, nothing for any other text.
std::optional<std::int32_t> value_of_word(std::string_view word, int digits);

// C initializers that a compiler reads back exactly as the value: 17
// significant digits for a double ("-1.0000000000000000e+00"), 9 and a
// suffix for a float ("5.00000000e-01f"). Finite values only.
std::string c_double_initializer(double value);
std::string c_float_initializer(float value);

}  // namespace ophryx

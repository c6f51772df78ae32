#pragma once

#include <array>
#include <cstddef>

namespace ophryx {

// The 22-column rendering of a double used in every table line and progress
// line: sign or blank, d.dddddddddddddde+XXX (15 significant digits, always a
// three-digit exponent). The digits come from the exact decimal expansion,
// rounded half up to 16 digits and then half up to 15. Negative zero is
// written like zero; infinities and NaNs, which no table holds, become
// "inf", "-inf", "nan" or "-nan", right-justified.
using ValueField = std::array<char, 22>;

ValueField format_value(double value);

// The bytes of one value line of a table: a value field and CR LF.
inline constexpr std::size_t kLineSize = std::tuple_size_v<ValueField> + 2;

}  // namespace ophryx

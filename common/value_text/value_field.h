#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ophryx {

// The 22-column rendering of a double used in every table line and progress
// line: sign or blank, d.dddddddddddddde+XXX (15 significant digits, always a
// three-digit exponent). The digits come from the exact decimal expansion,
// rounded half up to 16 digits and then half up to 15. Negative zero is
// written like zero; infinities and NaNs, which no table holds, become
// "inf", "-inf", "nan" or "-nan", right-justified.
using ValueField = std::array<char, 22>;

ValueField format_value(double value);

// The two ways to a field that `format_value` takes, for the tests and the
// benchmark. The fast one scales by integers exactly, with a table of
// powers of five, and declines (nothing) outside zero and the normal
// magnitudes from 2^-129 to just below 2^57 (about 1.5e-39 to 1.4e17),
// where the tables' values lie. The reference truncates the exact value to
// 17 digits (by integers, or by MPFR), then rounds twice in turn; it takes
// every value, and `format_value` takes it where the fast way declines.
std::optional<ValueField> fast_value_field(double value);
ValueField reference_value_field(double value);
// How many fields `format_value` has made the reference way.
std::uint64_t reference_value_fields_made();

// The bytes of one value line of a table: a value field and CR LF.
inline constexpr std::size_t kLineSize = std::tuple_size_v<ValueField> + 2;

// Lays out the line of `value` at `line`: the kLineSize bytes of its value
// field and CR LF.
void put_value_line(char* line, double value);

}  // namespace ophryx

#include "common/value_text/table_format.h"

#include <array>

namespace ophryx {
namespace {

struct Named {
  TableFormat format;
  std::string_view name;
  std::string_view what;  // what a table of it is, as the help tells it
};

constexpr std::array<Named, 10> kNames = {{
    {TableFormat::text, "text", "the default, the value lines"},
    {TableFormat::c, "c", "a C array of double"},
    {TableFormat::c_float, "c-float", "of float"},
    {TableFormat::q15, "q15", "of int16_t, fixed point"},
    {TableFormat::q31, "q31", "of int32_t"},
    {TableFormat::npy, "npy", "a NumPy file"},
    {TableFormat::memh_q15, "memh-q15", "q15's integers as $readmemh words of 4 hexadecimal digits"},
    {TableFormat::memh_q31, "memh-q31", "q31's, of 8"},
    {TableFormat::coe_q15, "coe-q15", "q15's as a COE file for block RAM"},
    {TableFormat::coe_q31, "coe-q31", "q31's"},
}};

// "a, b or c", each name as `entry` gives it.
template <typename Entry>
std::string listed(Entry entry) {
  std::string list;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (i > 0) list += i + 1 < kNames.size() ? ", " : " or ";
    list += entry(kNames[i]);
  }
  return list;
}

}  // namespace

std::optional<TableFormat> table_format_named(std::string_view name) {
  for (const Named& named : kNames) {
    if (named.name == name) return named.format;
  }
  return std::nullopt;
}

std::string_view name_of(TableFormat format) {
  for (const Named& named : kNames) {
    if (named.format == format) return named.name;
  }
  return "text";
}

std::string table_format_names() {
  return listed([](const Named& named) { return std::string(named.name); });
}

std::string table_formats_described() {
  return listed([](const Named& named) { return std::string(named.name) + " (" + std::string(named.what) + ")"; });
}

}  // namespace ophryx

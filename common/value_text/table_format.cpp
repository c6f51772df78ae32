#include "common/value_text/table_format.h"

#include <array>
#include <utility>

namespace ophryx {
namespace {

constexpr std::array<std::pair<TableFormat, std::string_view>, 6> kNames = {{
    {TableFormat::text, "text"},
    {TableFormat::c, "c"},
    {TableFormat::c_float, "c-float"},
    {TableFormat::q15, "q15"},
    {TableFormat::q31, "q31"},
    {TableFormat::npy, "npy"},
}};

}  // namespace

std::optional<TableFormat> table_format_named(std::string_view name) {
  for (const auto& [format, its_name] : kNames) {
    if (its_name == name) return format;
  }
  return std::nullopt;
}

std::string_view name_of(TableFormat format) {
  for (const auto& [its_format, name] : kNames) {
    if (its_format == format) return name;
  }
  return "text";
}

std::string table_format_names() {
  std::string names;
  for (std::size_t i = 0; i < kNames.size(); ++i) {
    if (i > 0) names += i + 1 < kNames.size() ? ", " : " or ";
    names += kNames[i].second;
  }
  return names;
}

}  // namespace ophryx

/*
 * Ties each table format to the name a user types and to whether it is a C array, all from one
 * constant list. The lookups scan that list in either direction, and the worded lists for messages
 * filter it through one shared helper, so the answers agree with one another.
 */
#include "common/value_text/table_format.h"

#include <array>
#include <vector>

namespace ophryx {
namespace {

struct Named {
  TableFormat format;
  std::string_view name;
  bool c_array;
};

// The order here is the order of the names in messages. A format without a row would be shown as
// "text" and count as no C array.
constexpr std::array<Named, 6> kNames = {{
    {TableFormat::text, "text", false},
    {TableFormat::c, "c", true},
    {TableFormat::c_float, "c-float", true},
    {TableFormat::q15, "q15", true},
    {TableFormat::q31, "q31", true},
    {TableFormat::npy, "npy", false},
}};

// The names of the formats that `keep` keeps, the last after "or".
template <class Keep>
std::string names_in_words(Keep keep) {
  std::vector<std::string_view> names;
  for (const Named& named : kNames) {
    if (keep(named)) names.push_back(named.name);
  }
  std::string words;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // Whether another name follows picks the separator: the four C array names give "c, c-float,
    // q15 or q31", and a single name gets none.
    if (i > 0) words += i + 1 < names.size() ? ", " : " or ";
    words += names[i];
  }
  return words;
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
  return names_in_words([](const Named&) { return true; });
}

bool is_c_array(TableFormat format) {
  for (const Named& named : kNames) {
    if (named.format == format) return named.c_array;
  }
  return false;
}

std::string c_array_format_names() {
  return names_in_words([](const Named& named) { return named.c_array; });
}

}  // namespace ophryx

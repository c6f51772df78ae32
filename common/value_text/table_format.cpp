#include "common/value_text/table_format.h"

#include <array>
#include <vector>

namespace ophryx {
namespace {

struct Named {
  TableFormat format;
  std::string_view name;
  bool c_array;
  std::string_view what;  // what a table of it is, as the help tells it
};

constexpr std::array<Named, 10> kNames = {{
    {TableFormat::text, "text", false, "the default, the value lines"},
    {TableFormat::c, "c", true, "a C array of double"},
    {TableFormat::c_float, "c-float", true, "of float"},
    {TableFormat::q15, "q15", true, "of int16_t, fixed point"},
    {TableFormat::q31, "q31", true, "of int32_t"},
    {TableFormat::npy, "npy", false, "a NumPy file"},
    {TableFormat::memh_q15, "memh-q15", false, "q15's integers as $readmemh words of 4 hexadecimal digits"},
    {TableFormat::memh_q31, "memh-q31", false, "q31's, of 8"},
    {TableFormat::coe_q15, "coe-q15", false, "q15's as a COE file for block RAM"},
    {TableFormat::coe_q31, "coe-q31", false, "q31's"},
}};

// The formats that `keep` keeps, each as `shown` shows it, the last after
// "or".
template <class Keep, class Shown>
std::string in_words(Keep keep, Shown shown) {
  std::vector<std::string> names;
  for (const Named& named : kNames) {
    if (keep(named)) names.push_back(shown(named));
  }
  std::string words;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) words += i + 1 < names.size() ? ", " : " or ";
    words += names[i];
  }
  return words;
}

std::string name_alone(const Named& named) { return std::string(named.name); }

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
  return in_words([](const Named&) { return true; }, name_alone);
}

std::string table_formats_described() {
  return in_words([](const Named&) { return true; },
                  [](const Named& named) { return std::string(named.name) + " (" + std::string(named.what) + ")"; });
}

bool is_c_array(TableFormat format) {
  for (const Named& named : kNames) {
    if (named.format == format) return named.c_array;
  }
  return false;
}

std::string c_array_format_names() {
  return in_words([](const Named& named) { return named.c_array; }, name_alone);
}

}  // namespace ophryx

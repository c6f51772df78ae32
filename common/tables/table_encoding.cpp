#include "common/tables/table_encoding.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "common/console/console.h"
#include "common/tables/table_comparison.h"
#include "common/value_text/c_name.h"
#include "common/value_text/value_encodings.h"

namespace ophryx {
namespace {

// The C type of each format's entries, and the header it needs.
struct CType {
  std::string_view name;
  bool needs_stdint;
};

CType c_type_of(TableFormat format) {
  switch (format) {
    case TableFormat::c_float: return {"float", false};
    case TableFormat::q15: return {"int16_t", true};
    case TableFormat::q31: return {"int32_t", true};
    default: return {"double", false};
  }
}

// `text` safe inside a C comment: escaped as a message shows it (printable
// ASCII), and with no "*/".
std::string in_comment(std::string_view text) {
  std::string safe = escaped(text);
  for (std::size_t at = safe.find("*/"); at != std::string::npos; at = safe.find("*/", at)) safe.insert(++at, "\\");
  return safe;
}

// The last component of a name as typed: what a table's bytes may tell of
// its name, so that they do not depend on the path by which it was named.
std::string_view last_component(std::string_view name) {
  const std::size_t folder_end = name.find_last_of("/\\");
  return folder_end == std::string_view::npos ? name : name.substr(folder_end + 1);
}

std::string origin_comment(const TableOrigin& origin, std::size_t count) {
  return "/* " + in_comment(last_component(origin.file_name)) + ": " + std::to_string(count) +
         (count == 1 ? " value" : " values") + " written by " + in_comment(origin.program) + " (" +
         std::string(origin.package_and_version) + ") */\n";
}

// What the values are and, where the entries are not the values
// themselves, how an entry is made from its value x.
std::string description_comment(TableFormat format, std::string_view description) {
  if (description.empty()) return "";
  const std::string what = in_comment(description);
  switch (format) {
    case TableFormat::c_float: return "/* x = " + what + "; entry x rounded to the nearest float */\n";
    case TableFormat::q15: return "/* x = " + what + "; entry round-half-even(x*2^15), +1 as 32767 */\n";
    case TableFormat::q31: return "/* x = " + what + "; entry round-half-even(x*2^31), +1 as 2147483647 */\n";
    default: return "/* " + what + " */\n";
  }
}

constexpr std::string_view kGuardStart = "OPHRYX_TABLE_";
constexpr std::size_t kDigestDigits = 16;
constexpr std::string_view kDefinedSuffix = "_DEFINED";

// The include guard: the array's name and a digest (FNV-1a, 64 bits) of its
// type, placement and entries as written, so that the same table included
// twice is read once but two tables of one name (sine.h of two folders)
// collide as a compiler sees it, not silently.
std::string include_guard(const std::string& name, std::string_view type, std::span<const std::string> entries,
                          const CArrayPlacement& placement) {
  std::uint64_t digest = 0xcbf29ce484222325;
  auto mix = [&](std::string_view bytes) {
    for (const char c : bytes) digest = (digest ^ static_cast<unsigned char>(c)) * 0x100000001b3;
    digest = (digest ^ 0x100) * 0x100000001b3;  // an end no byte can stand for
  };
  mix(type);
  mix(placement.section);
  mix(std::to_string(placement.align));
  mix(placement.extern_linkage ? "extern" : "static");
  for (const std::string& entry : entries) mix(entry);
  constexpr char kDigits[] = "0123456789abcdef";
  std::string guard = std::string(kGuardStart) + name + "_";
  for (int shift = 4 * kDigestDigits - 4; shift >= 0; shift -= 4) guard += kDigits[(digest >> shift) & 0xF];
  return guard;
}

// The attributes that place the array, for the compilers that take them
// (GCC and Clang); others compile the array where they would.
std::string placement_attributes(const CArrayPlacement& placement, bool with_section) {
  std::string attributes;
  if (with_section && !placement.section.empty()) attributes = "section(\"" + placement.section + "\")";
  if (placement.align != 0) {
    attributes += (attributes.empty() ? "" : ", ") + std::string("aligned(") + std::to_string(placement.align) + ")";
  }
  if (attributes.empty()) return "";
  return "\n#if defined(__GNUC__)\n    __attribute__((" + attributes + "))\n#endif\n";
}

// What follows a declarator: `end` (" = {", ";"), after the attributes.
std::string placed(const CArrayPlacement& placement, bool with_section, std::string_view end) {
  const std::string attributes = placement_attributes(placement, with_section);
  return attributes.empty() ? std::string(end) : attributes + "    " + std::string(end.substr(end.find_first_not_of(' ')));
}

constexpr std::string_view kCppOpen = "#ifdef __cplusplus\nextern \"C\" {\n#endif\n";
constexpr std::string_view kCppClose = "#ifdef __cplusplus\n}\n#endif\n";

// The array's definition, its entries from the line after its first.
void append_definition(EncodedTable& table, std::string_view qualifiers, std::string_view type, const std::string& name,
                       std::span<const std::string> entries, const CArrayPlacement& placement) {
  const std::string size = std::to_string(std::max<std::size_t>(entries.size(), 1));
  table.bytes += std::string(qualifiers) + std::string(type) + " " + name + "[" + size + "]" +
                 placed(placement, true, " = {");
  if (entries.empty()) {
    // C has no array of no entries: one 0 stands in, and the length says 0.
    table.bytes += "0};\n";
    table.entry_starts.push_back(table.bytes.size());
    return;
  }
  table.bytes += "\n";
  for (const std::string& entry : entries) {
    table.entry_starts.push_back(table.bytes.size());
    table.bytes += "    " + entry + ",\n";
  }
  table.entry_starts.push_back(table.bytes.size());
  table.bytes += "};\n";
}

// A static array by default: each unit that uses it has its own copy. With
// extern linkage every unit sees the declaration, and the one that defines
// OPHRYX_TABLES_DEFINE before it includes the header gets the definition,
// under a guard of its own, so that it is given there even when the header
// was included before without the macro.
EncodedTable c_array(TableFormat format, std::span<const std::string> entries, const TableOrigin& origin,
                     const CArrayPlacement& placement) {
  const std::string name = c_name_of_file(origin.file_name);
  const CType type = c_type_of(format);
  const std::string guard = include_guard(name, type.name, entries, placement);
  EncodedTable table;
  table.bytes = origin_comment(origin, entries.size());
  table.first_line_end = table.bytes.size();
  table.bytes += description_comment(format, origin.description) + "#ifndef " + guard + "\n#define " + guard + "\n\n" +
                 (type.needs_stdint ? "#include <stdint.h>\n\n" : "") + "#define " + name + "_length " +
                 std::to_string(entries.size()) + "\n";
  if (!placement.extern_linkage) {
    append_definition(table, "static const ", type.name, name, entries, placement);
    table.bytes += "\n#endif\n";
    return table;
  }
  const std::string size = std::to_string(std::max<std::size_t>(entries.size(), 1));
  table.bytes += std::string(kCppOpen) + "extern const " + std::string(type.name) + " " + name + "[" + size + "]" +
                 placed(placement, false, ";") + "\n" + std::string(kCppClose) + "\n#endif\n\n";
  const std::string defined = guard + std::string(kDefinedSuffix);
  table.bytes += "#if defined(OPHRYX_TABLES_DEFINE) && !defined(" + defined + ")\n#define " + defined + "\n" +
                 std::string(kCppOpen);
  append_definition(table, "const ", type.name, name, entries, placement);
  table.bytes += std::string(kCppClose) + "#endif\n";
  return table;
}

void append_little_endian(std::string& bytes, std::uint64_t word, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((word >> (8 * i)) & 0xFF);
}

// Format 1.0: the magic, the version, the header's length, and a header
// padded with blanks to a line end so that the data start at a multiple of
// 64 bytes; then the doubles, little-endian.
EncodedTable npy_file(std::span<const std::string> entries) {
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(entries.size()) + ",), }";
  constexpr std::size_t kBefore = 10;  // magic 6, version 2, length 2
  header.append(63 - (kBefore + header.size()) % 64, ' ');
  header += '\n';
  EncodedTable table;
  table.bytes = "\x93NUMPY\x01";
  table.bytes += '\0';
  append_little_endian(table.bytes, header.size(), 2);
  table.bytes += header;
  for (const std::string& entry : entries) {
    table.entry_starts.push_back(table.bytes.size());
    table.bytes += entry;
  }
  table.entry_starts.push_back(table.bytes.size());
  return table;
}

// A q15 or q31 entry: a decimal integer in the type's range, or INT32_MIN
// as q31 writes it.
std::optional<std::int64_t> fixed_point_entry(std::string_view text, int fraction_bits) {
  if (fraction_bits == 31 && text == "(-2147483647 - 1)") return INT32_MIN;
  std::int64_t integer = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), integer);
  const std::int64_t limit = std::int64_t{1} << fraction_bits;
  if (error != std::errc() || end != text.data() + text.size() || text != std::to_string(integer)) {
    return std::nullopt;  // not an integer as the format writes it
  }
  if (integer < -limit || integer >= limit) return std::nullopt;
  return integer;
}

// The whole text as one number of type T in scientific notation, nothing
// else.
template <class T>
std::optional<T> scientific_entry(std::string_view text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::scientific);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) {
    return std::nullopt;
  }
  return value;
}

std::int64_t float_rank(float value) {
  const auto bits = std::bit_cast<std::int32_t>(value);
  return bits < 0 ? -std::int64_t{bits & INT32_MAX} : bits;
}

}  // namespace

std::string entry_bytes(TableFormat format, double value) {
  if (format != TableFormat::npy) return entry_text(format, value);
  std::string bytes;
  append_little_endian(bytes, std::bit_cast<std::uint64_t>(value), 8);
  return bytes;
}

EncodedTable encode_entries(TableFormat format, std::span<const std::string> entries, const TableOrigin& origin,
                            const CArrayPlacement& placement) {
  return format == TableFormat::npy ? npy_file(entries) : c_array(format, entries, origin, placement);
}

EncodedTable encode_table(TableFormat format, std::span<const double> values, const TableOrigin& origin,
                          const CArrayPlacement& placement) {
  std::vector<std::string> entries;
  entries.reserve(values.size());
  for (const double value : values) entries.push_back(entry_bytes(format, value));
  return encode_entries(format, entries, origin, placement);
}

std::optional<std::vector<std::string>> entries_on_file(TableFormat format, std::string_view on_file,
                                                        const EncodedTable& right) {
  std::size_t at = right.entry_starts.front() - right.first_line_end;
  if (format != TableFormat::npy) {
    const std::size_t first_line_end = on_file.find('\n');
    if (first_line_end == std::string_view::npos) return std::nullopt;
    at += first_line_end + 1;
  }
  std::vector<std::string> entries;
  const std::size_t count = right.entry_starts.size() - 1;
  for (std::size_t i = 0; i < count; ++i) {
    if (at > on_file.size()) return std::nullopt;
    const std::string_view rest = on_file.substr(at);
    if (format == TableFormat::npy) {
      if (rest.size() < 8) return std::nullopt;
      entries.emplace_back(rest.substr(0, 8));
      at += 8;
      continue;
    }
    const std::size_t end = rest.find(",\n");
    if (!rest.starts_with("    ") || end == std::string_view::npos || rest.substr(0, end).find('\n') != std::string_view::npos) {
      return std::nullopt;
    }
    entries.emplace_back(rest.substr(4, end - 4));
    at += end + 2;
  }
  return entries;
}

bool same_apart_from_guards(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  std::size_t from = 0;
  for (std::size_t guard = b.find(kGuardStart); guard != std::string_view::npos; guard = b.find(kGuardStart, from)) {
    // the digest ends the guard's name, or comes before the "_DEFINED" of
    // the definition's own guard
    std::size_t end = b.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_", guard);
    if (end == std::string_view::npos) end = b.size();
    if (b.substr(0, end).ends_with(kDefinedSuffix)) end -= kDefinedSuffix.size();
    const std::size_t digest = end - kDigestDigits;
    if (digest < guard || a.substr(from, digest - from) != b.substr(from, digest - from)) return false;
    from = digest + kDigestDigits;
  }
  return a.substr(from) == b.substr(from);
}

std::optional<double> entry_value(TableFormat format, std::string_view entry) {
  switch (format) {
    case TableFormat::npy: {
      if (entry.size() != 8) return std::nullopt;
      std::uint64_t word = 0;
      for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(entry[static_cast<std::size_t>(i)]);
      const double value = std::bit_cast<double>(word);
      return std::isfinite(value) ? std::optional<double>(value) : std::nullopt;
    }
    case TableFormat::c_float:
      if (!entry.ends_with('f')) return std::nullopt;
      return scientific_entry<float>(entry.substr(0, entry.size() - 1));
    case TableFormat::q15:
    case TableFormat::q31: {
      const int bits = format == TableFormat::q15 ? 15 : 31;
      const std::optional<std::int64_t> integer = fixed_point_entry(entry, bits);
      if (!integer) return std::nullopt;
      return std::ldexp(static_cast<double>(*integer), -bits);
    }
    default: return scientific_entry<double>(entry);
  }
}

std::uint64_t steps_apart(TableFormat format, double a, double b) {
  switch (format) {
    case TableFormat::q15:
    case TableFormat::q31: {
      const double steps = std::ldexp(std::fabs(a - b), format == TableFormat::q15 ? 15 : 31);  // exact: both on the grid
      return static_cast<std::uint64_t>(steps);
    }
    case TableFormat::c_float: {
      const std::int64_t from = float_rank(static_cast<float>(a)), to = float_rank(static_cast<float>(b));
      return static_cast<std::uint64_t>(from < to ? to - from : from - to);
    }
    default: return units_in_the_last_place_apart(a, b);
  }
}

std::optional<std::string_view> why_not_encodable(TableFormat format, double value) {
  switch (format) {
    case TableFormat::c:
      if (!std::isfinite(value)) return "is not a finite number";
      break;
    case TableFormat::c_float:
      if (!nearest_float(value)) return "lies beyond the largest float";
      break;
    case TableFormat::q15:
    case TableFormat::q31:
      if (!fixed_point(value, 15)) return "lies outside [-1, +1]";
      break;
    default: break;
  }
  return std::nullopt;
}

std::string entry_text(TableFormat format, double value) {
  switch (format) {
    case TableFormat::c_float: return c_float_initializer(*nearest_float(value));
    case TableFormat::q15: return std::to_string(*fixed_point(value, 15));
    case TableFormat::q31: {
      const std::int32_t fixed = *fixed_point(value, 31);
      // -2^31 has no literal of type int: 2147483648 is not one.
      return fixed == INT32_MIN ? "(-2147483647 - 1)" : std::to_string(fixed);
    }
    default: return c_double_initializer(value);
  }
}

std::string entry_text_on_file(TableFormat format, std::string_view bytes) {
  if (format == TableFormat::npy) {
    if (bytes.size() < 8) return "a part of a double";
    std::uint64_t word = 0;
    for (int i = 7; i >= 0; --i) word = (word << 8) | static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)]);
    return c_double_initializer(std::bit_cast<double>(word));
  }
  // A C array's line: blanks, the initializer, a comma.
  const std::size_t end = bytes.find('\n');
  std::string_view line = bytes.substr(0, end);
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (!line.empty() && line.back() == ',') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace ophryx

#include "common/tables/table_encoding.h"

#include <bit>
#include <cmath>
#include <cstdint>

#include "common/console/console.h"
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

// What a file's first line tells of it, in the words that each format puts
// in its own kind of comment.
std::string origin_words(const TableOrigin& origin, std::size_t count) {
  std::string replies;
  for (const std::string& reply : origin.replies) replies += " \"" + in_comment(reply) + "\"";
  return in_comment(origin.file_name) + ": " + std::to_string(count) + (count == 1 ? " value" : " values") +
         " written by " + in_comment(origin.program) + " (" + std::string(origin.package_and_version) +
         "), replies" + replies;
}

std::string origin_comment(const TableOrigin& origin, std::size_t count) {
  return "/* " + origin_words(origin, count) + " */\n";
}

// The include guard: the array's name and a digest (FNV-1a, 64 bits) of its
// type and entries, so that the same table included twice is read once but
// two tables of one name (sine.h of two folders) collide as a compiler
// sees it, not silently.
std::string include_guard(const std::string& name, std::string_view type, std::span<const double> values) {
  std::uint64_t digest = 0xcbf29ce484222325;
  auto mix = [&](std::uint64_t byte) { digest = (digest ^ byte) * 0x100000001b3; };
  for (const char c : type) mix(static_cast<unsigned char>(c));
  for (const double value : values) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) mix((bits >> (8 * i)) & 0xFF);
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string guard = "OPHRYX_TABLE_" + name + "_";
  for (int shift = 60; shift >= 0; shift -= 4) guard += kDigits[(digest >> shift) & 0xF];
  return guard;
}

EncodedTable c_array(TableFormat format, std::span<const double> values, const TableOrigin& origin) {
  const std::string name = c_name_of_file(origin.file_name);
  const CType type = c_type_of(format);
  const std::string count = std::to_string(values.size());
  const std::string guard = include_guard(name, type.name, values);
  EncodedTable table;
  table.bytes = origin_comment(origin, values.size()) + "#ifndef " + guard + "\n#define " + guard + "\n\n" + (type.needs_stdint ? "#include <stdint.h>\n\n" : "") + "#define " + name +
                "_length " + count + "\n";
  if (values.empty()) {
    // C has no array of no entries: one 0 stands in, and the length says 0.
    table.bytes += "static const " + std::string(type.name) + " " + name + "[1] = {0};\n";
    table.entry_starts.push_back(table.bytes.size());
  } else {
    table.bytes += "static const " + std::string(type.name) + " " + name + "[" + count + "] = {\n";
    for (const double value : values) {
      table.entry_starts.push_back(table.bytes.size());
      table.bytes += "    " + entry_text(format, value) + ",\n";
    }
    table.entry_starts.push_back(table.bytes.size());
    table.bytes += "};\n";
  }
  table.bytes += "\n#endif\n";
  return table;
}

// The fraction bits of a fixed-point format (15 for q15, memh-q15 and
// coe-q15), 0 for the others.
int fraction_bits_of(TableFormat format) {
  switch (format) {
    case TableFormat::q15:
    case TableFormat::memh_q15:
    case TableFormat::coe_q15: return 15;
    case TableFormat::q31:
    case TableFormat::memh_q31:
    case TableFormat::coe_q31: return 31;
    default: return 0;
  }
}

bool is_memory_words(TableFormat format) {
  return format == TableFormat::memh_q15 || format == TableFormat::memh_q31 || format == TableFormat::coe_q15 ||
         format == TableFormat::coe_q31;
}

// The hexadecimal digits of a memory word: a sign bit and the fraction.
int word_digits(int fraction_bits) { return (fraction_bits + 1) / 4; }

std::string memory_word(TableFormat format, double value) {
  const int bits = fraction_bits_of(format);
  return twos_complement_word(*fixed_point(value, bits), word_digits(bits));
}

// A word with the fraction it stands for, as a check names it:
// "7fff (32767/32768)".
std::string word_and_fraction(std::int32_t fixed, int fraction_bits) {
  return twos_complement_word(fixed, word_digits(fraction_bits)) + " (" + std::to_string(fixed) + "/" +
         std::to_string(std::int64_t{1} << fraction_bits) + ")";
}

// For Verilog's $readmemh: the first line as a comment, then one word a
// line. An empty table is the comment alone.
EncodedTable memh_file(TableFormat format, std::span<const double> values, const TableOrigin& origin) {
  EncodedTable table;
  table.bytes = "// " + origin_words(origin, values.size()) + "\n";
  for (const double value : values) {
    table.entry_starts.push_back(table.bytes.size());
    table.bytes += memory_word(format, value) + "\n";
  }
  table.entry_starts.push_back(table.bytes.size());
  return table;
}

// A COE file for block RAM: the first line as a comment, the radix, and the
// vector, one word a line, the words separated by commas and ended by a
// semicolon. The syntax wants a word in the vector, so an empty table has one
// word 0, which is what a memory holds past the vector's end in any case.
EncodedTable coe_file(TableFormat format, std::span<const double> values, const TableOrigin& origin) {
  EncodedTable table;
  table.bytes = "; " + origin_words(origin, values.size()) +
                "\nmemory_initialization_radix=16;\nmemory_initialization_vector=\n";
  if (values.empty()) table.bytes += twos_complement_word(0, word_digits(fraction_bits_of(format)));
  for (std::size_t i = 0; i < values.size(); ++i) {
    table.entry_starts.push_back(table.bytes.size());
    table.bytes += memory_word(format, values[i]) + (i + 1 < values.size() ? ",\n" : "");
  }
  table.entry_starts.push_back(table.bytes.size());
  table.bytes += ";\n";
  return table;
}

void append_little_endian(std::string& bytes, std::uint64_t word, int size) {
  for (int i = 0; i < size; ++i) bytes += static_cast<char>((word >> (8 * i)) & 0xFF);
}

// Format 1.0: the magic, the version, the header's length, and a header
// padded with blanks to a line end so that the data start at a multiple of
// 64 bytes; then the doubles, little-endian.
EncodedTable npy_file(std::span<const double> values) {
  std::string header = "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(values.size()) + ",), }";
  constexpr std::size_t kBefore = 10;  // magic 6, version 2, length 2
  header.append(63 - (kBefore + header.size()) % 64, ' ');
  header += '\n';
  EncodedTable table;
  table.bytes = "\x93NUMPY\x01";
  table.bytes += '\0';
  append_little_endian(table.bytes, header.size(), 2);
  table.bytes += header;
  for (const double value : values) {
    table.entry_starts.push_back(table.bytes.size());
    append_little_endian(table.bytes, std::bit_cast<std::uint64_t>(value), 8);
  }
  table.entry_starts.push_back(table.bytes.size());
  return table;
}

}  // namespace

EncodedTable encode_table(TableFormat format, std::span<const double> values, const TableOrigin& origin) {
  switch (format) {
    case TableFormat::npy: return npy_file(values);
    case TableFormat::memh_q15:
    case TableFormat::memh_q31: return memh_file(format, values, origin);
    case TableFormat::coe_q15:
    case TableFormat::coe_q31: return coe_file(format, values, origin);
    default: return c_array(format, values, origin);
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
    default:
      if (fraction_bits_of(format) != 0 && !fixed_point(value, 15)) return "lies outside [-1, +1]";
      break;
  }
  return std::nullopt;
}

std::string entry_text(TableFormat format, double value) {
  if (is_memory_words(format)) {
    const int bits = fraction_bits_of(format);
    return word_and_fraction(*fixed_point(value, bits), bits);
  }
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
  const std::size_t end = bytes.find('\n');
  std::string_view line = bytes.substr(0, end);
  if (is_memory_words(format)) {
    // A word, and in a COE file its comma or semicolon.
    if (!line.empty() && (line.back() == ',' || line.back() == ';')) line.remove_suffix(1);
    const int bits = fraction_bits_of(format);
    const std::optional<std::int32_t> fixed = value_of_word(line, word_digits(bits));
    return fixed ? word_and_fraction(*fixed, bits) : std::string(line);
  }
  // A C array's line: blanks, the initializer, a comma.
  while (!line.empty() && line.front() == ' ') line.remove_prefix(1);
  if (!line.empty() && line.back() == ',') line.remove_suffix(1);
  return std::string(line);
}

}  // namespace ophryx

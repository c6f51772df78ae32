/*
 * Pins down, byte by byte, what the encoder writes for C arrays, memory files and npy, and what
 * the readers accept back. Tables are encoded in memory from a handful of doubles; no file is
 * opened. The offsets returned with the bytes then serve to cut out entries, to put another entry
 * in their place, or to read the entries back. Expected texts are spelled out as literals, so a
 * change of layout, escaping or digit count fails here even if writer and reader still agree with
 * each other.
 */
#include "common/tables/table_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "common/tables/table_comparison.h"

namespace ophryx {
namespace {

// Only the last component of the path reaches the output, its dot turned into an underscore in
// identifiers: hence the sig_h that later tests look for.
const TableOrigin kOrigin{"tables/sig.h", "MONOSIG", "ophryx-tables 1.0.0", "s(i), i = 0"};

std::string first_line(const EncodedTable& table) { return table.bytes.substr(0, table.first_line_end); }

// What a comment may hold: the last component of the name, escaped as a
// message shows it, and never an end of the comment.
TEST(TableEncoding, CommentsHoldTheFilesOwnNameInAsciiAndNoEndOfComment) {
  // The first two rows show that an empty description leaves out the second comment line, so the
  // guard follows at once. In the third, the two bytes above ASCII become octal escapes, while the
  // star stays bare because no slash follows it. In the last, each slash after a star gets its own
  // backslash.
  const struct {
    const char* file_name;
    const char* description;
    const char* first_two_lines;
  } cases[] = {
      {"gen/sub/c.h", "", "/* c.h: 1 value written by MONOSIG (ophryx-tables 1.0.0) */\n#ifndef"},
      {"..\\win\\c.h", "", "/* c.h: 1 value written by MONOSIG (ophryx-tables 1.0.0) */\n#ifndef"},
      {"caf\xc3\xa9*.h", "a*/b", "/* caf\\303\\251*.h: 1 value written by MONOSIG (ophryx-tables 1.0.0) */\n/* a*\\/b */\n"},
      {"x", "*/*/", "/* x: 1 value written by MONOSIG (ophryx-tables 1.0.0) */\n/* *\\/*\\/ */\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    const TableOrigin origin{c.file_name, "MONOSIG", "ophryx-tables 1.0.0", c.description};
    const EncodedTable table = encode_table(TableFormat::c, std::vector<double>{0.5}, origin, {});
    // Only a prefix as long as the expected text is compared, so the digest in the guard need not
    // be known here.
    EXPECT_EQ(table.bytes.substr(0, std::string(c.first_two_lines).size()), c.first_two_lines);
  }
}

// One entry and many: where the entries start, and the count in the first
// line and the length.
TEST(TableEncoding, EntriesStartWhereTheirLinesDo) {
  // A value is scaled by 32768: 0.25 gives 8192 and -1.0 gives -32768. 1.0 would give 32768, one
  // past the largest 16-bit integer, and is held at 32767.
  for (const std::vector<double>& values : {std::vector<double>{0.25}, std::vector<double>{0.25, -1.0, 1.0}}) {
    SCOPED_TRACE(values.size());
    const EncodedTable table = encode_table(TableFormat::q15, values, kOrigin, {});
    ASSERT_EQ(table.entry_starts.size(), values.size() + 1);
    const char* expected[] = {"    8192,\n", "    -32768,\n", "    32767,\n"};
    for (std::size_t i = 0; i < values.size(); ++i) {
      // The distance between neighbouring starts covers the entry's whole line: indent, number,
      // comma and newline.
      EXPECT_EQ(table.bytes.substr(table.entry_starts[i], table.entry_starts[i + 1] - table.entry_starts[i]),
                expected[i]);
    }
    // The extra start at the end points just past the last entry, at the closing brace.
    EXPECT_EQ(table.bytes.substr(table.entry_starts.back(), 3), "};\n");
    EXPECT_NE(first_line(table).find(values.size() == 1 ? " 1 value " : " 3 values "), std::string::npos);
    EXPECT_NE(table.bytes.find("#define sig_h_length " + std::to_string(values.size()) + "\n"), std::string::npos);
    const auto read = entries_on_file(TableFormat::q15, table.bytes, table);
    ASSERT_TRUE(read.has_value());
    EXPECT_EQ(read->size(), values.size());
  }
}

// A memory's words read back from its own bytes: none (a COE file's
// stand-in word is none of them), one and many.
TEST(TableEncoding, MemoryWordsReadBackFromTheirFile) {
  for (const TableFormat format : {TableFormat::memh_q15, TableFormat::coe_q15, TableFormat::coe_q31}) {
    for (const std::vector<double>& values :
         {std::vector<double>{}, std::vector<double>{0.25}, std::vector<double>{0.25, -1.0, 1.0}}) {
      SCOPED_TRACE(std::string(name_of(format)) + ", " + std::to_string(values.size()));
      const EncodedTable table = encode_table(format, values, kOrigin, {});
      ASSERT_EQ(table.entry_starts.size(), values.size() + 1);
      std::vector<std::string> words;
      for (const double value : values) words.push_back(entry_bytes(format, value));
      // An absent result equals no vector, not even an empty one, so the table without values must
      // read back as a list that is there and empty.
      EXPECT_EQ(entries_on_file(format, table.bytes, table), words);
    }
  }
}

// What an entry on file reads as, at the ends of what each format writes.
TEST(TableEncoding, EntriesReadAsTheFormatWritesThemAndNothingElse) {
  // Products of these steps with 16-bit or 32-bit integers are exact in a double, so the values
  // below can be compared for equality.
  const double q15 = std::ldexp(1.0, -15), q31 = std::ldexp(1.0, -31);
  // Decimal entries take one spelling per number: no plus sign, leading zero, negative zero or
  // blank. Memory words are two's complement in lower-case hex of fixed width, four digits for q15
  // and eight for q31, so ffff is -1 step. The lowest q31 value is written as a difference because
  // C has no negative literals and 2147483648 does not fit a 32-bit int.
  const struct {
    TableFormat format;
    const char* entry;
    std::optional<double> value;
  } cases[] = {
      {TableFormat::q15, "32767", 32767 * q15},
      {TableFormat::q15, "-32768", -1.0},
      {TableFormat::q15, "0", 0.0},
      {TableFormat::q15, "32768", std::nullopt},
      {TableFormat::q15, "-32769", std::nullopt},
      {TableFormat::q15, "+1", std::nullopt},
      {TableFormat::q15, "01", std::nullopt},
      {TableFormat::q15, "-0", std::nullopt},
      {TableFormat::q15, "", std::nullopt},
      {TableFormat::q15, " 1", std::nullopt},
      {TableFormat::q15, "1 ", std::nullopt},
      {TableFormat::q31, "(-2147483647 - 1)", -1.0},
      {TableFormat::q31, "2147483647", 2147483647 * q31},
      {TableFormat::q31, "2147483648", std::nullopt},
      {TableFormat::q15, "(-2147483647 - 1)", std::nullopt},
      {TableFormat::memh_q15, "7fff", 32767 * q15},
      {TableFormat::memh_q15, "8000", -1.0},
      {TableFormat::coe_q15, "ffff", -q15},
      {TableFormat::memh_q15, "7FFF", std::nullopt},
      {TableFormat::coe_q15, "0000,", std::nullopt},
      {TableFormat::memh_q15, "00000", std::nullopt},
      {TableFormat::memh_q31, "80000000", -1.0},
      {TableFormat::coe_q31, "7fffffff", 2147483647 * q31},
      {TableFormat::coe_q31, "7fff", std::nullopt},
      {TableFormat::c_float, "5.00000000e-01f", 0.5},
      {TableFormat::c_float, "5.00000000e-01", std::nullopt},
      {TableFormat::c_float, "0.5f", std::nullopt},
      {TableFormat::c_float, "1e39f", std::nullopt},
      {TableFormat::c, "-1.0000000000000000e+00", -1.0},
      {TableFormat::c, "1.0000000000000000e+00,", std::nullopt},
      {TableFormat::c, "inf", std::nullopt},
      {TableFormat::c, "nan", std::nullopt},
      {TableFormat::npy, "\0\0\0\0\0\0\xe0\x3f", std::nullopt},  // 7 bytes: the literal ends at its first NUL
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    EXPECT_EQ(entry_value(c.format, c.entry), c.value);
  }
  // The explicit length keeps the zero bytes, which a plain C string would end at. The eight bytes
  // are the double 0.5, lowest byte first.
  EXPECT_EQ(entry_value(TableFormat::npy, std::string("\0\0\0\0\0\0\xe0\x3f", 8)), 0.5);
  EXPECT_EQ(entry_value(TableFormat::npy, std::string("\0\0\0\0\0\0\xe0\x3f\0", 9)), std::nullopt);
  EXPECT_EQ(entry_value(TableFormat::npy, std::string("\0\0\0\0\0\0\xf0\x7f", 8)), std::nullopt);  // inf
}

// Distances are unsigned and taken in either direction. The full q15 range, -32768 to 32767, is
// 65535 steps, more than a signed 16-bit integer holds. For c-float the neighbour of 1 is one step
// away, though many doubles lie between them. Minus zero and the smallest denormal are also one
// step apart, so both zeros count as the same point.
TEST(TableEncoding, StepsAreCountedInTheFormatsOwnUnits) {
  EXPECT_EQ(steps_apart(TableFormat::q15, 0.5, 0.5 + std::ldexp(1.0, -15)), 1u);
  EXPECT_EQ(steps_apart(TableFormat::q15, -1.0, 1.0 - std::ldexp(1.0, -15)), 65535u);
  EXPECT_EQ(steps_apart(TableFormat::q31, 0.0, -std::ldexp(3.0, -31)), 3u);
  EXPECT_EQ(steps_apart(TableFormat::memh_q15, -1.0, 1.0 - std::ldexp(1.0, -15)), 65535u);
  EXPECT_EQ(steps_apart(TableFormat::coe_q31, 0.0, -std::ldexp(3.0, -31)), 3u);
  EXPECT_EQ(steps_apart(TableFormat::c_float, 1.0, std::nextafter(1.0f, 2.0f)), 1u);
  EXPECT_EQ(steps_apart(TableFormat::c_float, -0.0, std::numeric_limits<float>::denorm_min()), 1u);
  EXPECT_EQ(steps_apart(TableFormat::c, 1.0, std::nextafter(1.0, 2.0)), 1u);
  EXPECT_EQ(steps_apart(TableFormat::npy, 1.0, std::nextafter(1.0, 0.0)), 1u);
}

// A hand-edited file keeps its old guard: it is the digest alone that may
// differ, and nothing else.
TEST(TableEncoding, GuardsDifferOnlyInTheirDigests) {
  const EncodedTable a = encode_table(TableFormat::q15, std::vector<double>{0.5}, kOrigin, {});
  const EncodedTable b = encode_table(TableFormat::q15, std::vector<double>{0.25}, kOrigin, {});
  const EncodedTable placed = encode_table(TableFormat::q15, std::vector<double>{0.5}, kOrigin, {"", 0, true});
  EXPECT_NE(a.bytes, b.bytes);
  std::string a_around_b = a.bytes;
  // Puts the entry for 0.25 under the guard made for 0.5, as an edit by hand would. The line
  // shrinks by one byte, from 16384 to 8192, and since the digest's width is fixed the size then
  // equals that of the other table.
  a_around_b.replace(a.entry_starts[0], a.entry_starts[1] - a.entry_starts[0], "    8192,\n");
  EXPECT_EQ(a_around_b.size(), b.bytes.size());
  EXPECT_TRUE(same_apart_from_guards(a_around_b, b.bytes));
  EXPECT_FALSE(same_apart_from_guards(a.bytes, b.bytes));  // an entry differs
  std::string other_name = b.bytes;
  // Both names are 19 characters long, so the sizes stay equal and the comparison must notice the
  // changed letter itself.
  other_name.replace(other_name.find("OPHRYX_TABLE_sig_h_"), 19, "OPHRYX_TABLE_sig_x_");
  EXPECT_FALSE(same_apart_from_guards(other_name, b.bytes));
  EXPECT_FALSE(same_apart_from_guards(a.bytes + "\n", a.bytes + "x"));
  std::string after_digest = a_around_b;  // the byte after a digest is compared
  // Skips the 19 characters of the guard's prefix and the 16 of its digest.
  after_digest[after_digest.find("OPHRYX_TABLE_sig_h_") + 19 + 16] = ' ';
  EXPECT_FALSE(same_apart_from_guards(after_digest, b.bytes));
  // every guard of a table of extern linkage, its definition's too
  const EncodedTable placed_b = encode_table(TableFormat::q15, std::vector<double>{0.25}, kOrigin, {"", 0, true});
  std::string placed_around_b = placed.bytes;
  placed_around_b.replace(placed.entry_starts[0], placed.entry_starts[1] - placed.entry_starts[0], "    8192,\n");
  EXPECT_TRUE(same_apart_from_guards(placed_around_b, placed_b.bytes));
  EXPECT_EQ(same_apart_from_guards("", ""), true);
}

}  // namespace
}  // namespace ophryx

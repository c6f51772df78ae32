// The tables in the forms that code reads (--format=NAME): C arrays of
// double, float, int16_t and int32_t, and NumPy files. Each is read back
// here on its own terms and compared with the doubles whose text lines the
// same replies write, and each is written whole or not at all.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <tuple>
#include <vector>

#include "common/value_text/value_field.h"
#include "program_run.h"

namespace ophryx::testing {
namespace {

namespace fs = std::filesystem;

// The paths come from macros that the build has to define. These strings are copied into
// kCompiledRuns and kPlacedRuns further down, and objects of one source file are initialized in
// the order they are defined, so they must stay above those lists.
const std::string kQuadtab = QUADTAB_PATH;
const std::string kQuadrtab = QUADRTAB_PATH;
const std::string kBintab = BINTAB_PATH;
const std::string kBinrtab = BINRTAB_PATH;
const std::string kMonosig = MONOSIG_PATH;
const std::string kDuosig = DUOSIG_PATH;

// The text form is left out because it is compared on its own, byte for byte. A format added here
// also needs a branch in c_type_of and expect_entries: a name they do not know is taken there for
// a C array of type double with Q31 entries.
const std::vector<std::string> kCodeFormats = {"c", "c-float", "q15", "q31", "npy"};

using Files = std::map<std::string, std::string>;  // every file of a folder: name, bytes

// Because the map is sorted by name, two snapshots compare equal whatever order the folder lists
// its files in. Comparing whole snapshots also catches a stray file left beside the tables, not
// just a changed one.
Files files_of(const TempFolder& folder) {
  Files files;
  for (const std::string& name : folder.files()) files[name] = read_file(folder / name);
  return files;
}

// The names come out sorted, in the map's order, so the results for two folders can be compared
// directly.
std::vector<std::string> names_of(const Files& files) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : files) names.push_back(name);
  return names;
}

// The stem drops both the folder and an extension such as .exe, which leaves the name that the
// programs write in a header's first line and put before their messages, as in "BINTAB: ".
std::string program_name(const std::string& program) { return fs::path(program).stem().string(); }

// The replies are taken by value, so the caller's list stays as it was and can serve again for the
// next format. The option goes in front of the first reply.
std::vector<std::string> with_format(const std::string& format, std::vector<std::string> replies) {
  replies.insert(replies.begin(), "--format=" + format);
  return replies;
}

// Standard input is the empty string, so what the program learns can come only from its arguments.
ProgramRun run_with_arguments(const std::string& program, std::vector<std::string> arguments, const fs::path& folder) {
  RunOptions options;
  options.arguments = std::move(arguments);
  return run_program(program, "", folder, options);
}

// The replies piped in, one a line, with only the options as arguments.
ProgramRun run_piped(const std::string& program, const std::string& format, const std::vector<std::string>& replies,
                     const fs::path& folder) {
  // The last reply gets its line end too: {"4", "1"} is piped as "4\n1\n", after which the input
  // ends.
  std::string input;
  for (const std::string& reply : replies) input += reply + "\n";
  RunOptions options;
  options.arguments = {"--format=" + format};
  return run_program(program, input, folder, options);
}

// The run of `program` in a fresh folder, expected to end well and quietly:
// the files it wrote.
Files tables_of(const std::string& program, const std::vector<std::string>& arguments) {
  // The files are read into memory before the return destroys the folder. The checks are EXPECT_
  // because ASSERT_ works only in a function returning void, so a failed run is recorded and the
  // caller goes on with whatever files there were.
  TempFolder folder;
  const ProgramRun run = run_with_arguments(program, arguments, folder.path());
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(run.output, "");
  return files_of(folder);
}

// --- Reading the files back --------------------------------------------------

std::vector<std::string> lines_of(const std::string& bytes) {
  // Splitting at "\n" keeps a "\r" as part of its line, and a last line without its line end looks
  // the same as one with it. Tests that care about the exact ending compare the bytes instead.
  std::vector<std::string> lines;
  std::istringstream in(bytes);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// substr cuts the count to what the text has, so a text shorter than the start compares unequal
// and needs no length check.
bool starts_with(std::string_view text, std::string_view start) { return text.substr(0, start.size()) == start; }
// The size check has to come first: with a text shorter than the end the unsigned subtraction
// would wrap round, and substr would throw for a position past the text.
bool ends_with(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

// A generated C array: its declaration, its length constant and its
// initializers, one a line between "= {" and "};" (or "= {0};" alone for
// an empty table, which C cannot declare with no entry).
struct CArray {
  std::string first_line;
  std::string type;
  std::string name;
  // The -1 tells a header without the macro from one whose table is empty, where the macro says 0.
  long length = -1;  // the NAME_length macro
  // Held without the four blanks before and the comma after. It stays empty for a table of no
  // entries, although C then declares one element.
  std::vector<std::string> initializers;
};

// Goes through the lines once, with `inside` telling initializers from the rest. Only an array
// whose line starts with "static const " is recognized, which is the default form; with another
// start the type and name stay empty and the comparisons in expect_entries fail.
CArray c_array_of(const std::string& bytes) {
  CArray array;
  const std::vector<std::string> lines = lines_of(bytes);
  if (!lines.empty()) array.first_line = lines.front();
  bool inside = false;
  for (const std::string& line : lines) {
    if (inside) {
      // The closing line is tested before the entry rule, since it has neither the indentation nor
      // the comma that the rule asks for.
      if (line == "};") {
        inside = false;
        continue;
      }
      EXPECT_TRUE(starts_with(line, "    ") && ends_with(line, ",")) << line;
      // Four blanks in front and one comma behind make the 5: "    32767," has 10 characters, so
      // substr(4, 5) gives "32767".
      array.initializers.push_back(line.substr(4, line.size() - 5));
    } else if (starts_with(line, "#define ") && line.find("_length ") != std::string::npos) {
      // The 8 is the length of "_length ", so that atol starts at the number: "#define sig_length
      // 16" gives 16.
      array.length = std::atol(line.c_str() + line.find("_length ") + 8);
    } else if (starts_with(line, "static const ")) {
      // The 13 is the length of "static const ". In "static const int16_t sig[16] = {" the next
      // blank is at 20, so the type is the 7 characters from 13 on and the name the 3 characters
      // between 21 and the '['.
      const std::size_t type_end = line.find(' ', 13);
      array.type = line.substr(13, type_end - 13);
      array.name = line.substr(type_end + 1, line.find('[') - type_end - 1);
      // An array with entries opens here and is read by the lines that follow. The one other
      // ending accepted is that of the empty table, which is complete on this line and leaves
      // `inside` false and the initializers empty.
      inside = ends_with(line, "= {");
      EXPECT_TRUE(inside || ends_with(line, "[1] = {0};")) << line;
    }
  }
  // Still being inside here means that the file ended in the middle of the array.
  EXPECT_FALSE(inside) << "no \"};\" after the initializers";
  return array;
}

// std::from_chars ignores the locale and takes neither a leading blank nor a leading '+', so such
// an entry fails. The end pointer is checked as well as the error code, because trailing
// characters are no error to it: "0x0" read as an integer stops at the 'x' with the value 0. A
// failure is recorded, and whatever was read, or 0, is returned.
template <typename Number>
Number number_of(std::string_view text) {
  Number number{};
  const std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), number);
  EXPECT_TRUE(read.ec == std::errc() && read.ptr == text.data() + text.size()) << "not a whole number: " << text;
  return number;
}

// An initializer of type double carries no suffix: a letter left after the number fails the
// whole-number check.
double double_of(std::string_view initializer) { return number_of<double>(initializer); }

// The suffix is cut off because from_chars would stop in front of it. The digits are read straight
// to a float, since going through a double could round twice and end one float away from the
// nearest.
float float_of(std::string_view initializer) {
  EXPECT_TRUE(ends_with(initializer, "f")) << initializer;
  return number_of<float>(initializer.substr(0, initializer.size() - 1));
}

// long long holds the values of both Q15 and Q31, so one reader serves the two. The lowest Q15
// value needs no special spelling and is read as the plain number -32768.
long long integer_of(std::string_view initializer) {
  if (initializer == "(-2147483647 - 1)") return -2147483648LL;  // -2^31: C has no literal of that int
  return number_of<long long>(initializer);
}

// The doubles of a NumPy file of format 1.0: one dimension of little-endian
// doubles in C order after a header padded to 64 bytes.
std::vector<double> npy_doubles(const std::string& bytes) {
  std::vector<double> values;
  // The length 8 is given because the literal holds a zero byte, at which a string made from a
  // plain character pointer would end.
  EXPECT_EQ(bytes.substr(0, 8), std::string("\x93NUMPY\x01\x00", 8));
  // The header's length is in bytes 8 and 9, so a file shorter than 10 bytes cannot be read any
  // further. The magic check above has then failed already.
  if (bytes.size() < 10) return values;
  // The length is stored low byte first. The casts keep a byte of 0x80 or more from being extended
  // as a negative char. For example, bytes 0x76 and 0x00 give 118, and the data then starts at 10
  // + 118 = 128, a multiple of 64.
  const std::size_t header_size = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  const std::size_t data = 10 + header_size;
  EXPECT_EQ(data % 64, 0u);
  EXPECT_LE(data, bytes.size());
  EXPECT_EQ((bytes.size() - data) % 8, 0u);
  // The count comes from the size of the file and is then demanded of the header's shape, so the
  // two have to agree: 256 bytes with the data at 128 make 16 doubles and the shape "(16,)".
  const std::size_t count = (bytes.size() - data) / 8;
  const std::string header = bytes.substr(10, header_size);
  const std::string dictionary =
      "{'descr': '<f8', 'fortran_order': False, 'shape': (" + std::to_string(count) + ",), }";
  EXPECT_EQ(header.substr(0, dictionary.size()), dictionary);
  // The first character after the dictionary that is not a blank must be the last one of the
  // header, which the next line expects to be the line end.
  EXPECT_EQ(header.find_first_not_of(' ', dictionary.size()), header_size - 1) << "blanks up to the line end";
  EXPECT_TRUE(ends_with(header, "\n"));
  for (std::size_t at = data; at + 8 <= bytes.size(); at += 8) {
    std::uint64_t word = 0;
    // The bytes are put together by value from the highest, at offset 7, down to the lowest, so
    // the result is right whatever the byte order of the host.
    for (int i = 7; i >= 0; --i) word = word << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    values.push_back(std::bit_cast<double>(word));
  }
  return values;
}

// --- What each format must hold ----------------------------------------------

// value * 2^bits to the nearest integer, ties to even (nearbyint's rounding
// by default), +1.0 becoming the largest value, 2^bits - 1.
long long fixed_point(double value, int bits) {
  // Scaling by a power of two is exact here, so there is a single rounding, at nearbyint. With 15
  // bits, 3/2^16 becomes 1.5 and rounds to 2, while 5/2^16 becomes 2.5 and rounds to 2 as well.
  const double scaled = std::nearbyint(std::ldexp(value, bits));
  // Only the upper end is limited: +1.0 scales to 32768 and is cut to 32767, while -1.0 gives
  // -32768, which the type holds. A double holds 2^31 - 1 exactly, so the limit is exact for Q31
  // too.
  return static_cast<long long>(std::min(scaled, std::ldexp(1.0, bits) - 1));
}

// The last return serves "c", and any other name as well.
std::string c_type_of(const std::string& format) {
  if (format == "c-float") return "float";
  if (format == "q15") return "int16_t";
  if (format == "q31") return "int32_t";
  return "double";
}

// Each entry of a C array against the double it stands for, bit for bit
// for double and float.
void expect_entries(const std::string& format, const CArray& array, const std::vector<double>& values) {
  EXPECT_EQ(array.type, c_type_of(format));
  EXPECT_EQ(array.length, static_cast<long>(values.size()));
  // This has to be an ASSERT_, because the loop indexes both vectors by the same i. It leaves only
  // this helper; the calling test goes on.
  ASSERT_EQ(array.initializers.size(), values.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::string& entry = array.initializers[i];
    if (format == "c") {
      // Comparing the bits tells -0.0 from 0.0, which == would take for equal.
      EXPECT_EQ(std::bit_cast<std::uint64_t>(double_of(entry)), std::bit_cast<std::uint64_t>(values[i]))
          << "entry " << i << ": " << entry;
    } else if (format == "c-float") {
      const float nearest = static_cast<float>(values[i]);  // the float nearest, ties to even
      EXPECT_EQ(std::bit_cast<std::uint32_t>(float_of(entry)), std::bit_cast<std::uint32_t>(nearest))
          << "entry " << i << ": " << entry;
    } else {
      // fixed_point computes the expected integer independently of the program, from the same
      // double.
      EXPECT_EQ(integer_of(entry), fixed_point(values[i], format == "q15" ? 15 : 31)) << "entry " << i << ": " << entry;
    }
  }
}

// Makes the line that the text form is expected to hold for a value: the formatted field followed
// by "\r\n".
std::string text_line(double value) {
  const ValueField field = format_value(value);
  return std::string(field.begin(), field.end()) + "\r\n";
}

// The tables that `replies` give: the text form's files, and the doubles of
// each, read from the C arrays of double of the same replies, each of which
// must print as the text form's line.
struct ExactTables {
  // The files as a run without any --format option writes them.
  Files text;
  // By the same names as in `text`. These doubles are the reference against which the other
  // formats are checked.
  std::map<std::string, std::vector<double>> values;
};

// Runs the program twice, once in text and once as C arrays of double, and ties the two together
// by printing the doubles back. The other formats are then held against these doubles, so an error
// in the "c" form has to be caught here: in the format test "c" is compared with another run of
// itself.
ExactTables exact_tables(const std::string& program, const std::vector<std::string>& replies) {
  ExactTables tables;
  tables.text = tables_of(program, replies);
  const Files c = tables_of(program, with_format("c", replies));
  EXPECT_EQ(names_of(c), names_of(tables.text));
  for (const auto& [name, bytes] : c) {
    SCOPED_TRACE(name);
    const CArray array = c_array_of(bytes);
    // The entry is made even when the array has no initializers, so a later values.at(name) finds
    // an empty table too.
    std::vector<double>& values = tables.values[name];
    std::string lines;
    for (const std::string& entry : array.initializers) {
      values.push_back(double_of(entry));
      lines += text_line(values.back());
    }
    // Comparing all the lines joined also catches a missing or surplus entry, and lines in the
    // wrong order.
    EXPECT_EQ(lines, tables.text[name]) << "the doubles of the C array do not print as the text form's lines";
  }
  return tables;
}

// --- The formats against the text form ---------------------------------------

struct FormatCase {
  // Shown by SCOPED_TRACE when a check inside the case fails.
  std::string title;
  std::string program;
  // Without a --format option, since the test puts each format in front of the same list.
  std::vector<std::string> replies;
  // Entries written out by hand: format, file, the initializers in order.
  std::vector<std::tuple<std::string, std::string, std::vector<std::string>>> by_hand;
};

// With 16 points at bin 4 the sine is sin(pi*i/2), which runs 0, 1, 0, -1. The +1 becomes 32767
// and the -1 becomes -32768; the zeros are off by too little to round to anything but 0.
const std::vector<std::string> kSixteenOnes = {"0", "32767", "0", "-32768", "0", "32767", "0", "-32768",
                                               "0", "32767", "0", "-32768", "0", "32767", "0", "-32768"};
// The exact text of the initializer, since the entries written by hand are compared as strings.
const std::string kQ31Minus = "(-2147483647 - 1)";
const std::vector<std::string> kSixteenQ31Ones = {"0", "2147483647", "0", kQ31Minus, "0", "2147483647", "0", kQ31Minus,
                                                  "0", "2147483647", "0", kQ31Minus, "0", "2147483647", "0", kQ31Minus};

// Pulses of one sample each at the ties of Q15 and Q31 (the amplitudes are
// read as floats, which hold these exactly): 3/2^16, 5/2^16, -3/2^16,
// 3/2^32, 5/2^32, -5/2^32, -1 + 2^-16 and 1/2 + 2^-16.
const std::vector<std::string> kTies = {
    "ties", "8", "8",
    "p", "0.0000457763671875", "0", "1",
    "p", "0.0000762939453125", "1", "1",
    "p", "-0.0000457763671875", "2", "1",
    "p", "0.00000000069849193096160888671875", "3", "1",
    "p", "0.00000000116415321826934814453125", "4", "1",
    "p", "-0.00000000116415321826934814453125", "5", "1",
    "p", "-0.9999847412109375", "6", "1",
    "p", "0.5000152587890625", "7", "1"};

// Each program once in text and once in each format with the same replies.
TEST(TableFormats, EveryFormatHoldsTheTextFormsDoublesRoundedOnce) {
  // The ties by hand: in Q15, 3/2^16 is 1.5 and gives 2, 5/2^16 is 2.5 and gives 2, -1 + 2^-16 is
  // -32767.5 and gives -32768, and 1/2 + 2^-16 is 16384.5 and gives 16384. In Q31 those four are
  // whole numbers, such as 3*2^15 = 98304, and the ties are the smaller pulses: 3/2^32 is 1.5 and
  // gives 2, 5/2^32 is 2.5 and gives 2.
  const std::vector<FormatCase> cases = {
      {"QUADTAB, whose cosines hold +1.0", kQuadtab, {"512", "c", "s", "hc", "hs"}, {}},
      {"QUADRTAB", kQuadrtab, {"128", "c", "s", "cc", "cs"}, {}},
      {"BINTAB", kBintab, {"64", "c", "s", "hc", "hs"}, {}},
      {"BINRTAB, conversion tables of 1/N", kBinrtab, {"1024", "c", "s", "cc", "cs"}, {}},
      {"MONOSIG, a sine of amplitude 1 at bin N/4: +1.0 and -1.0 exactly",
       kMonosig,
       {"sig", "16", "1", "s", "1", "4"},
       {{"q15", "sig", kSixteenOnes}, {"q31", "sig", kSixteenQ31Ones}}},
      {"MONOSIG, the ties of Q15 and Q31",
       kMonosig,
       kTies,
       {{"q15", "ties", {"2", "2", "-2", "0", "0", "0", "-32768", "16384"}},
        {"q31", "ties", {"98304", "163840", "-98304", "2", "2", "-2", "-2147450880", "1073774592"}}}},
      {"DUOSIG, an odd count", kDuosig, {"e", "o", "33", "2", "s", "0.5", "3", "c", "0.25", "5"}, {}},
  };
  for (const FormatCase& c : cases) {
    SCOPED_TRACE(c.title);
    // Made once for each case and shared by all the formats below.
    const ExactTables exact = exact_tables(c.program, c.replies);
    // Naming the default format must give the same bytes as naming none.
    EXPECT_EQ(tables_of(c.program, with_format("text", c.replies)), exact.text) << "--format=text";
    for (const std::string& format : kCodeFormats) {
      SCOPED_TRACE("--format=" + format);
      const Files files = tables_of(c.program, with_format(format, c.replies));
      // Has to stop the test on a difference, because exact.values.at below would throw for a name
      // that it does not know.
      ASSERT_EQ(names_of(files), names_of(exact.text));
      for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        const std::vector<double>& values = exact.values.at(name);
        if (format == "npy") {
          const std::vector<double> read = npy_doubles(bytes);
          ASSERT_EQ(read.size(), values.size());
          for (std::size_t i = 0; i < read.size(); ++i) {
            EXPECT_EQ(std::bit_cast<std::uint64_t>(read[i]), std::bit_cast<std::uint64_t>(values[i])) << "entry " << i;
          }
          // A NumPy file has no declaration, name or first line, so the checks for C arrays below
          // do not apply to it.
          continue;
        }
        const CArray array = c_array_of(bytes);
        // This holds because the names in these cases are C identifiers already. Others are
        // changed to make one: "float" becomes table_float and "2-q31.h" becomes table_2_q31_h, as
        // kMainSource uses them.
        EXPECT_EQ(array.name, name);
        EXPECT_EQ(array.first_line, "/* " + name + ": " + std::to_string(values.size()) + " values written by " +
                                        program_name(c.program) + " (" OPHRYX_PACKAGE " " OPHRYX_VERSION ") */");
        expect_entries(format, array, values);
        // Most cases have nothing written by hand, and then this loop does nothing. An entry
        // applies only when both its format and its file match.
        for (const auto& [hand_format, file, initializers] : c.by_hand) {
          if (hand_format == format && file == name) {
            EXPECT_EQ(array.initializers, initializers);
          }
        }
      }
    }
  }
}

// --- Compiled as C and C++ ---------------------------------------------------

// The tables a small program includes: doubles included twice in one file
// and once more in another, floats under a keyword's name, Q15 and Q31
// holding +1.0 and -1.0 (the Q31 one under a name that starts with a
// digit), and an empty table, included twice.
const std::vector<std::pair<std::string, std::vector<std::string>>> kCompiledRuns = {
    {kQuadtab, {"--format=c", "128", "cos.h", "sin.h", "hcos.h", "hsin.h"}},
    {kBintab, {"--format=c-float", "16", "float", "fsin.h", "fhcos.h", "fhsin.h"}},
    {kMonosig, {"--format=q15", "q15.h", "16", "1", "s", "1", "4"}},
    {kMonosig, {"--format=q31", "2-q31.h", "16", "1", "s", "1", "4"}},
    {kMonosig, {"--format=c", "empty.h", "0", "0"}},
};

// Including cos.h and empty.h twice compiles only if their guards work. The loops compare an int
// with the length macros, so under -Wextra and -Werror a length of unsigned type would fail, and
// the #if needs them to be plain integer constants. The digits printed, 17 for a double and 9 for
// a float, are enough to read back the same value. The order of the lines must match
// expected_print_out.
constexpr std::string_view kMainSource = R"(#include <stdio.h>
#include "cos.h"
#include "cos.h"
#include "float"
#include "q15.h"
#include "2-q31.h"
#include "empty.h"
#include "empty.h"

double first_cosine(void);

int main(void) {
  int i;
  for (i = 0; i < cos_h_length; ++i) printf("cos.h %.17g\n", cos_h[i]);
  for (i = 0; i < table_float_length; ++i) printf("float %.9g\n", (double)table_float[i]);
  for (i = 0; i < q15_h_length; ++i) printf("q15.h %d\n", (int)q15_h[i]);
  for (i = 0; i < table_2_q31_h_length; ++i) printf("2-q31.h %ld\n", (long)table_2_q31_h[i]);
  printf("empty.h %d\n", (int)empty_h_length);
#if q15_h_length != 16 || empty_h_length != 0
#error "the lengths serve in #if"
#endif
  printf("same-length %d\n", q15_h_length == table_2_q31_h_length);
  printf("first-cosine %.17g\n", first_cosine());
  return 0;
}
)";

// A second translation unit: the same table again, and one it leaves unused.
constexpr std::string_view kOtherSource = R"(#include "cos.h"
#include "q15.h"

double first_cosine(void) { return cos_h[0]; }
)";

// A line that the program prints: what it names, and the entry's value.
struct Printed {
  std::string label;
  // A double holds every value printed here exactly: the floats, the Q15 and Q31 integers and the
  // lengths.
  double value;
  // Compares bits, so a zero printed with the wrong sign is a difference.
  bool operator==(const Printed& other) const {
    return label == other.label && std::bit_cast<std::uint64_t>(value) == std::bit_cast<std::uint64_t>(other.value);
  }
  // Lets GoogleTest show a failing line readably. Hexadecimal shows the value exactly, and the
  // stream is put back to its default notation afterwards.
  friend std::ostream& operator<<(std::ostream& out, const Printed& printed) {
    return out << printed.label << " " << std::hexfloat << printed.value << std::defaultfloat;
  }
};

// What the program must print, from the doubles of the text form.
std::vector<Printed> expected_print_out() {
  // The lines must follow the order in which kMainSource prints them, because the two lists are
  // compared as wholes. One sine table serves for both the Q15 and the Q31 lines, each rounded
  // from the same doubles.
  std::vector<Printed> lines;
  const ExactTables cosines = exact_tables(kQuadtab, {"128", "cos.h", "sin.h", "hcos.h", "hsin.h"});
  const ExactTables floats = exact_tables(kBintab, {"16", "float", "fsin.h", "fhcos.h", "fhsin.h"});
  const ExactTables sine = exact_tables(kMonosig, {"q15.h", "16", "1", "s", "1", "4"});
  const std::vector<double>& sines = sine.values.at("q15.h");
  for (const double value : cosines.values.at("cos.h")) lines.push_back({"cos.h", value});
  // The cast rounds to the float that the header must hold, and widening it again to double
  // changes nothing.
  for (const double value : floats.values.at("float")) lines.push_back({"float", static_cast<float>(value)});
  for (const double value : sines) lines.push_back({"q15.h", static_cast<double>(fixed_point(value, 15))});
  for (const double value : sines) lines.push_back({"2-q31.h", static_cast<double>(fixed_point(value, 31))});
  lines.push_back({"empty.h", 0});
  lines.push_back({"same-length", 1});  // two lengths compared under -Werror
  // The first entry of the same cosine table, which the program reads through the other
  // translation unit.
  lines.push_back({"first-cosine", cosines.values.at("cos.h").front()});
  return lines;
}

// The program's lines read back: "float" values (printed with 9 digits) as
// floats, the others as doubles (17 digits) or integers.
std::vector<Printed> print_out_of(const std::string& output) {
  // The first blank separates the label from the value. A line without a blank, such as a stray
  // message, is taken whole as both, since npos + 1 is 0, and then fails to read as a number.
  std::vector<Printed> lines;
  for (const std::string& line : lines_of(output)) {
    const std::size_t blank = line.find(' ');
    const std::string label = line.substr(0, blank);
    const std::string_view value = std::string_view(line).substr(blank + 1);
    // Nine digits identify a float but not the double equal to it: 0.1f prints as 0.100000001,
    // which read as a double is not the value of that float. So it is read as a float first and
    // then widened.
    lines.push_back({label, label == "float" ? number_of<float>(value) : number_of<double>(value)});
  }
  return lines;
}

// The compiler found at configure time, or on the PATH.
std::string compiler_named(const char* configured, const std::string& name) {
  // A configured path wins and is returned without a look at the file system. An empty string
  // stands for none configured, and an empty result for none found, which the tests check before
  // using it.
  if (*configured != '\0') return configured;
  const char* path = std::getenv("PATH");
  std::istringstream folders(path == nullptr ? "" : path);
  const std::string file = name + (kWindows ? ".exe" : "");
  for (std::string folder; std::getline(folders, folder, kWindows ? ';' : ':');) {
    std::error_code error;
    const fs::path candidate = fs::path(folder) / file;
    // An empty part of PATH is skipped, because joined with the file name it would mean the
    // current folder. The overload taking an error code is used so that a folder that cannot be
    // read is passed over rather than throwing.
    if (!folder.empty() && fs::is_regular_file(candidate, error)) return candidate.string();
  }
  return "";
}

#ifndef GCC_C_COMPILER
// A build that found no compiler may leave these macros undefined. The empty string then sends
// compiler_named to search the PATH.
#define GCC_C_COMPILER ""
#endif
#ifndef GCC_CXX_COMPILER
#define GCC_CXX_COMPILER ""
#endif
#ifndef CLANG_C_COMPILER
#define CLANG_C_COMPILER ""
#endif
#ifndef CLANG_CXX_COMPILER
#define CLANG_CXX_COMPILER ""
#endif

// Why a compiler of the host cannot be run from here, if it cannot.
std::optional<std::string> no_host_programs() {
#ifdef TESTS_RUN_UNDER_AN_EMULATOR
  return "the tests run under an emulator, which would start the host's programs as its own";
#else
  return std::nullopt;
#endif
}

// A C compiler and the C++ compiler of the same family.
struct Compilers {
  // Either one is empty when it was not found.
  std::string c, cxx;
};

// Returns void so that ASSERT_ can be used in it. What is expected is computed once, from runs in
// folders of their own, and must hold for the C build and the C++ build alike.
void compile_and_run(const Compilers& compilers) {
  const std::vector<Printed> expected = expected_print_out();
  // The same two sources are written under both extensions, since the extension is what tells the
  // compiler driver which language to compile.
  for (const auto& [compiler, standard, extension] :
       {std::tuple{compilers.c, "-std=c99", ".c"}, std::tuple{compilers.cxx, "-std=c++17", ".cpp"}}) {
    SCOPED_TRACE(compiler + " " + standard);
    TempFolder folder;
    // All the tables go into one folder, where the sources include them by name, so no two runs of
    // kCompiledRuns may use the same file name.
    for (const auto& [program, arguments] : kCompiledRuns) {
      const ProgramRun run = run_with_arguments(program, arguments, folder.path());
      ASSERT_EQ(run.status, 0) << run.errors;
    }
    write_file(folder / (std::string("main") + extension), kMainSource);
    write_file(folder / (std::string("other") + extension), kOtherSource);
    const std::string executable = std::string("tables") + (kWindows ? ".exe" : "");
    // With -Werror a warning from a generated header fails the build. That includes a warning
    // about q15.h, which the second unit includes and does not use.
    const ProgramRun build = run_with_arguments(
        compiler,
        {standard, "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-o", executable, std::string("main") + extension,
         std::string("other") + extension},
        folder.path());
    ASSERT_EQ(build.status, 0) << build.errors;
    EXPECT_EQ(build.errors, "");
    const ProgramRun run = run_program((folder / executable).string(), "", folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(print_out_of(run.output), expected);
  }
}

// The skips are in the test and not in compile_and_run, because GTEST_SKIP leaves only the
// function it stands in. Both compilers of the family are needed, as both languages are built.
TEST(TableFormats, CompilesAsC99AndCxx17UnderGcc) {
  if (const auto why = no_host_programs()) GTEST_SKIP() << *why;
  const Compilers gcc{compiler_named(GCC_C_COMPILER, "gcc"), compiler_named(GCC_CXX_COMPILER, "g++")};
  if (gcc.c.empty() || gcc.cxx.empty()) {
    GTEST_SKIP() << "no gcc and g++, neither found at configure time nor on the PATH";
  }
  compile_and_run(gcc);
}

// Separate from the gcc test, so that a host with only one of the two families still runs that one
// and reports the other as skipped.
TEST(TableFormats, CompilesAsC99AndCxx17UnderClang) {
  if (const auto why = no_host_programs()) GTEST_SKIP() << *why;
  const Compilers clang{compiler_named(CLANG_C_COMPILER, "clang"), compiler_named(CLANG_CXX_COMPILER, "clang++")};
  if (clang.c.empty() || clang.cxx.empty()) {
    GTEST_SKIP() << "no clang and clang++, neither found at configure time nor on the PATH";
  }
  compile_and_run(clang);
}

// --- Placement and linkage --------------------------------------------------

// Tables placed in a section and aligned, with extern linkage: the header
// is included by two units, in the first once before OPHRYX_TABLES_DEFINE
// and twice after, so that that unit alone defines each array, once.
const std::vector<std::pair<std::string, std::vector<std::string>>> kPlacedRuns = {
    {kBintab, {"--format=q15", "--linkage=extern", "--section=.fast_data", "--align=64", "16", "c.h", "s.h", "hc.h",
               "hs.h"}},
    {kMonosig, {"--format=c-float", "--linkage=extern", "--align=32", "sig.h", "16", "1", "s", "1", "4"}},
    {kMonosig, {"--format=c", "--linkage=extern", "--section=.fast_data", "empty.h", "0", "0"}},
    {kQuadtab, {"--format=q31", "--section=.slow_data", "128", "qc.h", "qs.h", "qhc.h", "qhs.h"}},
};

// The first includes of c.h and sig.h come before OPHRYX_TABLES_DEFINE and must only declare;
// those after it must define, although the header has been seen already, and the third of c.h must
// not define again. empty.h is seen only after the macro. qc.h was made with static linkage, so
// the macro does not matter to it.
constexpr std::string_view kPlacedMain = R"(#include <stdio.h>
#include "c.h"
#include "sig.h"
#define OPHRYX_TABLES_DEFINE
#include "c.h"
#include "sig.h"
#include "c.h"
#include "empty.h"
#include "qc.h"

int other(void);

int main(void) {
  printf("%d %d %g %d %d %d\n", (int)c_h[1], (int)c_h_length, (double)sig_h[1], (int)empty_h_length,
         (int)(qc_h[0] > 0), other());
  return 0;
}
)";

// Does not define the macro, so the extern arrays are only declared here and must come from the
// other unit at link time. It reads an entry of each, so that its object file refers to them, and
// empty_h[0] reads the 0 that stands in an empty table.
constexpr std::string_view kPlacedOther = R"(#include "c.h"
#include "sig.h"
#include "empty.h"
#include "qc.h"

int other(void) { return (int)c_h[0] + (int)(sig_h[5] > 0.5f) + (int)empty_h[0] + (int)(qc_h[1] != 0); }
)";

// The symbols of an object file and where they are defined, as nm tells.
std::string symbols_of(const fs::path& object, const fs::path& folder) {
  // -C undoes the C++ name mangling that an array with internal linkage gets, so the same expected
  // text serves for both languages.
  const ProgramRun nm = run_with_arguments("nm", {"-C", object.string()}, folder);
  EXPECT_EQ(nm.status, 0) << nm.errors;
  std::vector<std::string> kinds;
  for (const std::string& line : lines_of(nm.output)) {
    // The name is the last word and the kind is the single letter before it. Counting from the end
    // works for undefined symbols too, whose lines have no address. A capital letter means a
    // global symbol and a small one a local, R is read-only data and U is undefined.
    const std::string name = line.substr(line.rfind(' ') + 1);
    // The tables' names end in "_h", and this leaves out main, other and the library functions.
    if (name.ends_with("_h")) kinds.push_back(name + " " + line.substr(line.rfind(' ') - 1, 1) + "\n");
  }
  // Sorted, so that the expected text does not depend on the order in which the tool lists the
  // symbols.
  std::sort(kinds.begin(), kinds.end());
  std::string text;
  for (const std::string& kind : kinds) text += kind;
  return text;
}

// The section of a symbol and its alignment, from readelf's tables.
struct Placement {
  // Empty when the symbol or its section was not found.
  std::string section;
  // The alignment of the whole section, which is at least that of any array in it.
  unsigned long alignment = 0;
  bool operator==(const Placement&) const = default;
};

// Needs two tables: the symbol table gives the number of the section that holds the symbol, and
// the section table gives that section's name and alignment. -W keeps each entry on one line,
// which the reading below relies on.
Placement placement_of(const std::string& symbol, const fs::path& object, const fs::path& folder) {
  const ProgramRun symbols = run_with_arguments("readelf", {"-W", "-C", "-s", object.string()}, folder);
  const ProgramRun sections = run_with_arguments("readelf", {"-W", "-S", object.string()}, folder);
  std::string index;
  for (const std::string& line : lines_of(symbols.output)) {
    std::istringstream fields(line);
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    // A full row of the symbol table has eight columns, with the section's number in the seventh
    // and the name in the eighth. Headings and rows of another shape are passed over.
    if (words.size() == 8 && words[7] == symbol) index = words[6];
  }
  for (const std::string& line : lines_of(sections.output)) {
    const std::size_t open = line.find('['), close = line.find(']');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::string number = line.substr(open + 1, close - open - 1);
    // The numbers are padded inside the brackets, as in "[ 5]", while the symbol table gives a
    // bare "5".
    number.erase(0, number.find_first_not_of(' '));
    if (number != index) continue;
    std::istringstream fields(line.substr(close + 1));
    std::vector<std::string> words{std::istream_iterator<std::string>(fields), {}};
    // The name is the first column and the alignment the last. The latter is taken from the end
    // because the column of flags may be blank, which shifts the positions counted from the front.
    return {words.front(), std::stoul(words.back())};
  }
  return {};
}

// Compiles the two units to object files, looks into those, and only then links and runs them. It
// ends at the first step that fails, as the later ones need its files.
void compile_placed_tables(const Compilers& compilers) {
  for (const auto& [compiler, standard, extension] :
       {std::tuple{compilers.c, "-std=c99", ".c"}, std::tuple{compilers.cxx, "-std=c++17", ".cpp"}}) {
    SCOPED_TRACE(compiler + " " + standard);
    TempFolder folder;
    for (const auto& [program, arguments] : kPlacedRuns) {
      const ProgramRun run = run_with_arguments(program, arguments, folder.path());
      ASSERT_EQ(run.status, 0) << run.errors;
    }
    write_file(folder / (std::string("main") + extension), kPlacedMain);
    write_file(folder / (std::string("other") + extension), kPlacedOther);
    // Compiled one at a time with -c, so that the objects are there to be examined before the
    // link.
    for (const char* unit : {"main", "other"}) {
      const ProgramRun build = run_with_arguments(
          compiler, {standard, "-Wall", "-Wextra", "-Wpedantic", "-Werror", "-c", std::string(unit) + extension},
          folder.path());
      ASSERT_EQ(build.status, 0) << build.errors;
    }
    // One definition of each extern array, in the unit that asked; the
    // static one is each unit's own.
    EXPECT_EQ(symbols_of(folder / "main.o", folder.path()), "c_h R\nempty_h R\nqc_h r\nsig_h R\n");
    EXPECT_EQ(symbols_of(folder / "other.o", folder.path()), "c_h U\nempty_h U\nqc_h r\nsig_h U\n");
    // Exactly 64: the section also holds empty_h, whose doubles ask for less, so the largest
    // request in it is that of c_h.
    EXPECT_EQ(placement_of("c_h", folder / "main.o", folder.path()), (Placement{".fast_data", 64}));
    EXPECT_EQ(placement_of("empty_h", folder / "main.o", folder.path()).section, ".fast_data");
    EXPECT_EQ(placement_of("qc_h", folder / "other.o", folder.path()).section, ".slow_data");
    // No section was asked for, so the array is in one of the compiler's choosing, which may be
    // aligned more strictly than 32. A multiple is therefore enough.
    EXPECT_EQ(placement_of("sig_h", folder / "main.o", folder.path()).alignment % 32, 0u);
    const std::string executable = "placed";
    // The link itself is a check: an array defined twice or not at all would end it with an error.
    const ProgramRun link = run_with_arguments(compiler, {"-o", executable, "main.o", "other.o"}, folder.path());
    ASSERT_EQ(link.status, 0) << link.errors;
    const ProgramRun run = run_program((folder / executable).string(), "", folder.path());
    // 23170 is cos(pi/4)*2^15 = 23170.48 rounded, 4 the entries of c_h, 1 the sine at its peak, 0
    // the empty length, and 1 tells that qc_h[0] is positive. The last is the sum from the other
    // unit: 32767 for c_h[0], 1 for sig_h[5] above 0.5, 0 from the empty table and 1 for a qc_h[1]
    // that is not 0.
    EXPECT_EQ(run.output, "23170 4 1 0 1 32769\n");
  }
}

TEST(TableFormats, PlacedAndExternTablesCompileUnderGccAndClang) {
  if (const auto why = no_host_programs()) GTEST_SKIP() << *why;
  if (kWindows) GTEST_SKIP() << "the placement is read from ELF objects";
  // Unlike the two tests above, one family of compilers is enough here. The test counts as skipped
  // only when neither was complete.
  bool compiled = false;
  for (const Compilers& compilers :
       {Compilers{compiler_named(GCC_C_COMPILER, "gcc"), compiler_named(GCC_CXX_COMPILER, "g++")},
        Compilers{compiler_named(CLANG_C_COMPILER, "clang"), compiler_named(CLANG_CXX_COMPILER, "clang++")}}) {
    if (compilers.c.empty() || compilers.cxx.empty()) continue;
    compile_placed_tables(compilers);
    compiled = true;
  }
  if (!compiled) GTEST_SKIP() << "neither gcc nor clang found at configure time or on the PATH";
}

// Placement is for the C formats, and only of the values they take; each
// refusal ends the run before any file is made.
TEST(TableFormats, PlacementThatCannotBeUsedIsRefused) {
  struct Case {
    std::vector<std::string> options;
    // Only the part between the program's name and the hint to try --help, which are the same for
    // every case and are added in the comparison. A quote inside a value is shown with a
    // backslash, as the case a"b expects.
    std::string error;
  } cases[] = {
      {{"--section=.fast_data"}, "--section is for the C formats: --format=c, c-float, q15 or q31"},
      {{"--format=text", "--align=32"}, "--align is for the C formats: --format=c, c-float, q15 or q31"},
      {{"--format=npy", "--linkage=extern"}, "--linkage is for the C formats: --format=c, c-float, q15 or q31"},
      {{"--format=c", "--section="}, "the section \"\" is not a name of at most 64 letters, digits, '.', '_', '-' or '$'"},
      {{"--format=c", "--section=.fast data"},
       "the section \".fast data\" is not a name of at most 64 letters, digits, '.', '_', '-' or '$'"},
      {{"--format=c", "--section=a\"b"},
       "the section \"a\\\"b\" is not a name of at most 64 letters, digits, '.', '_', '-' or '$'"},
      {{"--format=c", "--section=" + std::string(65, 's')},
       "the section \"" + std::string(65, 's') + "\" is not a name of at most 64 letters, digits, '.', '_', '-' or '$'"},
      {{"--format=c", "--align=0"}, "the alignment \"0\" is not a power of two from 1 to 268435456"},
      {{"--format=c", "--align=48"}, "the alignment \"48\" is not a power of two from 1 to 268435456"},
      {{"--format=c", "--align=536870912"}, "the alignment \"536870912\" is not a power of two from 1 to 268435456"},
      {{"--format=c", "--align=+32"}, "the alignment \"+32\" is not a power of two from 1 to 268435456"},
      {{"--format=c", "--linkage=dynamic"}, "the linkage \"dynamic\" is neither extern nor static"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempFolder folder;
    std::vector<std::string> arguments = c.options;
    // These replies are good, as the runs at the end of this test show, so the option alone is the
    // cause of the refusal.
    arguments.insert(arguments.end(), {"16", "c", "s", "hc", "hs"});
    const ProgramRun run = run_with_arguments(kBintab, arguments, folder.path());
    // Options that cannot be used give 2, while a run that fails on its replies or its values
    // gives 1 in the tests below.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "BINTAB: " + c.error + "; try \"BINTAB --help\"\r\n");
    EXPECT_TRUE(folder.files().empty());
  }
  // The ends of the ranges are taken.
  for (const std::string& option : {std::string("--align=1"), std::string("--align=268435456"),
                                    "--section=" + std::string(64, 's'), std::string("--section=azAZ09._-$"),
                                    std::string("--linkage=static")}) {
    SCOPED_TRACE(option);
    TempFolder folder;
    EXPECT_EQ(run_with_arguments(kBintab, {"--format=q15", option, "16", "c", "s", "hc", "hs"}, folder.path()).status, 0);
  }
}

// --- What a header holds, and nothing else -----------------------------------

// The second line of each C array: what its values are, and how Q15 and
// Q31 entries are made from them.
TEST(TableFormats, EachArrayTellsWhatItsValuesAre) {
  struct Case {
    std::string program;
    std::vector<std::string> replies;
    // By file name. Only the files listed are checked, and a case may leave out some that its run
    // writes.
    std::map<std::string, std::string> second_lines;
  };
  // The long MONOSIG case shows what the description leaves out: its fifth waveform, a pulse of
  // width 0, does not appear, while the pulse from 10 of width 3 is told as 10...12. With no
  // points at all, the sine of the next case is left out too. The value of pi is told in these
  // signal headers only when a sine or cosine remains.
  const Case cases[] = {
      {kBintab, {"--format=q15", "1024", "c", "s", "hc", "hs"},
       {{"c", "/* x = cos(2*pi*i/512), i = 0...255; entry round-half-even(x*2^15), +1 as 32767 */"},
        {"s", "/* x = sin(2*pi*i/512), i = 0...255; entry round-half-even(x*2^15), +1 as 32767 */"},
        {"hc", "/* x = 0.5*cos(pi*i/512), i = 0...255; entry round-half-even(x*2^15), +1 as 32767 */"},
        {"hs", "/* x = 0.5*sin(pi*i/512), i = 0...255; entry round-half-even(x*2^15), +1 as 32767 */"}}},
      {kBinrtab, {"--format=c", "4", "c", "s", "hc", "hs"},
       {{"c", "/* cos(2*pi*i/2), i = 0 */"},
        {"s", "/* sin(2*pi*i/2), i = 0 */"},
        {"hc", "/* cos(pi*i/2)/4, i = 0 */"},
        {"hs", "/* sin(pi*i/2)/4, i = 0 */"}}},
      {kBintab, {"--format=c-float", "2", "c", "s", "hc", "hs"},
       {{"c", "/* x = cos(2*pi*i/1), no i; entry x rounded to the nearest float */"}}},
      {kQuadrtab, {"--format=q31", "128", "c", "s", "hc", "hs"},
       {{"c", "/* x = cos(2*pi*m*r/64), entries 3*i, 3*i+1, 3*i+2 for m = 1, 3, 2; r = i with its 4 bits reversed, "
              "i = 0...15; entry round-half-even(x*2^31), +1 as 2147483647 */"},
        {"hs", "/* x = sin(pi*i/64)/128, i = 0...31; entry round-half-even(x*2^31), +1 as 2147483647 */"}}},
      {kMonosig, {"--format=c", "sig", "1024", "5", "s", "0.5", "37.5", "c", "-0.1", "0", "p", "2", "10", "3", "r",
                  "1e-3", "p", "1", "4", "0"},
       {{"sig", "/* s(i), i = 0...1023; s(i) = 0.5*sin(2*pi*37.5*i/1024) + -0.1*cos(2*pi*0*i/1024) + 2*(i in 10...12) "
                "+ 0.001*noise(i); pi = 3.14159265359 */"}}},
      {kMonosig, {"--format=c", "sig", "0", "2", "s", "1", "1", "p", "1", "0", "1"},
       {{"sig", "/* s(i), no i; s(i) = 1*(i in 0...0) */"}}},
      {kDuosig, {"--format=c", "e", "o", "5", "1", "c", "1", "1"},
       {{"e", "/* s(2*j), j = 0...2; s(i) = 1*cos(2*pi*1*i/5); pi = 3.14159265359 */"},
        {"o", "/* s(2*j+1), j = 0...2; s(i) = 1*cos(2*pi*1*i/5); pi = 3.14159265359 */"}}},
  };
  for (const Case& c : cases) {
    // The option is at 0, so this names the first reply.
    SCOPED_TRACE(program_name(c.program) + " " + c.replies[1]);
    const Files files = tables_of(c.program, c.replies);
    for (const auto& [name, line] : c.second_lines) {
      const std::vector<std::string> lines = lines_of(files.at(name));
      // Stops here on a shorter file, because the next line reads the second line without a check.
      ASSERT_GE(lines.size(), 2u);
      EXPECT_EQ(lines[1], line) << name;
    }
  }
}

// The bytes of a table depend on its file's own name and not on the path
// by which it was named, the folder it was made in or the other tables'
// names.
TEST(TableFormats, AHeaderIsTheSameUnderEverySpellingOfItsPath) {
  // The four runs write the same gen/c.h one over another, from three folders and by different
  // spellings. The other names vary as well, since they must leave no trace in it either.
  TempFolder folder;
  fs::create_directories(folder / "gen" / "sub");
  const std::vector<std::pair<fs::path, std::vector<std::string>>> runs = {
      {folder.path(), {"--format=q15", "1024", "gen/c.h", "gen/s.h", "gen/hc.h", "gen/hs.h"}},
      {folder / "gen", {"--format=q15", "1024", "./c.h", "other-s.h", "hc.h", "hs.h"}},
      {folder / "gen" / "sub", {"--format=q15", "1024", "../sub/../c.h", "s.h", "hc.h", "hs.h"}},
      {folder / "gen" / "sub", {"--format=q15", "1024", "../c.h", "s2.h", "hc2.h", "hs2.h"}},
  };
  std::optional<std::string> first;
  for (const auto& [where, arguments] : runs) {
    SCOPED_TRACE(arguments[2]);
    ASSERT_EQ(run_with_arguments(kBintab, arguments, where).status, 0);
    const std::string bytes = read_file(folder / "gen" / "c.h");
    // The first run gives the reference, and comparing it with itself is harmless. The later runs
    // have to reproduce it.
    if (!first) first = bytes;
    EXPECT_EQ(bytes, *first);
  }
  EXPECT_TRUE(starts_with(*first, "/* c.h: 256 values written by BINTAB (" OPHRYX_PACKAGE " " OPHRYX_VERSION ") */\n"));
}

// An empty table, whole: what made it, the guard, the length 0, and one 0
// standing in for the entries that C cannot declare none of.
TEST(TableFormats, AnEmptyTableIsAnArrayOfLengthZero) {
  TempFolder folder;
  ASSERT_EQ(run_with_arguments(kMonosig, {"--format=c", "empty.h", "0", "0"}, folder.path()).status, 0);
  // The whole file is compared, so a change to the layout of the headers or to their guard shows
  // up here. The lines end in "\n" alone, where those of the text form end in "\r\n".
  EXPECT_EQ(read_file(folder / "empty.h"),
            "/* empty.h: 0 values written by MONOSIG (" OPHRYX_PACKAGE " " OPHRYX_VERSION ") */\n"
            "/* s(i), no i; s(i) = 0 */\n"
            "#ifndef OPHRYX_TABLE_empty_h_57ede25e1d7cee4a\n#define OPHRYX_TABLE_empty_h_57ede25e1d7cee4a\n\n"
            "#define empty_h_length 0\nstatic const double empty_h[1] = {0};\n\n#endif\n");
}

// A name refused at a terminal and typed again leaves no trace: the table
// is the one that the same replies as arguments make.
TEST(TableFormats, ATableTellsNoNameThatWasRefused) {
  SKIP_WITHOUT_TERMINAL();
  TempFolder folder;
  RunOptions options;
  options.arguments = {"--format=c"};
  // A new folder has no subfolder "none", so the first name cannot be used and the same prompt
  // comes again. The later replies follow the accepted name.
  const ProgramRun run = converse_at_terminal(kMonosig,
                                              {{"Enter the output filename -------------> ", "none/sig.h\n"},
                                               {"Enter the output filename -------------> ", "sig.h\n"},
                                               {"Enter the number of points (max 4096) -> ", "0\n"},
                                               {"Enter the number of waveforms to add --> ", "0\n"}},
                                              folder.path(), options);
  EXPECT_EQ(run.status, 0);
  // A refused name kept anywhere, in the first line, the guard or the description, would make
  // these bytes differ from those of a run that never saw it.
  EXPECT_EQ(read_file(folder / "sig.h"), tables_of(kMonosig, {"--format=c", "sig.h", "0", "0"}).at("sig.h"));
}

// --- NumPy -------------------------------------------------------------------

#ifndef NUMPY_PYTHON
#define NUMPY_PYTHON ""
#endif

// Exit status 77 tells a Python without NumPy, which skips the test, from a load that fails, which
// must count as a failure. Printing the raw bytes in hexadecimal compares the values exactly, with
// no decimal conversion between.
constexpr const char* kLoadScript =
    "import sys\n"
    "try:\n"
    "    import numpy\n"
    "except ImportError:\n"
    "    sys.exit(77)\n"
    "for name in sys.argv[1:]:\n"
    "    a = numpy.load(name)\n"
    "    print(name, a.dtype.str, a.shape, a.flags.c_contiguous, a.tobytes().hex())\n";

// Gives the bytes in the order of the '<f8' type, the lowest first, by shifting the value, so the
// host's byte order does not matter. For example, 1.0 is the word 3ff0000000000000 and gives
// "000000000000f03f".
std::string little_endian_hex(const std::vector<double>& values) {
  std::string hex;
  constexpr char kDigits[] = "0123456789abcdef";
  for (const double value : values) {
    const auto word = std::bit_cast<std::uint64_t>(value);
    for (int i = 0; i < 8; ++i) {
      const auto byte = static_cast<unsigned>(word >> (8 * i)) & 0xFF;
      hex += kDigits[byte >> 4];
      hex += kDigits[byte & 0xF];
    }
  }
  return hex;
}

TEST(TableFormats, NumpyLoadsExactlyTheTablesDoubles) {
  const std::string python = NUMPY_PYTHON;
  if (python.empty()) GTEST_SKIP() << "no python3 found at configure time (none is sought for a cross build)";
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {kQuadtab, {"128", "c", "s", "hc", "hs"}},
      {kMonosig, {"sig", "16", "1", "s", "1", "4"}},
      {kMonosig, {"empty", "0", "0"}},
      {kDuosig, {"e", "o", "33", "2", "s", "0.5", "3", "c", "0.25", "5"}},
  };
  for (const auto& [program, replies] : runs) {
    SCOPED_TRACE(program_name(program) + " " + replies.front());
    const ExactTables exact = exact_tables(program, replies);
    TempFolder folder;
    ASSERT_EQ(run_with_arguments(program, with_format("npy", replies), folder.path()).status, 0);
    std::vector<std::string> arguments = {"-c", kLoadScript};
    std::string expected;
    // The names are passed and the expected lines built in one loop, so both have the map's order.
    // With -c the script's own arguments start at sys.argv[1], right after the script text.
    for (const auto& [name, values] : exact.values) {
      arguments.push_back(name);
      expected += name + " <f8 (" + std::to_string(values.size()) + ",) True " + little_endian_hex(values) + "\n";
    }
    const ProgramRun load = run_with_arguments(python, arguments, folder.path());
    // Without NumPy the first run ends the whole test, as the others could do no better.
    if (load.status == 77) GTEST_SKIP() << python << " has no NumPy";
    EXPECT_EQ(load.status, 0) << load.errors;
    EXPECT_EQ(load.output, expected);
  }
}

// --- Values a format cannot hold ---------------------------------------------

struct Refusal {
  std::string title;
  std::string program;
  std::string format;
  // Without the --format option, which is passed either in front of the arguments or alone beside
  // the piped replies.
  std::vector<std::string> replies;
  std::string errors;
};

// Each as arguments and piped, over no file and over old files: status 1,
// the message, and every name as it was, with nothing beside it.
TEST(TableFormats, AValueOutsideTheFormatEndsTheRunLeavingEveryNameAsItWas) {
  // The message names the first value that does not fit: 2*sin(2*pi*i/16) is 0, 0.77, then 1.41 at
  // entry 2. In the DUOSIG case that is sample 1, entry 0 of o, which comes before sample 2 with
  // its value of 2 in e. The amplitude 1.0000001 is told as the float it is read to. Each 3.4e38
  // fits in a float, and only the sum of the two pulses does not.
  const std::vector<Refusal> refusals = {
      {"an amplitude-2 sine in Q15", kMonosig, "q15", {"sig", "16", "1", "s", "2", "1"},
       "MONOSIG: cannot write sig as q15: entry 2, 1.4142135623731682e+00, lies outside [-1, +1]\r\n"},
      {"a pulse just above +1 in Q31", kMonosig, "q31", {"sig", "4", "1", "p", "1.0000001", "3", "1"},
       "MONOSIG: cannot write sig as q31: entry 3, 1.0000001192092896e+00, lies outside [-1, +1]\r\n"},
      {"a pulse just below -1 in Q15", kMonosig, "q15", {"sig", "4", "1", "p", "-1.0000001", "1", "2"},
       "MONOSIG: cannot write sig as q15: entry 1, -1.0000001192092896e+00, lies outside [-1, +1]\r\n"},
      {"an odd sample of amplitude 2 in Q15", kDuosig, "q15", {"e", "o", "8", "1", "s", "2", "1"},
       "DUOSIG: cannot write o as q15: entry 0, 1.4142135623731682e+00, lies outside [-1, +1]\r\n"},
      {"beyond the largest float", kMonosig, "c-float",
       {"sig", "4", "2", "p", "3.4e38", "2", "1", "p", "3.4e38", "2", "1"},
       "MONOSIG: cannot write sig as c-float: entry 2, 6.7999999042887285e+38, lies beyond the largest float\r\n"},
  };
  for (const Refusal& refusal : refusals) {
    for (const bool piped : {false, true}) {
      for (const bool old_files : {false, true}) {
        SCOPED_TRACE(refusal.title + (piped ? ", piped" : ", as arguments") + (old_files ? ", over old files" : ""));
        TempFolder folder;
        if (old_files) {
          // All three names are written whichever program runs, so the ones it does not use are
          // checked for being left alone too.
          for (const char* name : {"sig", "e", "o"}) write_file(folder / name, std::string("old ") + name + "\r\n");
        }
        const Files before = files_of(folder);
        const ProgramRun run = piped ? run_piped(refusal.program, refusal.format, refusal.replies, folder.path())
                                     : run_with_arguments(refusal.program, with_format(refusal.format, refusal.replies),
                                                          folder.path());
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, refusal.errors);
        // Comparing the whole folder also shows a lock or a half-written file left behind.
        EXPECT_EQ(files_of(folder), before);
      }
    }
  }
}

// --- --check -----------------------------------------------------------------

// The initializer of entry `index` of a C array replaced with `text`.
std::string with_c_entry(std::string bytes, std::size_t index, const std::string& text) {
  // Starts just after the opening line and steps over one line for each entry before `index`. The
  // text replaced lies between the four blanks and the comma. The array must have that many
  // entries, as the position found would otherwise mean nothing.
  std::size_t at = bytes.find("= {\n") + 4;
  for (std::size_t i = 0; i < index; ++i) at = bytes.find('\n', at) + 1;
  const std::size_t end = bytes.find(",\n", at);
  return bytes.replace(at + 4, end - at - 4, text);
}

// The double of entry `index` of a NumPy file replaced with `value`.
std::string with_npy_entry(std::string bytes, std::size_t index, double value) {
  // The same position as npy_doubles computes: 10 bytes in front of the header, then the header
  // with its length in bytes 8 and 9, low byte first.
  const std::size_t data = 10 + (static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8);
  const auto word = std::bit_cast<std::uint64_t>(value);
  // The low byte goes first, as in the file's '<f8' type, on a host of any byte order.
  for (std::size_t i = 0; i < 8; ++i) bytes[data + 8 * index + i] = static_cast<char>(word >> (8 * i));
  return bytes;
}

TEST(TableFormats, CheckComparesEachFileWithItsFormat) {
  {
    SCOPED_TRACE("four matching files, told in the order of the text form's check");
    TempFolder folder;
    const std::vector<std::string> replies = {"--format=c-float", "128", "c", "s", "hc", "hs"};
    ASSERT_EQ(run_with_arguments(kQuadtab, replies, folder.path()).status, 0);
    const Files before = files_of(folder);
    std::vector<std::string> check = replies;
    check.insert(check.begin(), "--check");
    const ProgramRun run = run_with_arguments(kQuadtab, check, folder.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "");
    // The tables are told in the order c, s, hs, hc, while the names are given as c, s, hc, hs.
    EXPECT_EQ(run.output,
              "\"c\" matches: 48 entries\r\n\"s\" matches: 48 entries\r\n"
              "\"hs\" matches: 32 entries\r\n\"hc\" matches: 32 entries\r\n");
    // A check only reads: no table is rewritten and nothing is left beside them.
    EXPECT_EQ(files_of(folder), before);
  }
  struct Changed {
    std::string title;
    std::string format;
    std::function<std::string(const std::string&)> change;  // none: the file is removed
    // Options beyond --check and --format, here a tolerance or none.
    std::vector<std::string> options;
    int status;
    // Without the line end, which the comparison adds.
    std::string output;
  };
  // MONOSIG's 16 samples of 1*sin(2*pi*4*i/16): 0, +1, 0, -1, four times
  // (the zeros 1e-13 and so off in c and npy).
  const std::string kVersion = "(" OPHRYX_PACKAGE " " OPHRYX_VERSION ")";
  // The strings are captured by value because the function returned is called long after this one
  // has ended. A text that is not found is a failure of the test itself, since the file would then
  // be checked unchanged.
  const auto replaced = [](std::string from, std::string to) {
    return [from, to](const std::string& bytes) {
      std::string changed = bytes;
      const std::size_t at = changed.find(from);
      EXPECT_NE(at, std::string::npos) << from;
      return at == std::string::npos ? changed : changed.replace(at, from.size(), to);
    };
  };
  // Drops this many bytes from the end of the file.
  const auto cut = [](std::size_t from_end) {
    return [from_end](const std::string& bytes) { return bytes.substr(0, bytes.size() - from_end); };
  };
  const auto entry = [](std::size_t index, std::string text) {
    return [index, text](const std::string& bytes) { return with_c_entry(bytes, index, text); };
  };
  // One unit of Q15 against the largest magnitude, the 32768 of the -1.0 entries, is 3.05e-05,
  // told as 3.1e-05.
  const std::string q15_one_off = "\"sig\" differs from entry 1: 32766 on file, 32767 right; 1 entry differs, by at "
                                  "most 1 unit in the last place, 3.1e-05 of the table's largest magnitude";
  // Without a tolerance any differing byte gives status 1. With one, even 0, entries within it and
  // a differing first line pass, but a wrong description or guard, a missing or surplus entry, or
  // an entry that is not a number of the type still fails. The tolerance suggested is rounded up
  // so that it really suffices: two units of Q15 are 6.104e-05, told as 6.1e-05 but suggested as
  // 6.2e-05.
  const std::vector<Changed> changes = {
      {"q15, an entry", "q15", entry(1, "32766"), {}, 1, q15_one_off + ", within --tolerance=3.1e-05"},
      {"q15, an entry within the tolerance its report tells", "q15", entry(1, "32766"), {"--tolerance=3.1e-05"}, 0,
       "\"sig\" is within 3.1e-05 from entry 1: 32766 on file, 32767 right; 1 entry differs, by at most 1 unit in "
       "the last place, 3.1e-05 of the table's largest magnitude"},
      {"q15, an entry beyond the tolerance", "q15", entry(1, "32766"), {"--tolerance=3e-05"}, 1,
       q15_one_off + ", within --tolerance=3.1e-05"},
      {"q15, the first entry and the last", "q15",
       [&](const std::string& bytes) { return with_c_entry(with_c_entry(bytes, 0, "-2"), 15, "-32767"); }, {}, 1,
       "\"sig\" differs from entry 0: -2 on file, 0 right; 2 entries differ, by at most 2 units in the last place, "
       "6.1e-05 of the table's largest magnitude, within --tolerance=6.2e-05"},
      {"q15, the last byte of the last entry", "q15", entry(15, "-32767"), {}, 1,
       "\"sig\" differs from entry 15: -32767 on file, -32768 right; 1 entry differs, by at most 1 unit in the last "
       "place, 3.1e-05 of the table's largest magnitude, within --tolerance=3.1e-05"},
      {"q15, a malformed entry, under any tolerance", "q15", entry(2, "0x0"), {"--tolerance=1"}, 1,
       "\"sig\" differs from entry 2: 0x0 on file, 0 right; 1 entry differs, 1 of them not a number"},
      {"q15, an entry beyond the type", "q15", entry(1, "32768"), {"--tolerance=1"}, 1,
       "\"sig\" differs from entry 1: 32768 on file, 32767 right; 1 entry differs, 1 of them not a number"},
      {"q15, another version", "q15", replaced(kVersion, "(" OPHRYX_PACKAGE " 0.9.0)"), {}, 1,
       "\"sig\" differs in its first line only (made by 0.9.0): every entry the run's"},
      {"q15, another version under no tolerance at all", "q15", replaced(kVersion, "(" OPHRYX_PACKAGE " 0.9.0)"),
       {"--tolerance=0"}, 0, "\"sig\" is within 0 in its first line only (made by 0.9.0): every entry the run's"},
      {"q15, another name and the replies that made it", "q15",
       replaced(kVersion + " */", kVersion + ", replies \"gen/sig\" \"16\" \"1\" \"s\" \"1\" \"4\" */"), {}, 1,
       "\"sig\" differs in its first line only (made by " OPHRYX_VERSION "): every entry the run's"},
      {"q15, a first line of no version", "q15", replaced(kVersion, "(by hand)"), {}, 1,
       "\"sig\" differs in its first line only: every entry the run's"},
      {"q15, an entry and the first line", "q15",
       [&](const std::string& bytes) { return replaced(kVersion, "(" OPHRYX_PACKAGE " 0.9.0)")(with_c_entry(bytes, 1, "32766")); },
       {}, 1, q15_one_off + ", within --tolerance=3.1e-05; and its first line (made by 0.9.0)"},
      {"q15, another description", "q15", replaced("entry round-half-even", "entry rounded"), {"--tolerance=1"}, 1,
       "\"sig\" differs before its first entry"},
      {"q15, a guard of other entries", "q15", replaced("OPHRYX_TABLE_sig_", "OPHRYX_TABLE_sig_0"), {}, 1,
       "\"sig\" differs before its first entry"},
      {"q15, cut inside an entry", "q15", [](const std::string& bytes) { return bytes.substr(0, bytes.find("32767,") + 3); },
       {}, 1, "\"sig\" differs from entry 1: the file ends inside it, 327 on file, 32767 right"},
      {"q15, cut where an entry starts", "q15", [](const std::string& bytes) { return bytes.substr(0, bytes.find("    32767,")); },
       {}, 1, "\"sig\" differs from entry 1: the file ends there, 32767 right"},
      {"q15, an entry more", "q15", replaced("-32768,\n};", "-32768,\n    0,\n};"), {"--tolerance=1"}, 1,
       "\"sig\" differs after its 16 entries"},
      {"q15, no line end after the last line", "q15", cut(1), {"--tolerance=1"}, 1, "\"sig\" differs after its 16 entries"},
      {"q15, more after the last line", "q15", [](const std::string& bytes) { return bytes + "\n"; }, {}, 1,
       "\"sig\" differs after its 16 entries"},
      {"q15, an empty file", "q15", [](const std::string&) { return std::string(); }, {}, 1,
       "\"sig\" differs: the file is empty"},
      {"q31, an entry", "q31", entry(3, "-2147483647"), {}, 1,
       "\"sig\" differs from entry 3: -2147483647 on file, (-2147483647 - 1) right; 1 entry differs, by at most 1 unit "
       "in the last place, 4.7e-10 of the table's largest magnitude, within --tolerance=4.7e-10"},
      {"c, an entry", "c", entry(5, "1.0000000000000002e+00"), {}, 1,
       "\"sig\" differs from entry 5: 1.0000000000000002e+00 on file, 1.0000000000000000e+00 right; 1 entry differs, by "
       "at most 1 unit in the last place, 2.2e-16 of the table's largest magnitude, within --tolerance=2.3e-16"},
      {"c, an entry of more digits", "c", entry(5, "1.00000000000000000e+00"), {}, 1,
       "\"sig\" differs from entry 5: 1.00000000000000000e+00 on file, 1.0000000000000000e+00 right; 1 entry differs, "
       "every value the run's"},
      {"c, an entry of more digits under no tolerance at all", "c", entry(5, "1.00000000000000000e+00"),
       {"--tolerance=0"}, 0,
       "\"sig\" is within 0 from entry 5: 1.00000000000000000e+00 on file, 1.0000000000000000e+00 right; 1 entry "
       "differs, every value the run's"},
      {"c-float, an entry", "c-float", entry(1, "9.99999940e-01f"), {}, 1,
       "\"sig\" differs from entry 1: 9.99999940e-01f on file, 1.00000000e+00f right; 1 entry differs, by at most 1 "
       "unit in the last place, 6.0e-08 of the table's largest magnitude, within --tolerance=6.0e-08"},
      {"c-float, an entry without its suffix", "c-float", entry(1, "1.00000000e+00"), {"--tolerance=1"}, 1,
       "\"sig\" differs from entry 1: 1.00000000e+00 on file, 1.00000000e+00f right; 1 entry differs, 1 of them not a "
       "number"},
      {"npy, an entry", "npy", [](const std::string& bytes) { return with_npy_entry(bytes, 7, 0.5); }, {}, 1,
       "\"sig\" differs from entry 7: 5.0000000000000000e-01 on file, -1.0000000000000000e+00 right; 1 entry differs, "
       "by at most 9209861237972664320 units in the last place, 1.5e+00 of the table's largest magnitude, within "
       "--tolerance=1.5e+00"},
      {"npy, cut inside the last entry", "npy", cut(3), {}, 1,
       "\"sig\" differs from entry 15: the file ends inside it, a part of a double on file, -1.0000000000000000e+00 "
       "right"},
      {"npy, an entry more", "npy", [](const std::string& bytes) { return bytes + std::string(8, '\0'); }, {}, 1,
       "\"sig\" differs after its 16 entries"},
      {"c-float, removed", "c-float", nullptr, {}, 1, "\"sig\" differs: it cannot be read (No such file or directory)"},
  };
  // In the NumPy case 0.5 stands where -1.0 belongs, and the units are counted through zero: the
  // bits of 0.5 and of 1.0, taken as integers, are the steps from 0 to each, and their sum is the
  // 9209861237972664320 expected.
  const std::vector<std::string> replies = {"sig", "16", "1", "s", "1", "4"};
  for (const Changed& changed : changes) {
    SCOPED_TRACE(changed.title);
    TempFolder folder;
    ASSERT_EQ(run_with_arguments(kMonosig, with_format(changed.format, replies), folder.path()).status, 0);
    // An empty std::function compares equal to nullptr, and stands for a file taken away.
    if (changed.change == nullptr) {
      fs::remove(folder / "sig");
    } else {
      write_file(folder / "sig", changed.change(read_file(folder / "sig")));
    }
    // Taken after the change, so the test also shows that a check does not mend the file it finds
    // different.
    const Files before = files_of(folder);
    std::vector<std::string> check = with_format(changed.format, replies);
    check.insert(check.begin(), "--check");
    // The options go right after --check, in front of --format and the replies.
    check.insert(check.begin() + 1, changed.options.begin(), changed.options.end());
    const ProgramRun run = run_with_arguments(kMonosig, check, folder.path());
    EXPECT_EQ(run.status, changed.status);
    // A difference is the result of a check and not an error of the run, so it is told on the
    // output even when the status is 1.
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.output, changed.output + "\r\n");
    EXPECT_EQ(files_of(folder), before);
  }
}

// A table of one sign: the largest magnitude is that of its most negative
// entry.
TEST(TableFormats, CheckMeasuresAgainstTheLargestMagnitudeOfEitherSign) {
  TempFolder folder;
  // A cosine of amplitude -0.5 at bin 0 is -0.5 at all four points, so each entry is -16384 and
  // the table has no positive value to measure against.
  const std::vector<std::string> replies = {"--format=q15", "sig", "4", "1", "c", "-0.5", "0"};
  ASSERT_EQ(run_with_arguments(kMonosig, replies, folder.path()).status, 0);
  // One unit against 16384 is 6.104e-05, twice what it is in a table that reaches -32768. It is
  // told as 6.1e-05, and the suggestion is rounded up to 6.2e-05.
  write_file(folder / "sig", with_c_entry(read_file(folder / "sig"), 3, "-16383"));
  std::vector<std::string> check = replies;
  check.insert(check.begin(), "--check");
  const ProgramRun run = run_with_arguments(kMonosig, check, folder.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.output,
            "\"sig\" differs from entry 3: -16383 on file, -16384 right; 1 entry differs, by at most 1 unit in the last "
            "place, 6.1e-05 of the table's largest magnitude, within --tolerance=6.2e-05\r\n");
}

// --- Piped replies, and an early end -----------------------------------------

const std::vector<std::string> kQuadtabReplies = {"128", "c", "s", "hc", "hs"};
// The message when the last of kQuadtabReplies is missing, the same whether the replies are piped
// or given as arguments.
const std::string kHalfSineEnd = "QUADTAB: the replies ended before \"Enter the half sine coeff table filename\"\r\n";

// Old tables under the four names that QUADTAB and BINTAB ask for.
Files old_twiddle_tables(const TempFolder& folder) {
  // The text differs from name to name, so tables put under each other's names would be noticed.
  for (const char* name : {"c", "s", "hc", "hs"}) {
    write_file(folder / name, std::string("an old table ") + name + "\r\n");
  }
  return files_of(folder);
}

// Piped, each table takes its name whole when its pass ends: after a whole
// run the four names hold what the arguments write; when the replies end
// before the last name, the twiddle pass has put its pair in place and the
// second pair's names hold what they held. As arguments, that early end
// leaves every name as it was.
TEST(TableFormats, EachTableTakesItsNameWholeWhenItsPassEnds) {
  for (const std::string& format : kCodeFormats) {
    SCOPED_TRACE("--format=" + format);
    // The run with arguments gives the reference for the piped runs of this format.
    const Files whole = tables_of(kQuadtab, with_format(format, kQuadtabReplies));
    {
      SCOPED_TRACE("piped, every reply");
      TempFolder folder;
      old_twiddle_tables(folder);
      const ProgramRun run = run_piped(kQuadtab, format, kQuadtabReplies, folder.path());
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.errors, "");
      // The old files must be replaced completely, with no lock or other file remaining.
      EXPECT_EQ(files_of(folder), whole);
    }
    // Only the last name, hs, is missing. The name hc has been given by then, and yet its old
    // table must remain, because the second pass has not been completed.
    const std::vector<std::string> too_few(kQuadtabReplies.begin(), kQuadtabReplies.end() - 1);
    {
      SCOPED_TRACE("piped, too few replies");
      TempFolder folder;
      Files expected = old_twiddle_tables(folder);
      expected["c"] = whole.at("c");
      expected["s"] = whole.at("s");
      const ProgramRun run = run_piped(kQuadtab, format, too_few, folder.path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors, kHalfSineEnd);
      EXPECT_EQ(files_of(folder), expected);
    }
    {
      SCOPED_TRACE("as arguments, too few replies");
      TempFolder folder;
      const Files before = old_twiddle_tables(folder);
      // Given as arguments, the same replies change nothing, not even the first pair. The end of
      // the replies is found before any table takes its name.
      const ProgramRun run = run_with_arguments(kQuadtab, with_format(format, too_few), folder.path());
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors, kHalfSineEnd);
      EXPECT_EQ(files_of(folder), before);
    }
  }
}

// Piped, stopped half way through the second pass: its console is a pipe
// that is not read, which the progress lines of BINTAB 4096 fill only then
// (56 KB to the end of the first, 55 KB more in the second). The twiddle pair has taken its names whole; the
// second pair's names hold what they held.
TEST(TableFormats, AStopInTheSecondPassLeavesItsNamesAsTheyWere) {
  SKIP_ON_WINDOWS("no signals");
#ifndef _WIN32
  const std::vector<std::string> replies = {"4096", "c", "s", "hc", "hs"};
  for (const std::string& format : {std::string("c"), std::string("npy")}) {
    SCOPED_TRACE("--format=" + format);
    const Files whole = tables_of(kBintab, with_format(format, replies));
    TempFolder folder;
    Files expected = old_twiddle_tables(folder);
    expected["c"] = whole.at("c");
    expected["s"] = whole.at("s");
    // The program's console is a pipe whose reading end is held and not read, so once the pipe is
    // full the program blocks on its next progress line.
    RunOptions options(Console::held_pipe);
    options.arguments = {"--format=" + format};
    RunningProgram running(kBintab, "4096\nc\ns\nhc\nhs\n", folder.path(), options);
    // The folder may be looked at only when the first pair is in place and the run has come to a
    // halt on its full pipe. Sooner, c and s could still hold the old tables.
    wait_until_still(folder / "s");
    Files held = files_of(folder);
    for (const char* lock : {".c.lock", ".s.lock", ".hc.lock", ".hs.lock"}) {  // the run's claims
      // A lock must be there for each of the four names while the run goes on, and erase returning
      // 1 shows it. Taking them out of the snapshot leaves just the tables to compare.
      EXPECT_EQ(held.erase(lock), 1u) << lock;
    }
    EXPECT_EQ(held, expected);
    running.send_signal(SIGTERM);
    const ProgramRun run = running.finish();
    // The program reports the stop and still ends by the signal itself, so whoever started it can
    // see what ended it.
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(run.errors,
              "BINTAB: stopped by SIGTERM; every name not yet given its table is as it was before the run\r\n");
    // Compared without taking anything out: the stopped run has removed its locks.
    EXPECT_EQ(files_of(folder), expected);
  }
#endif
}

// The option's own lines of the help name the format as NAME, whatever the
// program is called.
TEST(TableFormats, HelpShowsTheOption) {
  TempFolder folder;
  const ProgramRun help = run_with_arguments(kBinrtab, {"--help"}, folder.path());
  // The leading line end makes sure that the option starts a line of its own, and is not just
  // mentioned somewhere in the text.
  EXPECT_NE(help.output.find("\r\n  --format=NAME\r\n             write each table as NAME: text (the default"),
            std::string::npos)
      << help.output;
}

}  // namespace
}  // namespace ophryx::testing

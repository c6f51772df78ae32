// What --check says of a table file that older generators, editors and
// version control make, and --tolerance: one line per file that names the
// kind of difference, and the exit status.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

// Makes BINTAB's four right tables for 1024 points once, then, case by case, overwrites the cosine
// or sine table with altered text, runs the same replies under --check, and compares console, exit
// status and file bytes exactly. The helpers build the altered texts: a right table is split into
// fields, the fields are reprinted or edited, and they are joined again with the line end a case
// wants. Each edit works on a copy, so the right fields serve every case. A second test covers
// tolerances that end the run with status 2.
const std::string kBintab = BINTAB_PATH;

// The standard input is empty, so the replies can come from the arguments alone.
ProgramRun run_with_arguments(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  RunOptions options;
  options.arguments = arguments;
  return run_program(kBintab, "", folder, options);
}

// The 22-column fields of a table's lines.
std::vector<std::string> fields_of(const std::string& table) {
  std::vector<std::string> fields;
  // A line is 22 columns plus CR LF, 24 bytes, so 256 lines are 6144 bytes and the last field
  // starts at 6120. The condition drops an incomplete tail, and the fixed step suits only text
  // with CR LF ends.
  for (std::size_t at = 0; at + 24 <= table.size(); at += 24) fields.push_back(table.substr(at, 22));
  return fields;
}

// The end follows the last field too; cases that want it missing cut it off with without_last.
std::string joined(const std::vector<std::string>& fields, const std::string& end) {
  std::string text;
  for (const std::string& field : fields) text += field + end;
  return text;
}

double value_of(const std::string& field) {
  double value = 0;
  // from_chars accepts no leading blanks, so the padding is skipped first. The field must hold
  // something other than blanks.
  const std::size_t start = field.find_first_not_of(' ');
  std::from_chars(field.data() + start, field.data() + field.size(), value);
  return value;
}

// Each field printed again with the C format `format`.
std::vector<std::string> printed(const std::vector<std::string>& fields, const char* format) {
  std::vector<std::string> out;
  for (const std::string& field : fields) {
    char text[64];
    std::snprintf(text, sizeof text, format, value_of(field));
    out.push_back(text);
  }
  return out;
}

// The run's doubles themselves, as a C table of the same replies holds them
// (17 digits), each printed as numpy.savetxt does by default (%.18e, LF).
std::string doubles_with_more_digits(const std::vector<std::string>& replies, const std::string& table) {
  // A folder of its own keeps the C tables away from the files that the caller checks.
  TempFolder folder;
  std::vector<std::string> arguments = {"--format=c"};
  arguments.insert(arguments.end(), replies.begin(), replies.end());
  // EXPECT rather than ASSERT, because ASSERT returns without a value and this function returns a
  // string.
  EXPECT_EQ(run_with_arguments(arguments, folder.path()).status, 0);
  std::string text;
  std::istringstream lines(read_file(folder / table));
  for (std::string line; std::getline(lines, line);) {
    // The value lines are those indented by four blanks; all other lines of the C source are
    // passed over.
    if (!line.starts_with("    ")) continue;
    char printed[64];
    // strtod skips the indent and stops at the first character after the number. Since 17 digits
    // identify a double exactly, the 19 printed here still read back as the same double.
    std::snprintf(printed, sizeof printed, "%.18e\n", std::strtod(line.c_str(), nullptr));
    text += printed;
  }
  return text;
}

// The last digit of the mantissa one up (9 one down): the value moves by
// one in the last digit written.
void change_last_digit(std::string& field) {
  // The digit just before the exponent; the field must contain an 'e'. Turning 9 into 8 avoids a
  // carry into the digits before it.
  char& digit = field[field.find('e') - 1];
  digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
}

// A NumPy script's table: savetxt with "%.14e", LF ends, and three values
// that its double-precision cosines round the other way.
std::string numpy_style(const std::vector<std::string>& fields) {
  std::vector<std::string> lines = printed(fields, "%.14e");
  for (const std::size_t line : {4, 100, 200}) change_last_digit(lines[line - 1]);
  return joined(lines, "\n");
}

// The fields with field `index` (from 0) changed by `change`.
std::vector<std::string> with_changed(std::vector<std::string> fields, std::size_t index,
                                      const std::function<void(std::string&)>& change) {
  // The fields were taken by value, so the caller's stay as they were and calls can be nested to
  // change several lines.
  change(fields[index]);
  return fields;
}

std::vector<std::string> negated(std::vector<std::string> fields) {
  // Column 0 holds the sign, a blank for a positive value, so the width stays 22.
  for (std::string& field : fields) field[0] = field[0] == '-' ? ' ' : '-';
  return fields;
}

// `bytes` must not exceed the text's size, or the subtraction wraps round and nothing is cut.
std::string without_last(const std::string& text, std::size_t bytes) { return text.substr(0, text.size() - bytes); }

// The report quotes the first differing line but gives the largest distance of all three. One step
// of 1e-15 is about 18 doubles for a magnitude from 0.25 to 0.5, where neighbours lie 2^-54 apart,
// and about 9 from 0.5 to 1. The largest magnitude is 1, so the relative difference is 1.0e-15.
const std::string kNumpyValues =
    "\"ct\" differs (values) from line 4: \"9.99322384588351e-01\" on file, \" 9.99322384588350e-001\" right; "
    "3 lines differ, by at most 18 units in the last place, 1.0e-15 of the table's largest magnitude, within "
    "--tolerance=1.0e-15; and LF for CR LF on 256 lines";
// The tolerance is expected back as it was typed, "1e-14" or "1.0e-15", so it is passed as text
// and not as a number.
std::string numpy_within(const std::string& tolerance) {
  return "\"ct\" is within " + tolerance +
         " (values) from line 4: \"9.99322384588351e-01\" on file, \" 9.99322384588350e-001\" "
         "right; 3 lines differ, by at most 18 units in the last place, 1.0e-15 of the table's largest magnitude; and "
         "LF for CR LF on 256 lines";
}

// The cosine and sine tables of 1024 points made right, then one of them
// rewritten as a case has it and checked with the others.
TEST(CheckReports, NameTheKindOfDifferenceAndTolerateSmallOnes) {
  TempFolder folder;
  // Every case starts from these tables, so the test ends here if they cannot be made.
  ASSERT_EQ(run_with_arguments({"1024", "ct", "st", "hc", "hs"}, folder.path()).status, 0);
  const std::string cosines = read_file(folder / "ct"), sines = read_file(folder / "st");
  const std::vector<std::string> cos = fields_of(cosines);
  // The cosine table is again the first name among the replies. Its values are the run's doubles
  // before rounding to 15 digits, which is why the cases expect "text only" and a pass even under
  // a tolerance of 0.
  const std::string more_digits = doubles_with_more_digits({"1024", "cx.h", "sx.h", "hx.h", "hsx.h"}, "cx.h");
  // The report quotes a line without its end, so the text is cut before the LF.
  const std::string first_of_more_digits = more_digits.substr(0, more_digits.find('\n'));  // 1.000000000000000000e+00
  // Makes a change that replaces a whole field. The inner function keeps only the pointer, which
  // suffices for string literals; each text given is padded to 22 columns.
  const auto put = [](const char* text) { return [text](std::string& field) { field = text; }; };
  // `file` is the complete new content of `table`, and `report` is the line expected for that
  // table alone; the loop supplies the lines of the other three. A status of 0 goes with "is
  // within", 1 with "differs".
  struct Case {
    std::string title;
    std::string table;  // "ct" or "st"
    std::string file;
    std::vector<std::string> options;
    int status;
    std::string report;
  };
  // In the factor -1 case, doubles are counted through zero: 1.0 has the bit pattern
  // 4607182418800017408, and twice that is the 9214364837600034816 between -1.0 and 1.0. In the
  // last case 23 bytes are one LF-ended line, 22 columns and the LF; a missing line fails under
  // any tolerance given there, and the line ends then go unmentioned.
  const Case cases[] = {
      {"LF ends", "ct", joined(cos, "\n"), {}, 1, "\"ct\" differs (line ends): LF for CR LF on 256 lines"},
      {"LF ends under any tolerance", "ct", joined(cos, "\n"), {"--tolerance=0"}, 0,
       "\"ct\" is within 0 (line ends): LF for CR LF on 256 lines"},
      {"CR CR LF ends", "ct", joined(cos, "\r\r\n"), {}, 1,
       "\"ct\" differs (line ends): CR CR LF for CR LF on 256 lines"},
      {"no CR LF after the last line", "ct", without_last(cosines, 2), {}, 1,
       "\"ct\" differs (line ends): no CR LF after the last line"},
      {"no LF after the last line", "ct", without_last(cosines, 1), {}, 1,
       "\"ct\" differs (line ends): CR without LF after the last line"},
      {"LF ends and none after the last line", "ct", without_last(joined(cos, "\n"), 1), {}, 1,
       "\"ct\" differs (line ends): LF for CR LF on 255 lines, no CR LF after the last line"},
      {"two-digit exponents", "ct", joined(printed(cos, "%22.14e"), "\r\n"), {}, 1,
       "\"ct\" differs (text only) from line 1: \"  1.00000000000000e+00\" on file, \" 1.00000000000000e+000\" "
       "right; 256 lines differ, every value the run's"},
      {"the sign of a zero", "st", "-" + sines.substr(1), {}, 1,
       "\"st\" differs (text only) from line 1: \"-0.00000000000000e+000\" on file, \" 0.00000000000000e+000\" "
       "right; 1 line differs, every value the run's"},
      {"nan and -inf lines", "ct",
       joined(with_changed(with_changed(cos, 4, put("                   nan")), 8, put("                  -inf")),
              "\r\n"),
       {}, 1,
       "\"ct\" differs (not a number) from line 5: \"                   nan\" on file, \" 9.98795456205172e-001\" "
       "right; 2 lines differ"},
      {"the run's doubles with more digits", "ct", more_digits, {}, 1,
       "\"ct\" differs (text only) from line 1: \"" + first_of_more_digits + "\" on file, \" 1.00000000000000e+000\" "
       "right; 256 lines differ, every value the run's; and LF for CR LF on 256 lines"},
      {"the run's doubles with more digits under no tolerance at all", "ct", more_digits, {"--tolerance=0"}, 0,
       "\"ct\" is within 0 (text only) from line 1: \"" + first_of_more_digits + "\" on file, \" 1.00000000000000e+000\" "
       "right; 256 lines differ, every value the run's; and LF for CR LF on 256 lines"},
      {"a NumPy table", "ct", numpy_style(cos), {}, 1, kNumpyValues},
      {"a NumPy table within the tolerance", "ct", numpy_style(cos), {"--tolerance=1e-14"}, 0, numpy_within("1e-14")},
      {"a NumPy table within the tolerance that its report tells", "ct", numpy_style(cos), {"--tolerance=1.0e-15"}, 0,
       numpy_within("1.0e-15")},
      {"a NumPy table beyond the tolerance", "ct", numpy_style(cos), {"--tolerance=1e-16"}, 1, kNumpyValues},
      {"off by a factor of -1", "ct", joined(negated(cos), "\r\n"), {"--tolerance=1e-14"}, 1,
       "\"ct\" differs (values) from line 1: \"-1.00000000000000e+000\" on file, \" 1.00000000000000e+000\" right; "
       "256 lines differ, by at most 9214364837600034816 units in the last place, 2.0e+00 of the table's largest "
       "magnitude, within --tolerance=2.0e+00"},
      {"a changed digit", "ct", joined(with_changed(cos, 2, change_last_digit), "\r\n"), {}, 1,
       "\"ct\" differs (values) from line 3: \" 9.99698818696205e-001\" on file, \" 9.99698818696204e-001\" right; "
       "1 line differs, by at most 9 units in the last place, 1.0e-15 of the table's largest magnitude, within "
       "--tolerance=1.0e-15"},
      {"a line short under a tolerance", "ct", without_last(joined(cos, "\n"), 23), {"--tolerance=1"}, 1,
       "\"ct\" differs (shorter) from line 256: the file ends there, \"" + cos[255] + "\" right; 1 line differs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    // Both tables are written in every case, so nothing of the case before remains; "hc" and "hs"
    // stay as first made.
    write_file(folder / "ct", c.table == "ct" ? c.file : cosines);
    write_file(folder / "st", c.table == "st" ? c.file : sines);
    std::vector<std::string> arguments = {"--check"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"1024", "ct", "st", "hc", "hs"});
    const ProgramRun run = run_with_arguments(arguments, folder.path());
    const std::string st = c.table == "st" ? c.report : "\"st\" matches: 256 lines";
    const std::string ct = c.table == "ct" ? c.report : "\"ct\" matches: 256 lines";
    // The reports come in the order st, ct, hs, hc, not in that of the replies, which is ct, st,
    // hc, hs.
    EXPECT_EQ(run.output, st + "\r\n" + ct + "\r\n\"hs\" matches: 256 lines\r\n\"hc\" matches: 256 lines\r\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, c.status);
    // The check must leave even a differing file byte for byte as it found it.
    EXPECT_EQ(read_file(folder / "ct"), c.table == "ct" ? c.file : cosines);
    EXPECT_EQ(read_file(folder / "st"), c.table == "st" ? c.file : sines);
  }
}

// A tolerance that is no number of 0 or more, or given without a check,
// ends the run before any file is made.
TEST(CheckReports, RefuseAToleranceThatCannotBeUsed) {
  struct Case {
    std::vector<std::string> options;
    std::string error;
  } cases[] = {
      {{"--check", "--tolerance=abc"}, "the tolerance \"abc\" is not a number of 0 or more"},
      {{"--check", "--tolerance=-1e-12"}, "the tolerance \"-1e-12\" is not a number of 0 or more"},
      {{"--check", "--tolerance=nan"}, "the tolerance \"nan\" is not a number of 0 or more"},
      {{"--check", "--tolerance="}, "the tolerance \"\" is not a number of 0 or more"},
      {{"--tolerance=1e-12"}, "--tolerance is for --check only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // A fresh folder for each case, so that any file found at the end comes from this run.
    TempFolder folder;
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"1024", "ct", "st", "hc", "hs"});
    const ProgramRun run = run_with_arguments(arguments, folder.path());
    // Status 2 marks a command line that cannot be used, apart from the 1 of a table that differs.
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "BINTAB: " + c.error + "; try \"BINTAB --help\"\r\n");
    // This matters most for the case without --check, where a run that went ahead would write its
    // four tables here.
    EXPECT_TRUE(folder.files().empty());
  }
}

}  // namespace
}  // namespace ophryx::testing

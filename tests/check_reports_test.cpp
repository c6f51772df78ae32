// What --check says of a table file that older generators, editors and
// version control make, and --tolerance: one line per file that names the
// kind of difference, and the exit status.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

const std::string kBintab = BINTAB_PATH;

ProgramRun run_with_arguments(const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  RunOptions options;
  options.arguments = arguments;
  return run_program(kBintab, "", folder, options);
}

// The 22-column fields of a table's lines.
std::vector<std::string> fields_of(const std::string& table) {
  std::vector<std::string> fields;
  for (std::size_t at = 0; at + 24 <= table.size(); at += 24) fields.push_back(table.substr(at, 22));
  return fields;
}

std::string joined(const std::vector<std::string>& fields, const std::string& end) {
  std::string text;
  for (const std::string& field : fields) text += field + end;
  return text;
}

double value_of(const std::string& field) {
  double value = 0;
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

// The last digit of the mantissa one up (9 one down): the value moves by
// one in the last digit written.
void change_last_digit(std::string& field) {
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

const std::string kNumpyValues =
    "\"ct\" differs (values) from line 4: \"9.99322384588351e-01\" on file, \" 9.99322384588350e-001\" right; "
    "3 lines differ, by at most 18 units in the last place, 1.0e-15 of the table's largest magnitude; and LF for "
    "CR LF on 256 lines";
const std::string kNumpyWithin =
    "\"ct\" is within 1e-14 (values) from line 4: \"9.99322384588351e-01\" on file, \" 9.99322384588350e-001\" "
    "right; 3 lines differ, by at most 18 units in the last place, 1.0e-15 of the table's largest magnitude; and "
    "LF for CR LF on 256 lines";

// The cosine and sine tables of 1024 points made right, then one of them
// rewritten as a case makes it and checked with the others.
TEST(CheckReports, NameTheKindOfDifferenceAndTolerateSmallOnes) {
  TempFolder folder;
  ASSERT_EQ(run_with_arguments({"1024", "ct", "st", "hc", "hs"}, folder.path()).status, 0);
  const std::string cosines = read_file(folder / "ct"), sines = read_file(folder / "st");
  const std::vector<std::string> cos_fields = fields_of(cosines), sin_fields = fields_of(sines);
  struct Case {
    std::string title;
    std::string table;  // "ct" or "st"
    std::function<std::string()> file;
    std::vector<std::string> options;
    int status;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"LF ends", "ct", [&] { return joined(cos_fields, "\n"); }, {}, 1,
       "\"ct\" differs (line ends): LF for CR LF on 256 lines"},
      {"LF ends under any tolerance", "ct", [&] { return joined(cos_fields, "\n"); }, {"--tolerance=0"}, 0,
       "\"ct\" is within 0 (line ends): LF for CR LF on 256 lines"},
      {"CR CR LF ends", "ct", [&] { return joined(cos_fields, "\r\r\n"); }, {}, 1,
       "\"ct\" differs (line ends): CR CR LF for CR LF on 256 lines"},
      {"no CR LF after the last line", "ct", [&] { return cosines.substr(0, cosines.size() - 2); }, {}, 1,
       "\"ct\" differs (line ends): no CR LF after the last line"},
      {"no LF after the last line", "ct", [&] { return cosines.substr(0, cosines.size() - 1); }, {}, 1,
       "\"ct\" differs (line ends): CR without LF after the last line"},
      {"LF ends and none after the last line", "ct",
       [&] { const std::string lf = joined(cos_fields, "\n"); return lf.substr(0, lf.size() - 1); }, {}, 1,
       "\"ct\" differs (line ends): LF for CR LF on 255 lines, no CR LF after the last line"},
      {"two-digit exponents", "ct", [&] { return joined(printed(cos_fields, "%22.14e"), "\r\n"); }, {}, 1,
       "\"ct\" differs (text only) from line 1: \"  1.00000000000000e+00\" on file, \" 1.00000000000000e+000\" "
       "right; 256 lines differ, every value the run's"},
      {"the sign of a zero", "st",
       [&] { std::string s = sines; s[0] = '-'; return s; }, {}, 1,
       "\"st\" differs (text only) from line 1: \"-0.00000000000000e+000\" on file, \" 0.00000000000000e+000\" "
       "right; 1 line differs, every value the run's"},
      {"nan and -inf lines", "ct",
       [&] {
         std::vector<std::string> f = cos_fields;
         f[4] = "                   nan";
         f[8] = "                  -inf";
         return joined(f, "\r\n");
       },
       {}, 1,
       "\"ct\" differs (not a number) from line 5: \"                   nan\" on file, \" 9.98795456205172e-001\" "
       "right; 2 lines differ"},
      {"a NumPy table", "ct", [&] { return numpy_style(cos_fields); }, {}, 1, kNumpyValues},
      {"a NumPy table within the tolerance", "ct", [&] { return numpy_style(cos_fields); }, {"--tolerance=1e-14"}, 0,
       kNumpyWithin},
      {"a NumPy table beyond the tolerance", "ct", [&] { return numpy_style(cos_fields); }, {"--tolerance=1e-16"},
       1, kNumpyValues},
      {"off by a factor of -1", "ct",
       [&] {
         std::vector<std::string> f = cos_fields;
         for (std::string& field : f) field[0] = field[0] == '-' ? ' ' : '-';
         return joined(f, "\r\n");
       },
       {"--tolerance=1e-14"}, 1,
       "\"ct\" differs (values) from line 1: \"-1.00000000000000e+000\" on file, \" 1.00000000000000e+000\" right; "
       "256 lines differ, by at most 9214364837600034816 units in the last place, 2.0e+00 of the table's largest "
       "magnitude"},
      {"a changed digit", "ct",
       [&] { std::vector<std::string> f = cos_fields; change_last_digit(f[2]); return joined(f, "\r\n"); }, {}, 1,
       "\"ct\" differs (values) from line 3: \" 9.99698818696205e-001\" on file, \" 9.99698818696204e-001\" right; "
       "1 line differs, by at most 9 units in the last place, 1.0e-15 of the table's largest magnitude"},
      {"a line short under a tolerance", "ct",
       [&] { return joined(std::vector<std::string>(cos_fields.begin(), cos_fields.end() - 1), "\n"); },
       {"--tolerance=1"}, 1,
       "\"ct\" differs (shorter) from line 256: the file ends there, \"" + cos_fields[255] +
           "\" right; 1 line differs"},
  };
  const std::string right_cosines = cosines, right_sines = sines;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string file = c.file();
    write_file(folder / "ct", c.table == "ct" ? file : right_cosines);
    write_file(folder / "st", c.table == "st" ? file : right_sines);
    std::vector<std::string> arguments = {"--check"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    arguments.insert(arguments.end(), {"1024", "ct", "st", "hc", "hs"});
    const ProgramRun run = run_with_arguments(arguments, folder.path());
    const std::string st = c.table == "st" ? c.report : "\"st\" matches: 256 lines";
    const std::string ct = c.table == "ct" ? c.report : "\"ct\" matches: 256 lines";
    EXPECT_EQ(run.output, st + "\r\n" + ct + "\r\n\"hs\" matches: 256 lines\r\n\"hc\" matches: 256 lines\r\n");
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(read_file(folder / "ct"), c.table == "ct" ? file : right_cosines);
    EXPECT_EQ(read_file(folder / "st"), c.table == "st" ? file : right_sines);
  }
}

// A tolerance that is no number of 0 or more, or that no check of text
// tables takes, ends the run before any file is made.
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
      {{"--check", "--format=npy", "--tolerance=1e-12"}, "--tolerance is for text tables, not --format=npy"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    TempFolder folder;
    std::vector<std::string> arguments = c.options;
    arguments.insert(arguments.end(), {"1024", "ct", "st", "hc", "hs"});
    const ProgramRun run = run_with_arguments(arguments, folder.path());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, "BINTAB: " + c.error + "; try \"BINTAB --help\"\r\n");
    EXPECT_TRUE(folder.files().empty());
  }
}

}  // namespace
}  // namespace ophryx::testing

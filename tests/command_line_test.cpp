// The six programs run with their replies as arguments, with --help,
// --version and --check: the same tables as the dialogue, a quiet console,
// the exit statuses, and a check that reads the files and never changes one.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <bit>
#include <chrono>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

// Compares runs that get their replies as arguments with runs of the same program fed those
// replies on standard input, so that the dialogue is the reference and no table has to be spelled
// out here. Lists of ArgumentCase go through check_argument_cases, which makes the reference files
// once and gives each case a folder of its own. The Check fixture works the other way round: it
// writes right tables first, a test may then damage or replace some, and the check must report on
// them and change nothing. File times are set back after a test's own reads and writes and before
// the check, because expect_untouched compares with those times.
const std::string kBintab = BINTAB_PATH;
const std::string kBinrtab = BINRTAB_PATH;
const std::string kQuadtab = QUADTAB_PATH;
const std::string kMonosig = MONOSIG_PATH;
const std::string kDuosig = DUOSIG_PATH;

// A name of `count` letters é, two bytes each in UTF-8, and as a message
// shows it.
std::string accented(std::size_t count) {
  std::string name;
  for (std::size_t i = 0; i < count; ++i) name += "\xc3\xa9";
  return name;
}
std::string accented_shown(std::size_t count) {
  std::string shown;
  // The backslashes are doubled because the message holds them as text: one é becomes the eight
  // characters \303\251, which are its bytes 0xC3 and 0xA9 in octal.
  for (std::size_t i = 0; i < count; ++i) shown += "\\303\\251";
  return shown;
}

// Replies waiting on the standard input of every run with arguments: none
// of them may be read.
const std::string kUnreadInput = "16 in1 in2 in3 in4\n";

// The waiting input makes a fallback to standard input visible: with the arguments 16 ct st, a
// program that went on reading there would take "16" as its next filename, where the cases expect
// the message that the replies ended.
ProgramRun run_with_arguments(const std::string& program, const std::vector<std::string>& arguments,
                              const std::filesystem::path& folder) {
  RunOptions options;
  options.arguments = arguments;
  return run_program(program, kUnreadInput, folder, options);
}

// One run with arguments, and what it must give: its status, its error
// output, and each file it leaves, by name, as the file of that name that
// the same replies typed in the dialogue write ("" for an empty file).
struct ArgumentCase {
  std::string title;
  std::vector<std::string> arguments;
  int status;
  std::string errors;
  std::map<std::string, std::string> files;  // file left -> the dialogue's file
};

// Runs each case against the files of the dialogue run with `replies`.
void check_argument_cases(const std::string& program, const std::string& replies,
                          const std::vector<ArgumentCase>& cases) {
  TempFolder dialogue;
  ASSERT_EQ(run_program(program, replies, dialogue.path()).status, 0);
  for (const ArgumentCase& c : cases) {
    SCOPED_TRACE(c.title);
    // A fresh folder for each case keeps the files of one case out of the list checked for the
    // next.
    TempFolder folder;
    const ProgramRun run = run_with_arguments(program, c.arguments, folder.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.errors);
    // A map iterates in key order, so the names come out sorted, the order in which files() has to
    // give them for the two lists to be equal. A case with no files thus demands an empty folder:
    // a refused run must leave nothing behind.
    std::vector<std::string> names;
    for (const auto& [name, reference] : c.files) names.push_back(name);
    EXPECT_EQ(folder.files(), names);
    for (const auto& [name, reference] : c.files) {
      // An empty reference stands for an empty file, not for a missing one; that the file exists
      // was checked by the list of names above.
      EXPECT_EQ(read_file(folder / name), reference.empty() ? "" : read_file(dialogue / reference)) << name;
    }
  }
}

const std::map<std::string, std::string> kRadixTables = {{"ct", "ct"}, {"hc", "hc"}, {"hs", "hs"}, {"st", "st"}};

TEST(Arguments, RadixTwoProgramsTakeEachArgumentAsOneReply) {
  // The order of the arguments is count, cosine, sine, half cosine, half sine. Status 1 goes with
  // a bad or missing reply, status 2 with an unknown option or an argument too many. Limits count
  // bytes: 13 letters é make 26 bytes against a limit of 25, and the message then says "bytes"
  // where plain ASCII names get "characters". The count -3 is a valid reply that leaves four empty
  // files.
  check_argument_cases(
      kBintab, "16 ct st hc hs\n",
      {
          {"the dialogue's replies", {"16", "ct", "st", "hc", "hs"}, 0, "", kRadixTables},
          {"after --", {"--", "16", "ct", "st", "hc", "hs"}, 0, "", kRadixTables},
          {"a name with blanks", {"16", "c  t", "st", "hc", "hs"}, 0, "",
           {{"c  t", "ct"}, {"hc", "hc"}, {"hs", "hs"}, {"st", "st"}}},
          {"a name that starts with -- after --", {"--", "16", "ct", "st", "hc", "--hs"}, 0, "",
           {{"--hs", "hs"}, {"ct", "ct"}, {"hc", "hc"}, {"st", "st"}}},
          {"a negative number is a reply", {"-3", "ct", "st", "hc", "hs"}, 0, "",
           {{"ct", ""}, {"hc", ""}, {"hs", ""}, {"st", ""}}},
          {"a bad reply", {"16.0", "ct", "st", "hc", "hs"}, 1,
           "BINTAB: \"16.0\" is not a whole number (Enter the number of points)\r\n", {}},
          {"a reply with a blank is not a number", {"1 6", "ct", "st", "hc", "hs"}, 1,
           "BINTAB: \"1 6\" is not a whole number (Enter the number of points)\r\n", {}},
          {"a name too long", {"16", "ct", std::string(26, 's'), "hc", "hs"}, 1,
           "BINTAB: \"" + std::string(26, 's') +
               "\" is longer than 25 characters (Enter the sine twiddle table filename)\r\n",
           {}},
          {"a name of 13 characters of two bytes", {"16", "ct", accented(13), "hc", "hs"}, 1,
           "BINTAB: \"" + accented_shown(13) +
               "\" is longer than 25 bytes (Enter the sine twiddle table filename)\r\n",
           {}},
          {"a name too long with a character of two bytes past the limit", {"16", std::string(26, 'c') + accented(1)},
           1,
           "BINTAB: \"" + std::string(26, 'c') + accented_shown(1) +
               "\" is longer than 25 bytes (Enter the cosine twiddle table filename)\r\n",
           {}},
          {"too few", {"16", "ct", "st"}, 1,
           "BINTAB: the replies ended before \"Enter the half cosine coeff table filename\"\r\n", {}},
          {"too many", {"16", "ct", "st", "hc", "hs", "extra"}, 2,
           "BINTAB: too many arguments: the questions end before \"extra\", reply 6 of 6; try \"BINTAB --help\"\r\n",
           {}},
          {"an unknown option among the replies", {"16", "ct", "--frobnicate", "st", "hc", "hs"}, 2,
           "BINTAB: unknown option \"--frobnicate\"; try \"BINTAB --help\"\r\n", {}},
      });
}

TEST(Arguments, RadixFourProgramsTakeEachArgumentAsOneReply) {
  // The limit on names is 19 bytes here, so 20 letters c or 10 letters é are one too many. The
  // "--" is not counted as a reply: after it come seven arguments, five are used, and "--x" is
  // reply 6 of 7. With "-x" and "--x" the option error wins with status 2, although "-x" is no
  // valid length either.
  check_argument_cases(
      kQuadtab, "128 ct st hc hs\n",
      {
          {"the dialogue's replies", {"128", "ct", "st", "hc", "hs"}, 0, "", kRadixTables},
          {"after --", {"--", "128", "ct", "st", "hc", "hs"}, 0, "", kRadixTables},
          {"a name with a blank", {"128", "ct", "st", "half cos", "hs"}, 0, "",
           {{"ct", "ct"}, {"half cos", "hc"}, {"hs", "hs"}, {"st", "st"}}},
          {"a negative number is a reply", {"-128", "ct", "st", "hc", "hs"}, 1,
           "QUADTAB: \"-128\" is not one of the lengths 128, 512, 2048 and 8192 (Enter the FFT length)\r\n", {}},
          {"a name too long", {"128", std::string(20, 'c'), "st", "hc", "hs"}, 1,
           "QUADTAB: \"" + std::string(20, 'c') +
               "\" is longer than 19 characters (Name of Cosine table to be created)\r\n",
           {}},
          {"a name of 10 characters of two bytes", {"128", accented(10), "st", "hc", "hs"}, 1,
           "QUADTAB: \"" + accented_shown(10) + "\" is longer than 19 bytes (Name of Cosine table to be created)\r\n",
           {}},
          {"too few", {"128"}, 1, "QUADTAB: the replies ended before \"Name of Cosine table to be created\"\r\n", {}},
          {"too many", {"--", "128", "ct", "st", "hc", "hs", "--x", "y"}, 2,
           "QUADTAB: too many arguments: the questions end before \"--x\", reply 6 of 7; try \"QUADTAB --help\"\r\n",
           {}},
          {"an unknown option", {"-x", "--x"}, 2, "QUADTAB: unknown option \"--x\"; try \"QUADTAB --help\"\r\n", {}},
      });
}

TEST(Arguments, SignalProgramsTakeEachArgumentAsOneReply) {
  const std::string wave = "Wave #2 (S)ine, (C)osine, (P)ulse or (R)andom";
  // The number of replies depends on the waves: a sine or cosine takes letter, amplitude and bin,
  // a random wave only letter and amplitude, a pulse letter, amplitude, start and length. One
  // pulse after the name and two counts uses 3 + 4 = 7 replies, so "4" is reply 8 of 8. With -1
  // waves no wave is asked for, and "r" is already too much as reply 4. The "--" also works after
  // the first reply.
  check_argument_cases(
      kMonosig, "sig.dat 512 3 s 1.0 3 r 0.01 p -0.5 -3 10\n",
      {
          {"the dialogue's replies",
           {"sig.dat", "512", "3", "s", "1.0", "3", "r", "0.01", "p", "-0.5", "-3", "10"}, 0, "",
           {{"sig.dat", "sig.dat"}}},
          {"a name with a blank, after --",
           {"--", "a sig.dat", "512", "3", "S", "1.0", "3", "R", "0.01", "P", "-0.5", "-3", "10"}, 0, "",
           {{"a sig.dat", "sig.dat"}}},
          {"a bad wave type", {"sig.dat", "512", "2", "r", "1", "x", "1"}, 1,
           "MONOSIG: \"x\" is not S, C, P or R (" + wave + ")\r\n", {}},
          {"too few", {"sig.dat", "512", "2", "r", "1"}, 1, "MONOSIG: the replies ended before \"" + wave + "\"\r\n",
           {}},
          {"too many after a pulse", {"sig.dat", "16", "1", "p", "1", "2", "3", "4"}, 2,
           "MONOSIG: too many arguments: the questions end before \"4\", reply 8 of 8; try \"MONOSIG --help\"\r\n",
           {}},
          {"too many for no wave", {"sig.dat", "16", "-1", "r"}, 2,
           "MONOSIG: too many arguments: the questions end before \"r\", reply 4 of 4; try \"MONOSIG --help\"\r\n",
           {}},
          {"a word that starts with -- after --", {"sig.dat", "--", "--points"}, 1,
           "MONOSIG: \"--points\" is not a whole number (Enter the number of points (max 4096))\r\n", {}},
      });
  // Two output names come first here, so one cosine wave uses 4 + 3 = 7 replies and the added "0"
  // is reply 8. The count of 15 points is odd.
  check_argument_cases(kDuosig, "e.dat o.dat 15 1 c 2 1\n",
                       {
                           {"the dialogue's replies", {"e.dat", "o.dat", "15", "1", "c", "2", "1"}, 0, "",
                            {{"e.dat", "e.dat"}, {"o.dat", "o.dat"}}},
                           {"too many", {"e.dat", "o.dat", "15", "1", "c", "2", "1", "0"}, 2,
                            "DUOSIG: too many arguments: the questions end before \"0\", reply 8 of 8; try "
                            "\"DUOSIG --help\"\r\n",
                            {}},
                       });
}

const std::vector<std::string> kPrograms = {QUADTAB_PATH, QUADRTAB_PATH, BINTAB_PATH,
                                            BINRTAB_PATH, MONOSIG_PATH,  DUOSIG_PATH};

// The stem drops the folder and a last extension, so that build/BINTAB.exe and build/BINTAB both
// give BINTAB, the name the programs are expected to use in their messages.
std::string name_of(const std::string& program) { return std::filesystem::path(program).stem().string(); }

// In the argument form a count from 4 up that is not a power of two is
// pointed out on the error output, as it is at a terminal; the tables are
// those of a script, and the status stays 0.
TEST(Arguments, RadixTwoCountThatIsNotAPowerOfTwoIsPointedOut) {
  const std::string note = " is not a power of two; the tables are written for it all the same.\r\n";
  struct Case {
    std::string program;
    std::string count;
    std::string errors;
  };
  // The note shows the number as read, not as typed: "+12" is reported as 12. The counts 4 and
  // 1024 are powers of two, while 3 and -6 lie below 4, so these four must give no note.
  const Case cases[] = {
      {kBintab, "1000", "BINTAB: 1000" + note}, {kBinrtab, "+12", "BINRTAB: 12" + note},
      {kBintab, "5", "BINTAB: 5" + note},       {kBintab, "4", ""},
      {kBinrtab, "1024", ""},                   {kBintab, "3", ""},
      {kBintab, "-6", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(name_of(c.program) + " " + c.count);
    TempFolder piped, given;
    const ProgramRun script = run_program(c.program, c.count + " ct st hc hs\n", piped.path());
    // The piped run has to be silent even for a count such as 1000; only the run with arguments
    // may point it out.
    ASSERT_EQ(script.status, 0);
    EXPECT_EQ(script.errors, "");
    const ProgramRun run = run_with_arguments(c.program, {c.count, "ct", "st", "hc", "hs"}, given.path());
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "");
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(given.files(), piped.files());
    for (const std::string& name : piped.files()) EXPECT_EQ(read_file(given / name), read_file(piped / name)) << name;
  }
}

TEST(Arguments, HelpAndVersionReadNothingAndEndWithStatusZero) {
  for (const std::string& program : kPrograms) {
    const std::string name = name_of(program);
    SCOPED_TRACE(name);
    TempFolder folder;
    // The first option decides: --help before an unknown option still gives the help, while the
    // reverse order below is refused with status 2.
    const ProgramRun help = run_with_arguments(program, {"--help", "--frobnicate"}, folder.path());
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.errors, "");
    const std::string usage = "Usage: " + name + "\r\n       " + name + " [--check [--tolerance=X]] [--format=NAME] [--] ";
    // Only the beginning is compared, since the questions that follow differ between programs.
    EXPECT_EQ(help.output.substr(0, usage.size()), usage);
    EXPECT_NE(help.output.find("\r\nManual page: man " + name + "\r\n"), std::string::npos);
    const ProgramRun version = run_with_arguments(program, {"--version"}, folder.path());
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output, name + " (" OPHRYX_PACKAGE ") " OPHRYX_VERSION "\r\n");
    const ProgramRun unknown = run_with_arguments(program, {"--frobnicate", "--help"}, folder.path());
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.output, "");
    EXPECT_EQ(unknown.errors, name + ": unknown option \"--frobnicate\"; try \"" + name + " --help\"\r\n");
    // The three runs share one folder, so a single look at the end covers them all.
    EXPECT_TRUE(folder.files().empty());
  }
}

// Changes the 15th significant digit of line `index` (counted from 0) of
// a table, so that its value differs in the last digit written.
void change_a_digit(std::string& table, std::size_t index) {
  char& digit = table[index * 24 + 16];
  digit = digit == '9' ? '8' : static_cast<char>(digit + 1);
}

// The doubles between two values, as the check counts them.
std::uint64_t doubles_apart(std::string_view a, std::string_view b) {
  double x = 0, y = 0;
  std::from_chars(a.data() + a.find_first_not_of(' '), a.data() + a.size(), x);
  std::from_chars(b.data() + b.find_first_not_of(' '), b.data() + b.size(), y);
  const auto bx = std::bit_cast<std::int64_t>(x), by = std::bit_cast<std::int64_t>(y);
  return static_cast<std::uint64_t>(bx > by ? bx - by : by - bx);  // both positive here
}

#ifndef _WIN32
// The access time of a file, which a check leaves as it is where the system
// allows that; set with whole seconds, which every file system keeps.
void set_access_time(const std::filesystem::path& file, std::time_t seconds) {
  // The first entry is the access time, the second the modification time; UTIME_OMIT leaves the
  // latter as last_write_time has set it.
  const timespec times[2] = {{seconds, 0}, {0, UTIME_OMIT}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

std::time_t access_time(const std::filesystem::path& file) {
  struct stat status {};
  // A file that cannot be examined gives -1, which cannot equal the time two days ago that it is
  // compared with.
  return ::stat(file.c_str(), &status) == 0 ? status.st_atim.tv_sec : -1;
}
#endif

// SetUp writes right tables for 1024 points, 256 lines each, under the names ct, st, hc and hs, so
// that a test changes only what it needs to. Each test gets its own object and hence its own
// folder and times.
class Check : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(run_program(kBintab, "1024 ct st hc hs\n", folder_.path()).status, 0);
    set_all_long_ago();
  }

  ProgramRun check() { return check({"--check", "1024", "ct", "st", "hc", "hs"}); }
  ProgramRun check(const std::vector<std::string>& arguments) {
    return run_with_arguments(kBintab, arguments, folder_.path());
  }

  // Must be called again after a test writes or reads a file itself; otherwise the test's own
  // access could show up as one of the check's.
  void set_all_long_ago() {
    for (const std::string& name : folder_.files()) {
      if (!std::filesystem::is_regular_file(folder_ / name)) continue;
      std::filesystem::last_write_time(folder_ / name, kLongAgo);
#ifndef _WIN32
      set_access_time(folder_ / name, kLongAgoSeconds);
#endif
    }
  }

  // A file that the check rewrote or created fails here, as its time would be recent. A file that
  // it removed does not, which is why tests also compare the list of names.
  void expect_untouched() {
    for (const std::string& name : folder_.files()) {
      // Skips the FIFOs and the socket that one test puts in the folder, whose times were not set
      // back.
      if (!std::filesystem::is_regular_file(folder_ / name)) continue;
      EXPECT_EQ(std::filesystem::last_write_time(folder_ / name), kLongAgo) << name;
#ifndef _WIN32
      EXPECT_EQ(access_time(folder_ / name), kLongAgoSeconds) << name;
#endif
    }
  }

  // Whole seconds, which every file system keeps exactly.
  const std::filesystem::file_time_type kLongAgo = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  // Kept apart from kLongAgo because the file clock may count from another epoch than time_t. On
  // Linux mounts with relatime, a plain read renews an access time more than a day old, so at 48
  // hours a read that does not prevent this is noticed.
  const std::time_t kLongAgoSeconds = std::time(nullptr) - 48 * 3600;
  TempFolder folder_;
};

TEST_F(Check, RightTablesMatch) {
  const ProgramRun run = check();
  EXPECT_EQ(run.status, 0);
  // The report goes sine, cosine, half sine, half cosine, which is not the order of the arguments;
  // the expected texts below follow it too.
  EXPECT_EQ(run.output,
            "\"st\" matches: 256 lines\r\n\"ct\" matches: 256 lines\r\n"
            "\"hs\" matches: 256 lines\r\n\"hc\" matches: 256 lines\r\n");
  EXPECT_EQ(run.errors, "");
  expect_untouched();
}

// One run with four faults: a digit changed, a line missing at the end, a
// line too many, a file missing. No file is created or touched.
TEST_F(Check, EachFileTellsItsFirstDifferenceAndHowManyLinesDiffer) {
  std::string cosines = read_file(folder_ / "ct");
  const std::string right = cosines.substr(2 * 24, 22);
  change_a_digit(cosines, 2);
  const std::string changed = cosines.substr(2 * 24, 22);
  write_file(folder_ / "ct", cosines);
  const std::string sines = read_file(folder_ / "st");
  write_file(folder_ / "st", sines.substr(0, sines.size() - 24));
  const std::string halves = read_file(folder_ / "hc");
  write_file(folder_ / "hc", halves + halves.substr(0, 24));
  std::filesystem::remove(folder_ / "hs");
  set_all_long_ago();

  const ProgramRun run = check();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.errors, "");
  const std::uint64_t units = doubles_apart(changed, right);
  EXPECT_GT(units, 1u);
  EXPECT_EQ(run.output,
            "\"st\" differs (shorter) from line 256: the file ends there, \"" + sines.substr(255 * 24, 22) +
                "\" right; 1 line differs\r\n"
                "\"ct\" differs (values) from line 3: \"" + changed + "\" on file, \"" + right +
                "\" right; 1 line differs, by at most " + std::to_string(units) +
                " units in the last place, 1.0e-15 of the table's largest magnitude, within --tolerance=1.0e-15\r\n" +
                "\"hs\" differs (unreadable) from line 1: it cannot be read (No such file or directory); 256 lines "
                "differ\r\n" +
                "\"hc\" differs (longer) from line 257: \"" + halves.substr(0, 22) +
                "\" on file after the table's 256 lines; 1 line differs\r\n");
  EXPECT_EQ(folder_.files(), (std::vector<std::string>{"ct", "hc", "st"}));
  expect_untouched();
}

// Tables told one by one: a twiddle table that differs before coefficient
// tables that match, and tables of no line (a count of 2) against a missing
// file, an empty one and a full one.
TEST_F(Check, EachTableIsToldOnItsOwn) {
  std::string cosines = read_file(folder_ / "ct");
  const std::string right = cosines.substr(4 * 24, 22);
  change_a_digit(cosines, 4);
  const std::string changed = cosines.substr(4 * 24, 22);
  write_file(folder_ / "changed", cosines);
  write_file(folder_ / "empty", "");
  const std::string halves = read_file(folder_ / "hc");
  set_all_long_ago();  // after the reads of the test itself
  const std::string matching = "\"hs\" matches: 256 lines\r\n\"hc\" matches: 256 lines\r\n";
  struct Case {
    std::string title;
    std::vector<std::string> arguments;
    int status;
    std::string output;
  };
  const Case cases[] = {
      {"only the cosine twiddle table differs", {"--check", "1024", "changed", "st", "hc", "hs"}, 1,
       "\"st\" matches: 256 lines\r\n\"changed\" differs (values) from line 5: \"" + changed + "\" on file, \"" +
           right + "\" right; 1 line differs, by at most " + std::to_string(doubles_apart(changed, right)) +
           " units in the last place, 1.0e-15 of the table's largest magnitude, within --tolerance=1.0e-15\r\n" +
           matching},
      {"tables of no line", {"--check", "2", "empty", "none", "hc", "empty"}, 1,
       "\"none\" differs (unreadable) from line 1: it cannot be read (No such file or directory); 1 line differs\r\n"
       "\"empty\" matches: 0 lines\r\n\"empty\" matches: 0 lines\r\n"
       "\"hc\" differs (longer) from line 1: \"" + halves.substr(0, 22) + "\" on file after the table's 0 lines; 256 lines differ\r\n"},
      {"tables of no line that match", {"--check", "3", "empty", "empty", "empty", "empty"}, 0,
       "\"empty\" matches: 0 lines\r\n\"empty\" matches: 0 lines\r\n\"empty\" matches: 0 lines\r\n"
       "\"empty\" matches: 0 lines\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const ProgramRun run = check(c.arguments);
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, "");
    EXPECT_EQ(folder_.files(), (std::vector<std::string>{"changed", "ct", "empty", "hc", "hs", "st"}));
    expect_untouched();
  }
}

#ifndef _WIN32
// A descriptor that the test holds until its end.
struct Held {
  explicit Held(int fd) : fd(fd) {}
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  int fd;
};
#endif

// A name that is no regular file differs and is never opened for reading:
// a FIFO keeps the lines that a writer left in it, and nothing waits for a
// writer that holds a FIFO open or for typing at a terminal.
TEST_F(Check, ANameThatIsNoRegularFileDiffersAndIsNeverRead) {
  // Stands outside the #ifndef, so the test also exists on Windows.
  SKIP_ON_WINDOWS("no FIFOs, sockets or pseudo-terminals");
#ifndef _WIN32
  const std::string sines = read_file(folder_ / "st");
  set_all_long_ago();
  ASSERT_TRUE(make_fifo(folder_ / "lines left"));
  // This reader has to be open before the writer: opening a FIFO only for writing waits until it
  // has a reader. O_NONBLOCK lets the reader itself open without waiting. It also keeps the bytes
  // in the FIFO once the writer is closed.
  const Held lines_left(::open((folder_ / "lines left").c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(lines_left.fd, 0);
  {
    const Held writer(::open((folder_ / "lines left").c_str(), O_WRONLY | O_CLOEXEC));
    // The 256 * 24 = 6144 bytes fit in a FIFO's usual 65536 on Linux, so this blocking write
    // returns without anyone reading.
    ASSERT_EQ(::write(writer.fd, sines.data(), sines.size()), static_cast<ssize_t>(sines.size()));
  }
  ASSERT_TRUE(make_fifo(folder_ / "held open"));
  // Open for reading and writing, the holder counts as a writer itself, so a program that read
  // this FIFO would get neither data nor an end and would hang.
  const Held holder(::open((folder_ / "held open").c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC));
  ASSERT_GE(holder.fd, 0);
  ASSERT_TRUE(make_socket(folder_ / "socket"));
  // O_NOCTTY keeps the new terminal from becoming the controlling terminal of the test process.
  const Held terminal(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
  std::vector<std::string> names = {"lines left", "held open", "socket", "/dev/null", "/dev/zero"};
  // The other side can be opened only after grantpt and unlockpt. Where one of these steps fails,
  // the terminal is left out and the other names are still tried.
  if (terminal.fd >= 0 && ::grantpt(terminal.fd) == 0 && ::unlockpt(terminal.fd) == 0) {
    names.push_back(::ptsname(terminal.fd));
  }
  if (std::filesystem::exists("/dev/tty")) names.push_back("/dev/tty");

  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    // The name takes the place of the sine table, so its line comes first in the report, and the
    // three right tables must still be told as matching.
    const ProgramRun run = check({"--check", "1024", "ct", name, "hc", "hs"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output, "\"" + name + "\" differs (unreadable) from line 1: it is not a regular file; 256 lines differ\r\n"
                          "\"ct\" matches: 256 lines\r\n\"hs\" matches: 256 lines\r\n\"hc\" matches: 256 lines\r\n");
    EXPECT_EQ(run.errors, "");
  }
  // One byte more than was written, so that extra content would show in the count returned by
  // read. Had the check taken the lines, the read would give 0 instead of waiting, since no writer
  // is left.
  std::string left(sines.size() + 1, '\0');
  EXPECT_EQ(::read(lines_left.fd, left.data(), left.size()), static_cast<ssize_t>(sines.size()));
  left.resize(sines.size());
  EXPECT_EQ(left, sines);
  expect_untouched();
#endif
}

// Each option in the forms of replies it changes, and the pairs that meet:
// the status, the error output, the files left (all but the standard
// input's replies, which a run with replies as arguments never reads).
TEST(Arguments, EachOptionInEachFormOfReplies) {
  const std::string long_name(26, 'n');
  struct Case {
    std::string title;
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string errors;
    std::vector<std::string> files;
  } const cases[] = {
      {"--check without replies: the replies are the arguments, and there are none", kBintab, {"--check"}, 1,
       "BINTAB: the replies ended before \"Enter the number of points\"\r\n", {}},
      {"--check and a format without replies, the same", kBintab, {"--check", "--format=c"}, 1,
       "BINTAB: the replies ended before \"Enter the number of points\"\r\n", {}},
      {"a format without replies: the replies are read as without options", kBintab, {"--format=q15"}, 0, "",
       {"in1", "in2", "in3", "in4"}},
      {"an unknown format", kBintab, {"--format=q7", "16", "c", "s", "hc", "hs"}, 2,
       "BINTAB: unknown format \"q7\": text, c, c-float, q15, q31, npy, memh-q15, memh-q31, coe-q15 or coe-q31; try \"BINTAB --help\"\r\n", {}},
      {"every reply checked before anything is computed or said", kBintab, {"1000", "c", "s", "hc", long_name}, 1,
       "BINTAB: \"" + long_name + "\" is longer than 25 characters (Enter the half sine coeff table filename)\r\n",
       {}},
      {"a real beyond the largest single", kMonosig, {"sig", "16", "1", "s", "1e39", "3"}, 1,
       "MONOSIG: \"1e39\" is not a number of magnitude at most 3.40282347e38 (Wave #1 Enter amplitude)\r\n", {}},
      {"an integer beyond 16 bits", kBintab, {"32768", "c", "s", "hc", "hs"}, 1,
       "BINTAB: \"32768\" is not a whole number from -32768 to 32767 (Enter the number of points)\r\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    const ProgramRun run = run_with_arguments(c.program, c.arguments, folder.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(folder.files(), c.files);
  }
}

// --list-files checks the replies as a run does and tells the names of
// their files, LF-ended, in the order asked, for every program and in any
// format; it never creates, empties or reads a file. Anything it refuses
// is refused with one line.
TEST(Arguments, ListFilesTellsTheNamesOfTheRepliesAndWritesNoFile) {
  const std::string kept = " 1.00000000000000e+000\r\n";
  struct Case {
    std::string title;
    std::string program;
    std::vector<std::string> arguments;
    int status;
    std::string output;
    std::string errors;
  } const cases[] = {
      {"BINTAB in a format", kBintab, {"--list-files", "--format=q15", "1024", "ct", "st", "hc", "hs"}, 0,
       "ct\nst\nhc\nhs\n", ""},
      {"BINRTAB, the option after the replies", kBinrtab, {"16", "ct", "st", "hc", "hs", "--list-files"}, 0,
       "ct\nst\nhc\nhs\n", ""},
      {"QUADTAB, names with a blank and after --", kQuadtab, {"--list-files", "--", "128", "c t", "--st", "hc", "hs"},
       0, "c t\n--st\nhc\nhs\n", ""},
      {"QUADRTAB with --check, a file missing", QUADRTAB_PATH, {"--check", "--list-files", "512", "none", "st", "hc", "hs"},
       0, "none\nst\nhc\nhs\n", ""},
      {"MONOSIG, one name, the first reply", kMonosig, {"--list-files", "sig.h", "16", "2", "s", "1", "1", "p", "1", "2", "3"},
       0, "sig.h\n", ""},
      {"DUOSIG, two names, a name of the longest", kDuosig,
       {"--list-files", "--format=c-float", std::string(25, 'e'), "odd/o.h", "15", "1", "c", "2", "1"}, 0,
       std::string(25, 'e') + "\nodd/o.h\n", ""},
      {"a reply refused as in a run", kBintab, {"--list-files", "16.0", "ct", "st", "hc", "hs"}, 1, "",
       "BINTAB: \"16.0\" is not a whole number (Enter the number of points)\r\n"},
      {"too few replies", kMonosig, {"--list-files", "sig.h", "16", "1"}, 1, "",
       "MONOSIG: the replies ended before \"Wave #1 (S)ine, (C)osine, (P)ulse or (R)andom\"\r\n"},
      {"too many replies", kDuosig, {"--list-files", "e", "o", "15", "0", "x"}, 2, "",
       "DUOSIG: too many arguments: the questions end before \"x\", reply 5 of 5; try \"DUOSIG --help\"\r\n"},
      {"a name that holds an LF", kBintab, {"--list-files", "16", "ct", "s\nt", "hc", "hs"}, 1, "",
       "BINTAB: \"s\\012t\" cannot be listed: it holds a line end\r\n"},
      {"the last name holds a CR", kBintab, {"--list-files", "16", "ct", "st", "hc", "hs\r"}, 1, "",
       "BINTAB: \"hs\\015\" cannot be listed: it holds a line end\r\n"},
      {"no replies", kBintab, {"--list-files", "--format=c"}, 2, "",
       "BINTAB: --list-files needs the replies as arguments; try \"BINTAB --help\"\r\n"},
      {"no replies after --", kMonosig, {"--list-files", "--"}, 2, "",
       "MONOSIG: --list-files needs the replies as arguments; try \"MONOSIG --help\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    write_file(folder / "hc", kept);
    const ProgramRun run = run_with_arguments(c.program, c.arguments, folder.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.output, c.output);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(folder.files(), std::vector<std::string>{"hc"});
    EXPECT_EQ(read_file(folder / "hc"), kept);
  }
}

// The help's list of questions lines up across a family (MONOSIG's column is
// DUOSIG's), and its exit statuses end the list of them.
TEST(Arguments, TheHelpLinesUpItsQuestionsAndEndsWithTheExitStatuses) {
  TempFolder folder;
  const ProgramRun monosig = run_with_arguments(kMonosig, {"--help"}, folder.path());
  EXPECT_NE(monosig.output.find("\r\n  FILE       the name of the output file (N lines)\r\n"), std::string::npos);
  const ProgramRun bintab = run_with_arguments(kBintab, {"--help"}, folder.path());
  EXPECT_NE(bintab.output.find("\r\n  HALF-COS  the name of the half cosine coefficient table"), std::string::npos);
  EXPECT_NE(bintab.output.find("\r\nplacement, or too many arguments; 129, 131, 132 a floating-point error\r\nstop.\r\n\r\nManual page: "),
            std::string::npos);
}

#ifndef _WIN32
// With the replies as arguments a table in a format takes its name at the
// run's end, not at its pass's: while the third table waits for its reader,
// the first two are finished and their names still absent, and a stop then
// leaves them absent.
TEST(Arguments, ATableInAFormatTakesItsNameAtTheRunsEnd) {
  TempFolder folder;
  ASSERT_TRUE(make_fifo(folder / "fifo"));
  const int reader = ::open((folder / "fifo").c_str(), O_RDONLY | O_NONBLOCK);
  RunOptions options;
  options.arguments = {"--format=c", "32766", "c", "s", "fifo", "hs"};
  RunningProgram running(kBintab, "", folder.path(), options);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_FALSE(std::filesystem::exists(folder / "c"));
  EXPECT_FALSE(std::filesystem::exists(folder / "s"));
  running.send_signal(SIGTERM);
  const ProgramRun run = running.finish();
  ::close(reader);
  EXPECT_EQ(run.signal, SIGTERM);
  EXPECT_EQ(folder.files(), std::vector<std::string>{"fifo"});
}
#endif

}  // namespace
}  // namespace ophryx::testing

// Replies given as arguments, as a build gives them: each table is written
// aside and takes its name only once the run has written every table, so
// that whatever ends a run early, SIGKILL included, every name holds what
// it held before, and nothing else is left beside it.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include "common/platform/replacing.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "folder_state.h"
#include "program_run.h"

namespace ophryx::testing {
namespace {

namespace fs = std::filesystem;

const std::string kQuadtab = QUADTAB_PATH;
const std::string kBintab = BINTAB_PATH;
const std::string kMonosig = MONOSIG_PATH;
const std::string kDuosig = DUOSIG_PATH;

struct EarlyEnd {
  std::string title;
  std::string program;
  std::vector<std::string> arguments;
  int status;
  std::string errors;
  long file_size_limit = -1;
};

// Old tables stand under c, s and sig.dat; hc, hs and the rest are absent.
TEST(WholeOrBefore, AnyEarlyEndLeavesEveryNameAsItWas) {
  const std::string long_name(26, 'n');
  std::vector<EarlyEnd> cases = {
      {"a name too long, asked after the twiddle pass", kBintab, {"1024", "c", "s", "hc", long_name}, 1,
       "BINTAB: \"" + long_name + "\" is longer than 25 characters (Enter the half sine coeff table filename)\r\n"},
      {"more points than the buffer holds, asked after the file", kMonosig, {"sig.dat", "8192", "1", "s", "1", "3"}, 1,
       "MONOSIG: \"8192\" is more than 4096 points (Enter the number of points (max 4096))\r\n"},
      {"a letter that names no wave", kDuosig, {"e", "o", "16", "2", "s", "1", "3", "q", "1"}, 1,
       "DUOSIG: \"q\" is not S, C, P or R (Wave #2 (S)ine, (C)osine, (P)ulse or (R)andom)\r\n"},
      {"too few replies", kQuadtab, {"8192", "c", "s", "hc"}, 1,
       "QUADTAB: the replies ended before \"Enter the half sine coeff table filename\"\r\n"},
      {"a folder that does not exist, found once the twiddle tables are written", kBintab,
       {"1024", "c", "s", "hc", "none/hs"}, 1,
       "BINTAB: \"none/hs\" cannot be created: No such file or directory (Enter the half sine coeff table "
       "filename)\r\n"},
      {"the floating-point error stop", kBintab, {"0", "c", "s", "hc", "hs"}, 131,
       "\r\nrun-time error M6103: MATH\r\n- floating-point error: divide by 0\r\n"},
  };
  if (!kWindows) {
    cases.push_back({"a write refused for the file-size limit", kBintab, {"1024", "c", "s", "hc", "hs"}, 1,
                     "BINTAB: cannot write s: File too large\r\n", 1000});
    cases.push_back({"the second block of a C array refused for the file-size limit", kBintab,
                     {"--format=c", "32766", "c", "s", "hc", "hs"}, 1,
                     "BINTAB: 32766 is not a power of two; the tables are written for it all the same.\r\n"
                     "BINTAB: cannot write s: File too large\r\n",
                     70000});
  }
  for (const EarlyEnd& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    plant_old_tables(folder, {"c", "s", "sig.dat"});
    const FolderState before = state_of(folder);
    RunOptions options;
    options.file_size_limit = c.file_size_limit;
    const ProgramRun run = run_program(c.program, "", folder.path(), with_arguments(c.arguments, options));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_TRUE(state_of(folder) == before) << "files: " << ::testing::PrintToString(folder.files());
  }
}

// The same with the tables given temporary names, as where the file system
// has no unnamed files: the name is removed at the early end.
#ifdef NO_UNNAMED_FILES_PATH
RunOptions without_unnamed_files(RunOptions options = {}) {
  options.environment = {std::string("LD_PRELOAD=") + NO_UNNAMED_FILES_PATH, "ASAN_OPTIONS=verify_asan_link_order=0"};
  return options;
}
#endif

struct Way {
  std::string title;
  RunOptions options;
};

std::vector<Way> ways_of_writing_aside() {
  std::vector<Way> ways = {{"unnamed files", {}}};
#ifdef NO_UNNAMED_FILES_PATH
  ways.push_back({"temporary names", without_unnamed_files()});
#endif
  return ways;
}

TEST(WholeOrBefore, ARunPutsEveryTableInPlaceAndLeavesNothingElse) {
  const FolderState expected = reference_tables(kBintab, "1024\nc s hc hs\n");
  for (const Way& way : ways_of_writing_aside()) {
    SCOPED_TRACE(way.title);
    TempFolder folder;
    plant_old_tables(folder, {"c", "hs"});
    const auto old_time = fs::last_write_time(folder / "c");
    const ProgramRun run =
        run_program(kBintab, "", folder.path(), with_arguments({"1024", "c", "s", "hc", "hs"}, way.options));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(run.errors, "");
    ASSERT_EQ(folder.files(), (std::vector<std::string>{"c", "hc", "hs", "s"}));
    for (const auto& [name, table] : expected) EXPECT_EQ(read_file(folder / name), table.bytes) << name;
    EXPECT_GT(fs::last_write_time(folder / "c"), old_time);

    const ProgramRun failed = run_program(kBintab, "", folder.path(), with_arguments({"1024", "c", "s", "hc", "no/hs"}, way.options));
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"c", "hc", "hs", "s"}));
  }
}

#ifdef _WIN32

// Another program holds an old table open without letting it be removed:
// that table cannot take its name, so no table takes one, and nothing is
// left beside them. One that lets it be removed keeps no table from its
// name: the old file is moved aside, and goes once that program closes it.
TEST(WholeOrBefore, ATableHeldOpenByAnotherProgramLeavesEveryNameAsItWas) {
  const FolderState expected = reference_tables(kBintab, "64\nc s hc hs\n");
  for (const bool removable : {false, true}) {
    SCOPED_TRACE(removable ? "held letting it be removed" : "held without letting it be removed");
    TempFolder folder;
    plant_old_tables(folder, {"c", "hs"});
    const FolderState before = state_of(folder);
    const DWORD sharing = FILE_SHARE_READ | FILE_SHARE_WRITE | (removable ? FILE_SHARE_DELETE : 0);
    const HANDLE holder = ::CreateFileW((folder / "c").wstring().c_str(), GENERIC_READ, sharing, nullptr,
                                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    const ProgramRun run = run_program(kBintab, "", folder.path(), with_arguments({"64", "c", "s", "hc", "hs"}));
    ::CloseHandle(holder);
    if (removable) {
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(folder.files(), (std::vector<std::string>{"c", "hc", "hs", "s"}));
      for (const auto& [name, table] : expected) EXPECT_EQ(read_file(folder / name), table.bytes) << name;
      continue;
    }
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "BINTAB: cannot put c in place: another program has it open (Permission denied); every name "
                          "is as it was before the run\r\n");
    EXPECT_TRUE(state_of(folder) == before) << "files: " << ::testing::PrintToString(folder.files());
  }
}

// Windows compares names without regard to case and drops the dots and
// spaces at a name's end: each spelling of a name written aside is that
// name, refused for what it is, and every name keeps what it had.
TEST(WholeOrBefore, EverySpellingOfANameIsThatName) {
  // Each spelling, and how a message shows it (a backslash doubled).
  const std::vector<std::pair<std::string, std::string>> spellings = {
      {"C", "C"}, {"./c.", "./c."}, {".\\C ", ".\\\\C "}};
  for (const auto& [spelling, shown] : spellings) {
    SCOPED_TRACE(spelling);
    TempFolder folder;
    plant_old_tables(folder, {"c"});
    const FolderState before = state_of(folder);
    const ProgramRun run = run_program(kBintab, "", folder.path(), with_arguments({"64", "c", "s", spelling, "hs"}));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "BINTAB: \"" + shown +
                              "\" cannot be created: it was written already as c (Enter the half cosine coeff table "
                              "filename)\r\n");
    EXPECT_TRUE(state_of(folder) == before) << "files: " << ::testing::PrintToString(folder.files());
  }
}

// A name that another run holds, its claim made here as the programs make
// one, under any spelling: refused before anything is written, and every
// name keeps what it had.
TEST(WholeOrBefore, ANameClaimedByAnotherRunIsRefused) {
  TempFolder folder;
  plant_old_tables(folder, {"c", "s"});
  const FolderState before = state_of(folder);
  for (const std::string spelling : {"s", "S"}) {
    SCOPED_TRACE(spelling);
    platform::NameClaim claim;
    std::string reason;
    ASSERT_EQ(platform::claim_name((folder / spelling).string(), "", claim, reason), platform::Claim::claimed) << reason;
    const ProgramRun run = run_program(kBintab, "", folder.path(), with_arguments({"64", "c", "s", "hc", "hs"}));
    platform::release_name(claim);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "BINTAB: \"s\" cannot be created: it is being written by another run (Enter the sine "
                          "twiddle table filename)\r\n");
    EXPECT_TRUE(state_of(folder) == before) << "files: " << ::testing::PrintToString(folder.files());
  }
}

#else

// A table named through a symbolic link replaces the file linked to, which
// keeps its access rights; the link stays.
TEST(WholeOrBefore, ALinkedTableReplacesTheFileItLinksToWithItsRights) {
  const FolderState expected = reference_tables(kMonosig, "sig\n16 1\ns 1 3\n");
  TempFolder folder;
  fs::create_directory(folder / "real");
  write_file(folder / "real" / "sig", "old\r\n");
  ASSERT_EQ(::chmod((folder / "real" / "sig").c_str(), 0640), 0);
  fs::create_symlink("real/sig", folder / "link");
  const ProgramRun run = run_program(kMonosig, "", folder.path(), with_arguments({"link", "16", "1", "s", "1", "3"}));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(fs::is_symlink(folder / "link"));
  EXPECT_EQ(read_file(folder / "real" / "sig"), expected.at("sig").bytes);
  struct stat status;
  ASSERT_EQ(::stat((folder / "real" / "sig").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(fs::directory_entry(folder / "real").exists(), true);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder / "real"), fs::directory_iterator()), 1);
}

// What a run ended by a signal may leave beside the names.
enum class Leftovers {
  none,
  whole,    // a kill in the renames: the whole new table under ".NAME.new-PID", or the old one it replaced
  partial,  // a kill of a run that writes under temporary names: a table cut short there, or as for `whole`
};

// Each name holds its old table or the whole new one, and nothing is left
// beside them but what `allowed` says.
void expect_old_or_whole(const TempFolder& folder, const FolderState& old, const FolderState& expected,
                         Leftovers allowed, int& renamed, int& leftovers) {
  for (const std::string& name : folder.files()) {
    const std::string bytes = read_file(folder / name);
    if (old.contains(name) || expected.contains(name)) {
      const bool is_old = old.contains(name) && old.at(name) == state_of_file(folder / name);
      const bool is_new = expected.contains(name) && expected.at(name).bytes == bytes;
      EXPECT_TRUE(is_old || is_new) << name << ": " << bytes.size() << " bytes";
      renamed += is_new && !is_old;
      continue;
    }
    ++leftovers;
    EXPECT_NE(allowed, Leftovers::none) << "left: " << name;
    if (name.starts_with(".") && name.ends_with(".lock")) {  // the lock file of a claim, which a kill leaves
      EXPECT_TRUE(expected.contains(name.substr(1, name.size() - 6))) << name;
      continue;
    }
    const std::size_t dot = name.find(".new-");
    ASSERT_NE(dot, std::string::npos) << name;
    const std::string table = name.substr(1, dot - 1);
    ASSERT_TRUE(name[0] == '.' && expected.contains(table)) << name;
    const std::string& whole = expected.at(table).bytes;
    const bool replaced = old.contains(table) && old.at(table).bytes == bytes;  // a kill in the renames
    if (allowed == Leftovers::whole || replaced) {
      EXPECT_TRUE(bytes == whole || replaced) << name;
    } else {
      EXPECT_EQ(bytes, whole.substr(0, bytes.size())) << name;
    }
  }
  for (const auto& [name, state] : old) EXPECT_TRUE(fs::exists(folder / name)) << name;
}

// Signals at random moments of runs over old tables (fixed seed, printed).
// SIGKILL can leave a name of the renames; a stop signal leaves nothing, in
// either way of writing aside.
TEST(WholeOrBefore, SignalsAtRandomMomentsLeaveEachNameOldOrWhole) {
  const FolderState expected = reference_tables(kBintab, "4096\nc s hc hs\n");
  const unsigned seed = 20261225;
  std::mt19937 random(seed);
  struct Kind {
    std::string title;
    int signal;
    RunOptions options;
    Leftovers allowed;
  };
  std::vector<Kind> kinds;
  for (const Way& way : ways_of_writing_aside()) {
    const bool unnamed = way.options.environment.empty();
    kinds.push_back({"SIGKILL, " + way.title, SIGKILL, way.options, unnamed ? Leftovers::whole : Leftovers::partial});
    kinds.push_back({"SIGTERM, " + way.title, SIGTERM, way.options, Leftovers::none});
  }
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.title + ", seed " + std::to_string(seed));
    int renamed = 0;
    int leftovers = 0;
    int ended_by_signal = 0;
    for (int round = 0; round < 80; ++round) {
      TempFolder folder;
      plant_old_tables(folder, {"c", "s", "hc"});
      const FolderState old = state_of(folder);
      RunningProgram running(kBintab, "", folder.path(), with_arguments({"4096", "c", "s", "hc", "hs"}, kind.options));
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 6000)(random)));
      running.send_signal(kind.signal);
      const ProgramRun run = running.finish();
      ended_by_signal += run.signal == kind.signal;
      EXPECT_TRUE(run.signal == kind.signal || run.status == 0) << run.status << " " << run.errors;
      expect_old_or_whole(folder, old, expected, kind.allowed, renamed, leftovers);
      if (HasFailure()) {
        ADD_FAILURE() << "round " << round;
        return;
      }
    }
    std::printf("%s: %d of 80 runs ended by the signal, %d names renamed, %d files left beside them\n",
                kind.title.c_str(), ended_by_signal, renamed, leftovers);
    EXPECT_GT(ended_by_signal, 10);  // the moments fall inside the runs
  }
}

#ifdef COUNTING_WRITES_PATH

// The counting library loaded too (after any other in `options`), its log
// in `log`, and SIGTERM right after the Nth write to a file (0: none).
RunOptions counting_writes(RunOptions options, const fs::path& log, long signal_after = 0) {
  std::string preload = std::string("LD_PRELOAD=") + COUNTING_WRITES_PATH;
  for (std::string& variable : options.environment) {
    if (variable.rfind("LD_PRELOAD=", 0) == 0) {
      preload = variable + ":" + COUNTING_WRITES_PATH;
      variable = "ASAN_OPTIONS=verify_asan_link_order=0";
    }
  }
  options.environment.push_back(preload);
  options.environment.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
  options.environment.push_back("OPHRYX_WRITE_LOG=" + log.string());
  options.environment.push_back("OPHRYX_SIGNAL_AFTER_WRITE=" + std::to_string(signal_after));
  return options;
}

// The sizes of the writes to each file of the log, by the file's inode.
std::map<unsigned long long, std::vector<long>> writes_by_file(const fs::path& log) {
  std::map<unsigned long long, std::vector<long>> writes;
  std::istringstream lines(read_file(log));
  unsigned long long inode = 0;
  long size = 0;
  while (lines >> inode >> size) writes[inode].push_back(size);
  return writes;
}

unsigned long long inode_of(const fs::path& file) {
  struct stat status {};
  return ::stat(file.c_str(), &status) == 0 ? static_cast<unsigned long long>(status.st_ino) : 0;
}

// `size` bytes in writes of `block`, the last one the rest.
std::vector<long> in_blocks(long size, long block) {
  std::vector<long> writes(static_cast<std::size_t>(size / block), block);
  if (size % block != 0) writes.push_back(size % block);
  return writes;
}

constexpr long kBlock = 65520;  // 2730 lines
constexpr long kInPlace = 504;  // 21 lines

// A table written aside goes to its file a block at a time, the last one
// the rest, in either format; one written in place 21 lines at a time.
TEST(WholeOrBefore, ATableWrittenAsideGoesToItsFileInBlocks) {
  struct Case {
    std::string title;
    std::vector<std::string> arguments;  // given as arguments, or with --format before them piped
    bool listed;
    long block;
  } const cases[] = {
      {"8191 lines as arguments: three blocks and a line", {"32766", "c", "s", "hc", "hs"}, true, kBlock},
      {"255 lines as arguments: less than a block", {"1024", "c", "s", "hc", "hs"}, true, kBlock},
      {"a C array as arguments", {"--format=c", "32766", "c", "s", "hc", "hs"}, true, kBlock},
      {"a C array piped", {"--format=c", "32766", "c", "s", "hc", "hs"}, false, kBlock},
      {"8191 lines piped, in place", {"32766", "c", "s", "hc", "hs"}, false, kInPlace},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder, logs;
    RunOptions options;
    std::string replies;
    if (c.listed) {
      options.arguments = c.arguments;
    } else {
      for (const std::string& reply : c.arguments) {
        if (reply.rfind("--", 0) == 0) {
          options.arguments.push_back(reply);
        } else {
          replies += reply + "\n";
        }
      }
    }
    const ProgramRun run = run_program(kBintab, replies, folder.path(), counting_writes(options, logs / "log"));
    ASSERT_EQ(run.status, 0) << run.errors;
    const auto writes = writes_by_file(logs / "log");
    for (const char* name : {"c", "s", "hc", "hs"}) {
      const auto table = writes.find(inode_of(folder / name));
      ASSERT_NE(table, writes.end()) << name;
      EXPECT_EQ(table->second, in_blocks(static_cast<long>(fs::file_size(folder / name)), c.block)) << name;
    }
  }
}

// A stop right after a block of a table bigger than one, or after its
// last block, in either way of writing aside: every name is as it was.
TEST(WholeOrBefore, AStopBetweenTheBlocksOfATableLeavesEveryNameAsItWas) {
  for (const Way& way : ways_of_writing_aside()) {
    // Each pass writes its two lock files, then its tables' blocks in turn,
    // then their last lines: after 3 and 6 inside the first tables, after 9
    // the first finished and the second not, after 14 inside the last ones.
    for (const long after : {3L, 6L, 9L, 14L}) {
      SCOPED_TRACE(way.title + ", the stop after write " + std::to_string(after));
      TempFolder folder, logs;
      plant_old_tables(folder, {"c", "s", "hc"});
      const FolderState before = state_of(folder);
      const RunOptions options = with_arguments({"32766", "c", "s", "hc", "hs"}, way.options);
      const ProgramRun run = run_program(kBintab, "", folder.path(), counting_writes(options, logs / "log", after));
      EXPECT_EQ(run.signal, SIGTERM);
      EXPECT_EQ(run.errors, "BINTAB: 32766 is not a power of two; the tables are written for it all the same.\r\n"
                            "BINTAB: stopped by SIGTERM; every name is as it was before the run\r\n");
      EXPECT_TRUE(state_of(folder) == before) << "files: " << ::testing::PrintToString(folder.files());
      std::size_t writes = 0;
      for (const auto& [file, sizes] : writes_by_file(logs / "log")) writes += sizes.size();
      EXPECT_EQ(writes, static_cast<std::size_t>(after));
    }
  }
}

#endif

// An idle reader of a FIFO: the run writing it waits once the pipe is full.
class IdleReader {
 public:
  explicit IdleReader(const fs::path& fifo) : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {}
  ~IdleReader() { close(); }
  // Reads everything until the writer has closed it.
  void drain() {
    const int flags = ::fcntl(fd_, F_GETFL);
    ::fcntl(fd_, F_SETFL, flags & ~O_NONBLOCK);
    char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
  }
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

const std::string kClaimed = "cannot be created: it is being written by another run";

// While a run holds its names, finished or not yet written, in place or
// aside, no other run may take them, in either form, and the second run
// creates nothing.
TEST(WholeOrBefore, ANameIsWrittenByOneRunAtATime) {
  const FolderState expected = reference_tables(kBintab, "32766\nc s hc hs\n");
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "the first run given arguments" : "the first run piped");
    TempFolder folder;
    ASSERT_TRUE(make_fifo(folder / "fifo"));
    IdleReader reader(folder / "fifo");
    // c and s are finished; the half cosine table fills the FIFO (8191 lines).
    RunOptions options;
    if (listed) options.arguments = {"32766", "c", "s", "fifo", "hs"};
    RunningProgram first(kBintab, listed ? "" : "32766 c s fifo hs\n", folder.path(), options);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::vector<std::string> held = folder.files();
    const ProgramRun piped = run_program(kBintab, "16\nc x1 x2 x3\n", folder.path());
    EXPECT_EQ(piped.errors, "BINTAB: \"c\" " + kClaimed + " (Enter the cosine twiddle table filename)\r\n");
    const ProgramRun given = run_program(kBintab, "", folder.path(), with_arguments({"16", "y0", "hs", "y2", "y3"}));
    EXPECT_EQ(given.errors, "BINTAB: \"hs\" " + kClaimed + " (Enter the sine twiddle table filename)\r\n");
    EXPECT_EQ(folder.files(), held);
    // Each name claimed (a FIFO is not) has its lock file while the run holds it.
    const std::vector<std::string> named_so_far =
        listed ? std::vector<std::string>{".c.lock", ".hs.lock", ".s.lock", "fifo"}
               : std::vector<std::string>{".c.lock", ".hs.lock", ".s.lock", "c", "fifo", "hs", "s"};
    EXPECT_EQ(held, named_so_far);

    reader.drain();
    const ProgramRun run = first.finish();
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"c", "fifo", "hs", "s"}));
    for (const char* name : {"c", "s", "hs"}) EXPECT_EQ(read_file(folder / name), expected.at(name).bytes) << name;
  }
}

// The lock file of a name's claim is no table: naming it, in either form,
// is refused and leaves the folder as it was.
TEST(WholeOrBefore, TheLockFileOfAClaimIsNoTable) {
  for (const bool listed : {true, false}) {
    SCOPED_TRACE(listed ? "as arguments" : "piped");
    TempFolder folder;
    RunOptions options;
    if (listed) options.arguments = {"64", "c", ".c.lock", "hc", "hs"};
    const ProgramRun run = run_program(kBintab, listed ? "" : "64\nc .c.lock hc hs\n", folder.path(), options);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "BINTAB: \".c.lock\" cannot be created: it is the lock file of this run's claim of c (Enter "
                          "the sine twiddle table filename)\r\n");
    EXPECT_EQ(folder.files(), listed ? std::vector<std::string>{} : std::vector<std::string>{"c"});
  }
}

// A name that changes under a run, by a program that does not claim it (mv,
// an editor), is found before any rename: the run ends with status 1 and
// every name holds what it holds then.
TEST(WholeOrBefore, ANameChangedDuringTheRunIsNotReplaced) {
  struct Change {
    std::string title;
    std::string name;  // changed while the FIFO's pass waits: c is there at the start, hs is not
    std::string reason;
  } const changes[] = {
      {"the file replaced", "c", "it no longer holds the file that the run started with"},
      {"a file made where there was none", "hs", "a file of that name has been made since the run started"},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.title);
    TempFolder folder;
    plant_old_tables(folder, {"c", "s"});
    ASSERT_TRUE(make_fifo(folder / "fifo"));
    IdleReader reader(folder / "fifo");
    RunningProgram running(kBintab, "", folder.path(), with_arguments({"32766", "c", "s", "fifo", "hs"}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    write_file(folder / "other", "another program's file\r\n");
    fs::rename(folder / "other", folder / change.name);
    FolderState before = state_of(folder);
    std::erase_if(before, [](const auto& file) { return file.first.ends_with(".lock"); });  // the run's claims
    reader.drain();
    const ProgramRun run = running.finish();
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, "BINTAB: 32766 is not a power of two; the tables are written for it all the same.\r\n"
                          "BINTAB: cannot put " + change.name + " in place: " + change.reason +
                          "; every name is as it was before the run\r\n");
    FolderState after = state_of(folder);
    after.erase("fifo");  // written directly
    before.erase("fifo");
    EXPECT_TRUE(after == before) << ::testing::PrintToString(folder.files());
  }
}

// A stop signal while a FIFO table written directly waits for its reader:
// the line names the FIFO, and says that the other names are as they were.
TEST(WholeOrBefore, AStopSaysThatTheNamesAreAsTheyWere) {
  TempFolder folder;
  plant_old_tables(folder, {"c", "s"});
  ASSERT_TRUE(make_fifo(folder / "fifo"));
  FolderState before = state_of(folder);
  IdleReader reader(folder / "fifo");
  RunningProgram running(kBintab, "", folder.path(), with_arguments({"32766", "c", "s", "fifo", "hs"}));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  running.send_signal(SIGTERM);
  const ProgramRun run = running.finish();
  EXPECT_EQ(run.signal, SIGTERM);
  const std::regex report("BINTAB: 32766 is not a power of two; the tables are written for it all the same.\r\n"
                          "BINTAB: stopped by SIGTERM; incomplete tables: fifo \\([0-9]+ of 8191 lines(, the last "
                          "[0-9]+ lost)?\\); every other name is as it was before the run\r\n");
  EXPECT_TRUE(std::regex_match(run.errors, report)) << run.errors;
  FolderState after = state_of(folder);
  after.erase("fifo");  // written, so of a new time
  before.erase("fifo");
  EXPECT_TRUE(after == before);
}

#endif

}  // namespace
}  // namespace ophryx::testing

// make -j8 of a Makefile that writes tables and signals with all six
// programs, their replies given as arguments, interrupted again and again by
// a SIGINT to make's process group (as Ctrl-C at the terminal sends it) at
// random moments, each time made again to the end: every file must then hold
// exactly what its program writes, as --check tells. A table that an
// interrupted run left empty or cut short, with a time newer than its
// prerequisite, would be taken by make as made. Skipped where GNU make 4.3
// or later (for grouped targets, &:) is missing, and on Windows.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

#if !defined(_WIN32) && !defined(PROGRAMS_RUN_UNDER_AN_EMULATOR)

// The moments that can leave a file emptied or cut short are few (where a
// program creates its files: a few rounds in a hundred), so there are many
// rounds, each kept short by small tables.
constexpr int kRounds = 200;
constexpr std::uint64_t kSeed = 0x6d616b65'2d6a3821;

// One rule of the Makefile: the files it makes and the run that makes them.
struct Rule {
  std::string program;
  std::vector<std::string> targets;
  std::vector<std::string> replies;  // the arguments after the program's name
};

const std::vector<Rule> kRules = {
    {QUADTAB_PATH, {"qc", "qs", "qhc", "qhs"}, {"128", "qc", "qs", "qhc", "qhs"}},
    {QUADRTAB_PATH, {"rqc", "rqs", "rqcc", "rqcs"}, {"512", "rqc", "rqs", "rqcc", "rqcs"}},
    {BINTAB_PATH, {"bc", "bs", "bhc", "bhs"}, {"64", "bc", "bs", "bhc", "bhs"}},
    {BINRTAB_PATH, {"rbc", "rbs", "rbcc", "rbcs"}, {"1024", "rbc", "rbs", "rbcc", "rbcs"}},
    {MONOSIG_PATH, {"sig.dat"}, {"sig.dat", "256", "3", "s", "1.0", "3", "c", "0.5", "40", "r", "0.01"}},
    {DUOSIG_PATH, {"ev.dat", "od.dat"}, {"ev.dat", "od.dat", "512", "2", "p", "1", "10", "20", "r", "0.1"}},
};

// Every file depends on "inputs", which each round makes newer, so that
// every rule runs again; "check" checks every file, each program's files in
// a target of their own, so that make -j8 runs the checks side by side.
std::string makefile() {
  std::string all, rules, checks, check_rules;
  for (std::size_t i = 0; i < kRules.size(); ++i) {
    const Rule& rule = kRules[i];
    std::string targets, replies;
    for (const std::string& target : rule.targets) targets += " " + target;
    for (const std::string& reply : rule.replies) replies += " " + reply;
    all += targets;
    rules += targets.substr(1) + " &: inputs\n\t" + rule.program + replies + "\n";
    const std::string check = "check-" + std::to_string(i + 1);
    checks += " " + check;
    check_rules += check + ":\n\t" + rule.program + " --check" + replies + "\n";
  }
  return ".PHONY: all check" + checks + "\nall:" + all + "\n" + rules + "check:" + checks + "\n" + check_rules;
}

// The version of the make on the PATH ("4.3"), "" when there is none.
std::string make_version() {
  FILE* pipe = ::popen("make --version 2>/dev/null", "r");
  if (pipe == nullptr) return "";
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  const std::string text = read ? line : "";
  const std::string prefix = "GNU Make ";
  if (text.rfind(prefix, 0) != 0) return "";
  return text.substr(prefix.size(), text.find_first_of(" \n", prefix.size()) - prefix.size());
}

bool at_least_4_3(const std::string& version) {
  int major = 0, minor = 0;
  if (std::sscanf(version.c_str(), "%d.%d", &major, &minor) < 1) return false;
  return major > 4 || (major == 4 && minor >= 3);
}

// Starts make -j8 of `goal` in `folder` as the leader of a process group of
// its own, its output and error output appended to `log`, with SIGINT at its
// default (a test started with it ignored would interrupt nothing); a make
// that hangs is ended by an alarm.
pid_t start_make(const std::filesystem::path& folder, const std::filesystem::path& log, const char* goal = "all") {
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setpgid(0, 0);
    const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (out < 0 || ::chdir(folder.c_str()) != 0) ::_exit(125);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::signal(SIGINT, SIG_DFL);
    ::alarm(60);
    ::execlp("make", "make", "-j8", goal, static_cast<char*>(nullptr));
    ::_exit(126);
  }
  if (pid > 0) ::setpgid(pid, pid);  // in both, so that it is done before the signal
  return pid;
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

// The programs that an interrupted make leaves behind come to this process
// to be reaped, rather than to the system's first process, which may take
// its time: an ended program is then told from one still running.
void adopt_orphans() {
#ifdef PR_SET_CHILD_SUBREAPER
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
#endif
}

// Whether every process of the group has ended (a process that has ended
// and that nothing reaped counts as ended).
bool all_ended(pid_t group) {
#ifdef PR_SET_CHILD_SUBREAPER
  int status = 0;
  pid_t reaped;
  while ((reaped = ::waitpid(-group, &status, WNOHANG)) > 0) {
  }
  return reaped < 0 && errno == ECHILD;
#else
  return ::killpg(group, 0) != 0;
#endif
}

// Waits until every process of the group has ended; false when some are
// still there after a few seconds (they are then killed).
bool group_ended(pid_t group) {
  for (int i = 0; i < 1000; ++i) {
    if (all_ended(group)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ::killpg(group, SIGKILL);
  return false;
}

// Makes "inputs" newer than every file made so far, by the clock that the
// file system stamps files with.
void touch(const std::filesystem::path& file) {
  write_file(file, "");
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), nullptr, 0), 0);
}

// make -j8 of `goal` to its end: whether it ended with status 0, and its
// log when it did not.
::testing::AssertionResult make_to_the_end(const std::filesystem::path& folder, const std::filesystem::path& log,
                                            const char* goal) {
  std::filesystem::remove(log);
  const int status = wait_for(start_make(folder, log, goal));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "make " << goal << " failed:\n" << read_file(log);
}

#endif

TEST(InterruptedMake, MadeAgainEveryFileHoldsItsTableInFormat) {
#if defined(_WIN32)
  GTEST_SKIP() << "Windows has no GNU make of its own nor process groups to interrupt";
#elif defined(PROGRAMS_RUN_UNDER_AN_EMULATOR)
  GTEST_SKIP() << "the programs run under an emulator, which make does not know of";
#else
  const std::string version = make_version();
  if (!at_least_4_3(version)) {
    GTEST_SKIP() << (version.empty() ? std::string("no GNU make on the PATH")
                                     : "GNU make " + version + " is older than 4.3, which has grouped targets");
  }
  adopt_orphans();
  TempFolder folder, logs;
  write_file(folder / "Makefile", makefile());
  touch(folder / "inputs");
  const auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(make_to_the_end(folder.path(), logs / "make.log", "all"));
  const auto whole_run = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);

  SCOPED_TRACE("seed " + std::to_string(kSeed));
  std::mt19937_64 draw(kSeed);
  // From at once to the time a whole run takes.
  std::uniform_int_distribution<long> delay(0, whole_run.count());
  for (int round = 1; round <= kRounds && !HasFailure(); ++round) {
    const long microseconds = delay(draw);
    SCOPED_TRACE("round " + std::to_string(round) + ", SIGINT after " + std::to_string(microseconds) + " us");
    touch(folder / "inputs");
    std::filesystem::remove(logs / "interrupted.log");
    const pid_t make = start_make(folder.path(), logs / "interrupted.log");
    ASSERT_GT(make, 0);
    std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    ::killpg(make, SIGINT);
    wait_for(make);
    ASSERT_TRUE(group_ended(make)) << "make's programs did not end";
    // A stop that a program can act on leaves nothing beside the names.
    for (const std::string& name : folder.files()) EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
    ASSERT_TRUE(make_to_the_end(folder.path(), logs / "make.log", "all"));
    EXPECT_TRUE(make_to_the_end(folder.path(), logs / "check.log", "check"))
        << "after the interrupted make, which said:\n" << read_file(logs / "interrupted.log");
  }
#endif
}

}  // namespace
}  // namespace ophryx::testing

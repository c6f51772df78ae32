// The programs stopped by signals from outside: every signal that would end
// the run stops it early with whole lines and one true line on the error
// output, even where the output it still owes is stalled.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

#include <chrono>
#include <csignal>
#include <cstdint>
#include <map>
#include <random>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

const std::string kBintab = BINTAB_PATH;
const std::string kMonosig = MONOSIG_PATH;
const std::string kDuosig = DUOSIG_PATH;

// A stop with nothing it can still write ends this soon; the bound is what
// the run promises, far above what it takes.
constexpr std::chrono::milliseconds kPromptly(1000);

struct Signal {
  int number;
  std::string name;
};

// What the line of a stop says of each table it names.
struct Named {
  std::size_t lines = 0;
  long planned = -1;  // -1: "so far"
  std::size_t lost = 0;
};

// Parses "PROGRAM: stopped by SIGNAL; " and the tables after it; false when
// the errors are not one such line (which an emulator's own line may
// follow).
bool parse_stop(const std::string& errors, const std::string& program, const std::string& signal,
                std::map<std::string, Named>& named) {
  const std::string head = program + ": stopped by " + signal + "; ";
  const std::size_t end = errors.find("\r\n");
  if (errors.rfind(head, 0) != 0 || end == std::string::npos) return false;
  const std::string after = errors.substr(end + 2);
  if (!after.empty() && after.rfind("qemu: ", 0) != 0) return false;
  const std::string rest = errors.substr(head.size(), end - head.size());
  if (rest == "no table is incomplete") return true;
  const std::string kList = "incomplete tables: ";
  if (rest.rfind(kList, 0) != 0) return false;
  static const std::regex entry(
      "([^ ,]+) \\(([0-9]+)(?: of ([0-9]+) lines| lines? so far)(?:, the last (?:([0-9]+)|(one)) lost)?\\)(, |$)");
  std::string list = rest.substr(kList.size());
  std::smatch parts;
  while (!list.empty()) {
    if (!std::regex_search(list, parts, entry, std::regex_constants::match_continuous)) return false;
    Named table;
    table.lines = std::stoul(parts[2]);
    if (parts[3].matched) table.planned = std::stol(parts[3]);
    if (parts[4].matched) table.lost = std::stoul(parts[4]);
    if (parts[5].matched) table.lost = 1;
    named[parts[1]] = table;
    list = parts.suffix();
  }
  return true;
}

// The tables a run writes, by name, when nothing stops it.
std::map<std::string, std::string> reference_tables(const std::string& program, const std::string& replies,
                                                    const std::vector<std::string>& names) {
  TempFolder folder;
  EXPECT_EQ(run_program(program, replies, folder.path()).status, 0);
  std::map<std::string, std::string> tables;
  for (const std::string& name : names) tables[name] = read_file(folder / name);
  return tables;
}

const std::string kLongRun = "32766\nc s hc hs\n";  // 8191 lines in each table

std::vector<Signal> extra_stop_signals() {
  std::vector<Signal> signals;
#ifndef _WIN32
  signals = {{SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"}, {SIGALRM, "SIGALRM"},
             {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"}, {SIGXCPU, "SIGXCPU"}};
#ifdef SIGPWR
  signals.push_back({SIGPWR, "SIGPWR"});
#endif
#ifdef SIGSTKFLT
  signals.push_back({SIGSTKFLT, "SIGSTKFLT"});
#endif
#ifdef __linux__
  signals.push_back({SIGPOLL, "SIGPOLL"});
#endif
#ifdef SIGRTMIN
  signals.push_back({SIGRTMIN, "SIGRTMIN"});
  signals.push_back({SIGRTMIN + 3, "SIGRTMIN+3"});
  signals.push_back({SIGRTMAX - 2, "SIGRTMAX-2"});
  signals.push_back({SIGRTMAX - 14, "SIGRTMAX-14"});
#endif
#endif
  return signals;
}

// Each signal sent while BINTAB waits with its console full in the middle
// of its twiddle pass: whole leading lines, the line that says so, and the
// run ended by that signal.
TEST(StopSignals, EverySignalThatWouldEndTheRunIsAnEarlyStop) {
  SKIP_ON_WINDOWS("no signals");
  const auto expected = reference_tables(kBintab, kLongRun, {"c", "s"});
  for (const Signal& signal : extra_stop_signals()) {
    SCOPED_TRACE(signal.name);
    TempFolder folder;
    RunningProgram running(kBintab, kLongRun, folder.path(), Console::held_pipe);
    wait_until_still(folder / "c");
    running.send_signal(signal.number);
    const ProgramRun run = running.finish();
    EXPECT_EQ(run.signal, signal.number);
    std::map<std::string, Named> named;
    ASSERT_TRUE(parse_stop(run.errors, "BINTAB", signal.name, named)) << run.errors;
    ASSERT_EQ(named.size(), 2u) << run.errors;
    for (const auto& [name, table] : named) {
      EXPECT_EQ(table.planned, 8191) << name;
      EXPECT_EQ(table.lost, 0u) << name;
      EXPECT_GT(table.lines, 0u) << name;
      EXPECT_EQ(read_file(folder / name), expected.at(name).substr(0, table.lines * 24)) << name;
    }
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"c", "s"}));
  }
}

// nohup, or a background job of a script: the signals it ignores stay
// ignored, and the run goes on to its end. SIGXFSZ is always ignored, so
// that an exceeded file-size limit is a failed write the run reports.
TEST(StopSignals, ASignalIgnoredAtTheStartStaysIgnored) {
  SKIP_ON_WINDOWS("no signals");
#ifndef _WIN32
  const auto expected = reference_tables(kBintab, kLongRun, {"c", "s", "hc", "hs"});
  TempFolder folder;
  RunOptions ignoring(Console::held_pipe);
  ignoring.ignored_signals = {SIGHUP, SIGUSR1, SIGTERM};
  RunningProgram running(kBintab, kLongRun, folder.path(), ignoring);
  wait_until_still(folder / "c");
  for (int signal : {SIGHUP, SIGUSR1, SIGTERM, SIGXFSZ}) running.send_signal(signal);
  const ProgramRun run = running.finish();
  EXPECT_EQ(run.signal, 0);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.errors, "");
  for (const auto& [name, table] : expected) EXPECT_EQ(read_file(folder / name), table) << name;
#endif
}

// A stop whose line cannot be written, the error output being a full pipe
// that nothing reads (every sine past 2^31 writes a TLOSS line), gives the
// line up: the run ends at once, by the signal.
TEST(StopSignals, AStalledErrorOutputCannotHoldUpTheStop) {
  SKIP_ON_WINDOWS("no signals");
  for (const Signal& signal : std::vector<Signal>{{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}}) {
    SCOPED_TRACE(signal.name);
    TempFolder folder;
    RunOptions stalled;
    stalled.errors_held = true;
    RunningProgram running(kMonosig, "m\n4096 1\ns 1 1e30\n", folder.path(), stalled);
    running.wait_until_errors_still();
    running.send_signal(signal.number);
    EXPECT_TRUE(running.ends_within(kPromptly));
    const ProgramRun run = running.finish();
    EXPECT_EQ(run.signal, signal.number);
    const std::string kTloss = "sin: TLOSS error\r\n";
    ASSERT_EQ(run.errors.size() % kTloss.size(), 0u);
    for (std::size_t at = 0; at < run.errors.size(); at += kTloss.size()) {
      ASSERT_EQ(run.errors.substr(at, kTloss.size()), kTloss) << at;
    }
    EXPECT_EQ(read_file(folder / "m"), "");  // the samples are summed before any is written
  }
}

// BINTAB writing its twiddle tables into two FIFOs whose readers never
// read: the stop gives up the lines it cannot write, says so, and ends the
// run at once. What each FIFO holds is exactly what the line says.
TEST(StopSignals, StalledFifoTablesCannotHoldUpTheStop) {
  SKIP_ON_WINDOWS("no FIFOs");
#ifndef _WIN32
  const auto expected = reference_tables(kBintab, kLongRun, {"c", "s"});
  for (const Signal& signal : std::vector<Signal>{{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(signal.name);
    TempFolder folder;
    std::map<std::string, int> readers;
    for (const char* name : {"c", "s"}) {
      ASSERT_TRUE(make_fifo(folder / name));
      readers[name] = ::open((folder / name).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      ASSERT_GE(readers[name], 0);
    }
    RunningProgram running(kBintab, kLongRun, folder.path(), RunOptions());
    for (const auto& [name, fd] : readers) wait_until_pipe_still(fd);
    running.send_signal(signal.number);
    EXPECT_TRUE(running.ends_within(kPromptly));
    const ProgramRun run = running.finish();
    EXPECT_EQ(run.signal, signal.number);
    std::map<std::string, Named> named;
    ASSERT_TRUE(parse_stop(run.errors, "BINTAB", signal.name, named)) << run.errors;
    ASSERT_EQ(named.size(), 2u) << run.errors;
    for (const auto& [name, fd] : readers) {
      std::string held;
      char bytes[4096];
      for (long got; (got = ::read(fd, bytes, sizeof bytes)) > 0;) held.append(bytes, static_cast<std::size_t>(got));
      ::close(fd);
      EXPECT_EQ(held, expected.at(name).substr(0, named[name].lines * 24)) << name;
      EXPECT_EQ(named[name].planned, 8191) << name;
    }
    // Each entry writes its sine line before its cosine line; the lines
    // lost are those the run wrote and the FIFO never got.
    const std::size_t sines = named["s"].lines + named["s"].lost;
    const std::size_t cosines = named["c"].lines + named["c"].lost;
    EXPECT_TRUE(sines == cosines || sines == cosines + 1) << run.errors;
    EXPECT_GT(named["c"].lost + named["s"].lost, 0u) << run.errors;
  }
#endif
}

// DUOSIG with an odd count writes (N + 1) / 2 lines to each file, the odd
// one ending just past the signal.
TEST(StopSignals, DuosigReportsBothFilesOfAnOddCount) {
  SKIP_ON_WINDOWS("no signals");
  const std::string replies = "e o\n4095 1\ns 1 3\n";
  const auto expected = reference_tables(kDuosig, replies, {"e", "o"});
  ASSERT_EQ(line_count(expected.at("o")), 2048u);
  TempFolder folder;
  RunningProgram running(kDuosig, replies, folder.path(), Console::held_pipe);
  wait_until_still(folder / "e");
  running.send_signal(SIGTERM);
  const ProgramRun run = running.finish();
  EXPECT_EQ(run.signal, SIGTERM);
  std::map<std::string, Named> named;
  ASSERT_TRUE(parse_stop(run.errors, "DUOSIG", "SIGTERM", named)) << run.errors;
  ASSERT_EQ(named.size(), 2u) << run.errors;
  for (const auto& [name, table] : named) {
    EXPECT_EQ(table.planned, 2048) << name;
    EXPECT_GT(table.lines, 0u) << name;
    EXPECT_LT(table.lines, 2048u) << name;
    EXPECT_EQ(read_file(folder / name), expected.at(name).substr(0, table.lines * 24)) << name;
  }
}

#ifdef SIGNAL_AFTER_EMPTYING_PATH

// SIGINT right after the run has emptied its Nth table, over tables of
// another run: the line names every table emptied and not complete.
TEST(StopSignals, ATableCountsFromTheMomentItIsEmptied) {
  const std::string kOld = " 7.00000000000000e+000\r\n";
  struct Case {
    std::string program, name, replies;
    int emptying;
    std::string named;
    std::map<std::string, std::string> held;  // "old", "" or "new"
  } const cases[] = {
      {kBintab, "BINTAB", "16\nc s hc hs\n", 1, "c (0 lines so far)",
       {{"c", ""}, {"s", "old"}, {"hc", "old"}, {"hs", "old"}}},
      {kBintab, "BINTAB", "16\nc s hc hs\n", 2, "c (0 lines so far), s (0 lines so far)",
       {{"c", ""}, {"s", ""}, {"hc", "old"}, {"hs", "old"}}},
      {kBintab, "BINTAB", "16\nc s hc hs\n", 3, "hc (0 lines so far)",
       {{"c", "new"}, {"s", "new"}, {"hc", ""}, {"hs", "old"}}},
      {kBintab, "BINTAB", "16\nc s hc hs\n", 4, "hc (0 lines so far), hs (0 lines so far)",
       {{"c", "new"}, {"s", "new"}, {"hc", ""}, {"hs", ""}}},
      {kMonosig, "MONOSIG", "m\n16 1\ns 1 1\n", 1, "m (0 lines so far)", {{"m", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name + ", emptying " + std::to_string(c.emptying));
    std::vector<std::string> names;
    for (const auto& [name, state] : c.held) names.push_back(name);
    const auto complete = reference_tables(c.program, c.replies, names);
    TempFolder folder;
    for (const std::string& name : names) write_file(folder / name, kOld);
    RunOptions signalled;
    signalled.environment = {std::string("LD_PRELOAD=") + SIGNAL_AFTER_EMPTYING_PATH,
                             "OPHRYX_SIGNAL_AFTER_EMPTYING=" + std::to_string(c.emptying),
                             "ASAN_OPTIONS=verify_asan_link_order=0"};
    const ProgramRun run = run_program(c.program, c.replies, folder.path(), signalled);
    EXPECT_EQ(run.signal, SIGINT);
    EXPECT_EQ(run.errors, c.name + ": stopped by SIGINT; incomplete tables: " + c.named + "\r\n");
    for (const auto& [name, state] : c.held) {
      EXPECT_EQ(read_file(folder / name), state == "old" ? kOld : state == "new" ? complete.at(name) : "") << name;
    }
  }
}

#endif

#ifdef COUNTING_WRITES_PATH

// SIGTERM right after the Nth write to a file of a piped run (each pass
// writes its two lock files first, then 21 lines at a time to its tables
// in turn, the sine table first, then their last lines): the line names
// exactly the lines that each table holds, the first of a complete run.
TEST(StopSignals, AStopRightAfterAWriteCountsEveryLine) {
  const auto complete = reference_tables(kBintab, kLongRun, {"c", "s", "hc", "hs"});
  const struct {
    long after;
    std::string named;
  } cases[] = {
      {3, "incomplete tables: c (20 of 8191 lines), s (21 of 8191 lines)"},
      {4, "incomplete tables: c (21 of 8191 lines), s (21 of 8191 lines)"},
      {782, "incomplete tables: c (8190 of 8191 lines), s (8190 of 8191 lines)"},
      {783, "no table is incomplete"},
      {787, "incomplete tables: hc (20 of 8191 lines), hs (21 of 8191 lines)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("after write " + std::to_string(c.after));
    TempFolder folder;
    RunOptions signalled;
    signalled.environment = {std::string("LD_PRELOAD=") + COUNTING_WRITES_PATH,
                             "OPHRYX_SIGNAL_AFTER_WRITE=" + std::to_string(c.after),
                             "ASAN_OPTIONS=verify_asan_link_order=0"};
    const ProgramRun run = run_program(kBintab, kLongRun, folder.path(), signalled);
    EXPECT_EQ(run.signal, SIGTERM);
    EXPECT_EQ(run.errors, "BINTAB: stopped by SIGTERM; " + c.named + "\r\n");
    std::map<std::string, Named> named;
    ASSERT_TRUE(parse_stop(run.errors, "BINTAB", "SIGTERM", named));
    for (const std::string& name : folder.files()) {
      if (name.starts_with(".")) continue;  // the lock files of the claims
      const std::string held = read_file(folder / name);
      const auto entry = named.find(name);
      EXPECT_EQ(held, entry == named.end() ? complete.at(name) : complete.at(name).substr(0, entry->second.lines * 24))
          << name;
    }
  }
}

#endif

// SIGINT at random moments of short runs over complete tables of another
// run: a table the line does not name is as it was or complete, and one
// it names holds exactly the lines it says, the first of a complete run.
TEST(StopSignals, TheStopNamesEveryTableItLeftIncomplete) {
  SKIP_ON_WINDOWS("no signals");
  struct Case {
    std::string program, name, old_replies, replies;
    std::vector<std::string> tables;
  } const cases[] = {
      {kBintab, "BINTAB", "16384\nc s hc hs\n", kLongRun, {"c", "s", "hc", "hs"}},
      {kMonosig, "MONOSIG", "m\n1000 1\nc 1 2\n", "m\n4096 1\ns 1 3\n", {"m"}},
      {kDuosig, "DUOSIG", "e o\n1000 1\nc 1 2\n", "e o\n4095 2\ns 1 3\nr 0.5\n", {"e", "o"}},
  };
  constexpr std::uint32_t kSeed = 20260123;
  constexpr int kRounds = 100;
  std::mt19937 random(kSeed);
  for (const Case& c : cases) {
    const auto old_tables = reference_tables(c.program, c.old_replies, c.tables);
    const auto new_tables = reference_tables(c.program, c.replies, c.tables);
    // The moments range over a whole run as long as one takes here.
    const auto started = std::chrono::steady_clock::now();
    reference_tables(c.program, c.replies, c.tables);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - started);
    std::uniform_int_distribution<long> moment(0, span.count());
    for (int round = 0; round < kRounds; ++round) {
      const long delay = moment(random);
      SCOPED_TRACE(c.name + ", seed " + std::to_string(kSeed) + ", round " + std::to_string(round) + ", " +
                   std::to_string(delay) + " us");
      TempFolder folder;
      for (const auto& [name, table] : old_tables) write_file(folder / name, table);
      RunningProgram running(c.program, c.replies, folder.path(), RunOptions());
      std::this_thread::sleep_for(std::chrono::microseconds(delay));
      running.send_signal(SIGINT);
      const ProgramRun run = running.finish();
      std::map<std::string, Named> named;
      // Without a line the signal came before the run could act on it,
      // before any table was touched.
      const bool told = !run.errors.empty() && run.errors.rfind("qemu: ", 0) != 0;
      if (run.signal == 0) {
        EXPECT_EQ(run.status, 0);
      } else {
        ASSERT_EQ(run.signal, SIGINT);
        if (told) {
          ASSERT_TRUE(parse_stop(run.errors, c.name, "SIGINT", named)) << run.errors;
        }
      }
      for (const std::string& name : c.tables) {
        const std::string held = read_file(folder / name);
        const auto entry = named.find(name);
        if (entry == named.end()) {
          EXPECT_TRUE(held == old_tables.at(name) || held == new_tables.at(name))
              << name << " holds " << held.size() << " bytes, unnamed: " << run.errors;
          EXPECT_TRUE(run.signal == 0 || told || held == old_tables.at(name)) << name;
        } else {
          EXPECT_EQ(entry->second.lost, 0u) << name;
          EXPECT_EQ(held, new_tables.at(name).substr(0, entry->second.lines * 24))
              << name << " holds " << held.size() << " bytes: " << run.errors;
          if (entry->second.planned >= 0) {
            EXPECT_EQ(entry->second.planned * 24L, static_cast<long>(new_tables.at(name).size())) << name;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace ophryx::testing

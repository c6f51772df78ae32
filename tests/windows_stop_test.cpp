// A console control event typed while BINTAB waits in the middle of its
// twiddle pass, its console full: the run ends with STATUS_CONTROL_C_EXIT,
// the twiddle tables on disk hold whole lines only, the first lines of a
// full run, and the error output says how many. The event is sent by
// console_control_sender, which puts the program on a console of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "program_run.h"

namespace ophryx::testing {
namespace {

const std::string kBintab = BINTAB_PATH;
const std::string kSender = CONSOLE_CONTROL_SENDER_PATH;

const std::string kLongRun = "32766\nc s hc hs\n";  // 8191 lines in each table

struct Sent {
  DWORD status = 0;    // the sender's: 2 when the system could not send the event
  std::string report;  // what it printed
};

// Runs the sender on BINTAB in `folder`, watching c, with `event` ("c" or
// "break"); it is ended after two minutes.
Sent send_event(const std::string& event, const std::filesystem::path& folder) {
  const TempFolder streams;
  write_file(streams / "replies", kLongRun);
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE report = ::CreateFileW((streams / "report").wstring().c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (report == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the sender's report");
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = report;
  startup.hStdError = report;
  std::string command;
  for (const std::string& word : {kSender, kBintab, folder.string(), (streams / "replies").string(), std::string("c"), event}) {
    command += "\"" + word + "\" ";
  }
  PROCESS_INFORMATION started{};
  // Without a console of its own: the sender makes the program's.
  const bool ran = ::CreateProcessA(kSender.c_str(), command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS,
                                    nullptr, nullptr, &startup, &started);
  ::CloseHandle(report);
  if (!ran) throw std::runtime_error("cannot start " + kSender);
  ::CloseHandle(started.hThread);
  if (::WaitForSingleObject(started.hProcess, 120'000) != WAIT_OBJECT_0) ::TerminateProcess(started.hProcess, 255);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  Sent sent;
  ::GetExitCodeProcess(started.hProcess, &sent.status);
  ::CloseHandle(started.hProcess);
  sent.report = read_file(streams / "report");
  return sent;
}

void expect_stopped_by(const std::string& event, const std::string& name) {
  TempFolder reference, folder;
  ASSERT_EQ(run_program(kBintab, kLongRun, reference.path()).status, 0);
  const Sent sent = send_event(event, folder.path());
  if (sent.status == 2) GTEST_SKIP() << sent.report;
  ASSERT_EQ(sent.status, 0u) << sent.report;
  const std::regex report("C000013A\n" "BINTAB: stopped by " + name +
                          "; incomplete tables: c \\(([0-9]+) of 8191 lines\\), s \\(([0-9]+) of 8191 lines\\)\r\n");
  std::smatch parts;
  ASSERT_TRUE(std::regex_match(sent.report, parts, report)) << sent.report;
  const std::size_t lines = std::stoul(parts[1]);
  EXPECT_EQ(parts[2], parts[1]);
  EXPECT_GT(lines, 0u);
  EXPECT_LT(lines, 8191u);
  EXPECT_EQ(read_file(folder / "c"), read_file(reference / "c").substr(0, lines * 24));
  EXPECT_EQ(read_file(folder / "s"), read_file(reference / "s").substr(0, lines * 24));
  EXPECT_EQ(folder.files(), (std::vector<std::string>{"c", "s"}));
}

TEST(WindowsStop, CtrlCLeavesWholeLinesAndSaysWhichTablesAreIncomplete) { expect_stopped_by("c", "Ctrl-C"); }

TEST(WindowsStop, CtrlBreakLeavesWholeLinesAndSaysWhichTablesAreIncomplete) {
  expect_stopped_by("break", "Ctrl-Break");
}

}  // namespace
}  // namespace ophryx::testing

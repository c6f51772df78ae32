// Types a console control event at a program in the middle of its tables:
//
//   console_control_sender PROGRAM FOLDER REPLIES WATCHED (c|break)
//
// starts PROGRAM in FOLDER on a pseudo console of its own, with REPLIES as
// its standard input and a pipe as its standard output that is read only
// after the event, so that the program waits in a console write once the
// pipe is full. When the file WATCHED (in FOLDER) has stopped growing, it
// sends Ctrl-C or Ctrl-Break to the console, lets the program end and
// prints its exit code in hex on a line of its own, then its error output.
// Where the system makes no pseudo console or sends no event it prints
// "unavailable: " and why, and exits with 2.
//
// An event goes to every process of a console, the sender among them once
// it joins the program's. It ignores the event, a choice that the programs
// it starts afterwards would inherit: hence a program of its own, apart
// from the tests.
#define NTDDI_VERSION 0x0A000006  // Windows 10 1809, the first with pseudo consoles
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "wait_until_still.h"

namespace {

HANDLE own_output = nullptr;  // the sender's standard output, taken before it joins another console

void print(const std::string& text) {
  DWORD written = 0;
  ::WriteFile(own_output, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
}

int unavailable(const std::string& why) {
  print("unavailable: " + why + " (error " + std::to_string(::GetLastError()) + ")\n");
  return 2;
}

// Reads `pipe` to its end, keeping what it gives in `bytes` if asked to.
void drain(HANDLE pipe, std::string* bytes) {
  char buffer[4096];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    if (bytes != nullptr) bytes->append(buffer, got);
  }
  ::CloseHandle(pipe);
}

// A pipe whose writing end a started program inherits.
bool make_pipe(HANDLE& read_end, HANDLE& write_end) {
  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) return false;
  return ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0) != 0;
}

}  // namespace

int main(int argc, char** argv) {
  own_output = ::GetStdHandle(STD_OUTPUT_HANDLE);
  if (argc != 6) {
    std::fprintf(stderr, "usage: console_control_sender PROGRAM FOLDER REPLIES WATCHED (c|break)\n");
    return 1;
  }
  const std::string program = argv[1];
  const std::filesystem::path folder = argv[2];
  const DWORD event = std::string(argv[5]) == "break" ? CTRL_BREAK_EVENT : CTRL_C_EVENT;

  // The pseudo console's own ends; what it draws is read and thrown away,
  // so that it never waits to draw.
  HANDLE console_in_read, console_in_write, console_out_read, console_out_write;
  if (!::CreatePipe(&console_in_read, &console_in_write, nullptr, 0) ||
      !::CreatePipe(&console_out_read, &console_out_write, nullptr, 0)) {
    return unavailable("no pipe for a pseudo console");
  }
  HPCON console = nullptr;
  const HRESULT made = ::CreatePseudoConsole(COORD{80, 25}, console_in_read, console_out_write, 0, &console);
  if (FAILED(made)) {
    ::SetLastError(static_cast<DWORD>(made));
    return unavailable("no pseudo console");
  }
  ::CloseHandle(console_in_read);
  ::CloseHandle(console_out_write);
  std::thread(drain, console_out_read, nullptr).detach();

  SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
  HANDLE input = ::CreateFileA(argv[3], GENERIC_READ, FILE_SHARE_READ, &inheritable, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE output_read, output_write, errors_read, errors_write;
  if (input == INVALID_HANDLE_VALUE || !make_pipe(output_read, output_write) || !make_pipe(errors_read, errors_write)) {
    std::fprintf(stderr, "console_control_sender: cannot open the program's streams\n");
    return 1;
  }

  SIZE_T size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::string attribute_bytes(size, '\0');
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attribute_bytes.data());
  ::InitializeProcThreadAttributeList(attributes, 1, 0, &size);
  ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_PSEUDOCONSOLE, console, sizeof console, nullptr,
                              nullptr);
  STARTUPINFOEXA startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input;
  startup.StartupInfo.hStdOutput = output_write;
  startup.StartupInfo.hStdError = errors_write;
  startup.lpAttributeList = attributes;
  std::string command = "\"" + program + "\"";
  PROCESS_INFORMATION started{};
  if (!::CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, TRUE, EXTENDED_STARTUPINFO_PRESENT,
                        nullptr, folder.string().c_str(), &startup.StartupInfo, &started)) {
    std::fprintf(stderr, "console_control_sender: cannot start %s (error %lu)\n", program.c_str(), ::GetLastError());
    return 1;
  }
  ::CloseHandle(started.hThread);
  ::CloseHandle(input);
  ::CloseHandle(output_write);
  ::CloseHandle(errors_write);
  std::string errors;
  std::thread error_reader(drain, errors_read, &errors);

  ophryx::testing::wait_until_still(folder / argv[4]);
  ::FreeConsole();
  const char* refused = nullptr;
  if (!::AttachConsole(started.dwProcessId)) {
    refused = "no joining the program's pseudo console";
  } else if (!::SetConsoleCtrlHandler(nullptr, TRUE)) {
    refused = "no ignoring console events";
  } else if (!::GenerateConsoleCtrlEvent(event, 0)) {
    refused = event == CTRL_C_EVENT ? "no Ctrl-C sent to a console" : "no Ctrl-Break sent to a console";
  }
  if (refused != nullptr) {
    const int status = unavailable(refused);
    ::TerminateProcess(started.hProcess, 255);
    error_reader.join();
    return status;
  }

  // The event comes a moment later, on a thread of the program's own. The
  // console is read only once the program has ended, so that the event
  // finds it still waiting in its console write; a program that the event
  // has not ended within 20 s then runs to its end.
  ::WaitForSingleObject(started.hProcess, 20'000);
  drain(output_read, nullptr);
  if (::WaitForSingleObject(started.hProcess, 60'000) != WAIT_OBJECT_0) ::TerminateProcess(started.hProcess, 255);
  ::WaitForSingleObject(started.hProcess, INFINITE);
  DWORD code = 0;
  ::GetExitCodeProcess(started.hProcess, &code);
  error_reader.join();
  ::ClosePseudoConsole(console);
  char line[16];
  std::snprintf(line, sizeof line, "%08lX\n", static_cast<unsigned long>(code));
  print(line + errors);
  return 0;
}

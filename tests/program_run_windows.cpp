// Running a program in a test on Windows: handles, pipes and CreateProcessW.
#include <windows.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>
#include <string>

#include "program_run_platform.h"

namespace ophryx::testing {

namespace {

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// One word of a command line as CommandLineToArgvW and the C runtime split
// it again: in quotes, with each quote and the backslashes before a quote or
// the closing quote doubled as their rules ask.
std::wstring quoted_argument(const std::wstring& text) {
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t ch : text) {
    if (ch == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(ch == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += ch;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

std::wstring wide(const std::string& text) {
  const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
  return out;
}

}  // namespace

namespace os {

Stream open_for_child(const std::filesystem::path& file, bool writing) {
  HANDLE handle =
      ::CreateFileW(file.wstring().c_str(), writing ? GENERIC_WRITE : GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inheritable,
                    writing ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
  return handle;
}

void close_stream(Stream& stream) {
  if (stream != kClosed) ::CloseHandle(stream);
  stream = kClosed;
}

std::array<Stream, 2> make_pipe(int child_end, bool /*non_blocking_child_end*/) {
  std::array<Stream, 2> ends{kClosed, kClosed};
  if (!::CreatePipe(&ends[0], &ends[1], &inheritable, 0)) throw std::runtime_error("no pipe");
  ::SetHandleInformation(ends[1 - child_end], HANDLE_FLAG_INHERIT, 0);
  return ends;
}

Child start(const std::string& program, const std::filesystem::path& folder, std::array<Stream, 3> streams,
            const RunOptions& options, Stream /*also_closed_in_child*/) {
  if (options.file_size_limit >= 0) throw std::runtime_error("Windows has no limit on the size of a file");
  if (options.hide_null_device || !options.environment.empty()) {
    throw std::runtime_error("Windows runs the programs with their own null device and environment");
  }
  if (options.user >= 0 || options.group >= 0 || options.address_space_limit >= 0 || options.new_network_namespace) {
    throw std::runtime_error("Windows runs the programs as the test's user, without limits or namespaces");
  }
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = streams[0];
  startup.hStdOutput = streams[1];
  startup.hStdError = streams[2];
  const std::wstring application = std::filesystem::path(program).wstring();
  std::wstring command = quoted_argument(application);
  for (const std::string& argument : options.arguments) command += L" " + quoted_argument(wide(argument));
  PROCESS_INFORMATION started{};
  // Without a console of its own, the program sees only the streams given.
  // Wine, busy with many tests at once, now and then refuses a start that
  // succeeds a moment later; a few tries tell that from a program that
  // cannot start.
  for (int attempt = 1;; ++attempt) {
    if (::CreateProcessW(application.c_str(), command.data(), nullptr, nullptr, TRUE, DETACHED_PROCESS, nullptr,
                         folder.wstring().c_str(), &startup, &started)) {
      break;
    }
    if (attempt == 5) {
      throw std::runtime_error("cannot start " + program + " (error " + std::to_string(::GetLastError()) + ")");
    }
    ::Sleep(100 * attempt);
  }
  ::CloseHandle(started.hThread);
  return {started.hProcess};
}

int wait_for(Child& child, int* /*signal*/) {
  int status = -1;
  DWORD code = 0;
  if (::WaitForSingleObject(child.process, kRunLimitSeconds * 1000) != WAIT_OBJECT_0) {
    ::TerminateProcess(child.process, 255);
    ::WaitForSingleObject(child.process, INFINITE);
  } else if (::GetExitCodeProcess(child.process, &code)) {
    status = static_cast<int>(code);
  }
  ::CloseHandle(child.process);
  child.process = nullptr;
  return status;
}

void kill_child(Child& child) { ::TerminateProcess(child.process, 255); }

bool write_all(Stream stream, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    if (!::WriteFile(stream, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr)) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

long collect(Stream pipe, std::string& output, int timeout_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    DWORD available = 0;
    if (!::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return -1;
    if (available > 0) {
      char buffer[4096];
      DWORD got = 0;
      if (!::ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof buffer), &got, nullptr) || got == 0) return -1;
      output.append(buffer, got);
      return static_cast<long>(got);
    }
    if (std::chrono::steady_clock::now() >= deadline) return 0;
    ::Sleep(1);
  }
}

long long offset_of(Stream file) {
  LARGE_INTEGER position{};
  return ::SetFilePointerEx(file, LARGE_INTEGER{}, &position, FILE_CURRENT) ? position.QuadPart : -1;
}

// The bytes that a pipe holds, not yet read. A pipe read to its end, with
// its writing end closed, reports itself broken: it holds nothing.
long long held_by(Stream pipe) {
  DWORD available = 0;
  if (::PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr)) return static_cast<long long>(available);
  return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
}

bool open_terminal(Stream&, Stream&) { return false; }

int finish_at_terminal(Stream, Child&, std::string&) { throw std::runtime_error("Windows has no pseudo-terminal"); }

}  // namespace os

RunningProgram::RunningProgram(const std::string&, std::string_view, const std::filesystem::path&,
                               const RunOptions&) {
  throw std::runtime_error("Windows sends a program no signals");
}
RunningProgram::~RunningProgram() = default;
void RunningProgram::send_signal(int) {}
bool RunningProgram::ends_within(std::chrono::milliseconds) { return false; }
void RunningProgram::wait_until_errors_still() {}
ProgramRun RunningProgram::finish() { return {}; }
void wait_until_pipe_still(int) {}

}  // namespace ophryx::testing

#include "common/platform.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

namespace ophryx::platform {

namespace {

// The system handle of a descriptor, or nothing when the descriptor is
// closed or was started without one (the C runtime gives -2 then).
HANDLE handle_of(int fd) {
  const intptr_t handle = ::_get_osfhandle(fd);
  return handle == -1 || handle == -2 || handle == 0 ? nullptr : reinterpret_cast<HANDLE>(handle);
}

// A name as Windows takes it: UTF-8 when the bytes are valid UTF-8, the
// ANSI code page otherwise; nothing when neither converts it.
std::optional<std::wstring> wide_name(const std::string& name) {
  for (const UINT code_page : {static_cast<UINT>(CP_UTF8), static_cast<UINT>(CP_ACP)}) {
    const DWORD flags = code_page == CP_UTF8 ? MB_ERR_INVALID_CHARS : 0;
    const int size = static_cast<int>(std::min<std::size_t>(name.size(), INT_MAX));
    const int length = ::MultiByteToWideChar(code_page, flags, name.data(), size, nullptr, 0);
    if (length <= 0 && !name.empty()) continue;
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    ::MultiByteToWideChar(code_page, flags, name.data(), size, wide.data(), length);
    return wide;
  }
  return std::nullopt;
}

std::optional<FileStatus> status_of_handle(HANDLE handle) {
  FileStatus file;
  switch (::GetFileType(handle)) {
    case FILE_TYPE_DISK: file.regular = true; break;
    case FILE_TYPE_PIPE: file.pipe = true; break;
    case FILE_TYPE_CHAR: return file;  // a console, the null device, a serial port
    default: return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (!::GetFileInformationByHandle(handle, &information)) {
    // A pipe that tells no identity cannot be told apart from another one.
    return std::nullopt;
  }
  if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) file.regular = false;
  file.identity = {information.dwVolumeSerialNumber,
                   static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
  return file;
}

// Every descriptor write and read moves at most this many bytes at once.
unsigned int chunk(std::size_t size) { return static_cast<unsigned int>(std::min<std::size_t>(size, INT_MAX)); }

}  // namespace

void open_closed_standard_streams() {
  for (int fd : {kInput, kOutput, kErrorOutput}) {
    if (handle_of(fd) != nullptr) continue;
    const int null_device = ::_open("NUL", (fd == kInput ? _O_RDONLY : _O_WRONLY) | _O_BINARY);
    if (null_device < 0) continue;
    if (null_device != fd) {
      ::_dup2(null_device, fd);
      ::_close(null_device);
    }
  }
}

void make_write_failures_errors() {}

void pass_bytes_unchanged() {
  for (int fd : {kInput, kOutput, kErrorOutput}) ::_setmode(fd, _O_BINARY);
  for (int fd : {kOutput, kErrorOutput}) {
    DWORD mode;
    HANDLE console = handle_of(fd);
    if (console != nullptr && ::GetConsoleMode(console, &mode)) {
      ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
    }
  }
}

std::optional<FileStatus> status_of_path(const std::string& path) {
  const std::optional<std::wstring> name = wide_name(path);
  if (!name) return std::nullopt;
  // No access asked and every sharing allowed: this opens nothing for
  // reading or writing and is refused by no other program's open.
  HANDLE handle = ::CreateFileW(name->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
  const std::optional<FileStatus> status = status_of_handle(handle);
  ::CloseHandle(handle);
  return status;
}

std::optional<FileStatus> status_of_descriptor(int fd) {
  HANDLE handle = handle_of(fd);
  if (handle == nullptr) return std::nullopt;
  return status_of_handle(handle);
}

int open_for_writing(const std::string& path, std::string& reason) {
  const std::optional<std::wstring> name = wide_name(path);
  if (!name) {
    reason = std::strerror(EINVAL);
    return -1;
  }
  const int fd =
      ::_wopen(name->c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) reason = std::strerror(errno);
  return fd;
}

long write_some(int fd, const char* bytes, std::size_t size) { return ::_write(fd, bytes, chunk(size)); }

long read_some(int fd, char* buffer, std::size_t size) { return ::_read(fd, buffer, chunk(size)); }

bool truncate_file(int fd, std::int64_t size) {
  const errno_t error = ::_chsize_s(fd, size);
  if (error != 0) errno = error;
  return error == 0;
}

bool close_file(int fd) { return ::_close(fd) == 0; }

bool is_terminal(int fd) {
  DWORD mode;
  HANDLE handle = handle_of(fd);
  return handle != nullptr && ::GetConsoleMode(handle, &mode);
}

}  // namespace ophryx::platform

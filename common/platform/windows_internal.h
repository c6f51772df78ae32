#pragma once

// Small helpers that the Windows files of this layer share; nothing outside
// it includes this.

#include <io.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>

#include "common/platform/platform.h"

namespace ophryx::platform::windows {

// The system handle of a descriptor, or nothing when the descriptor is
// closed or was started without one (the C runtime gives -2 then).
inline HANDLE handle_of(int fd) {
  const intptr_t handle = ::_get_osfhandle(fd);
  return handle == -1 || handle == -2 || handle == 0 ? nullptr : reinterpret_cast<HANDLE>(handle);
}

// A name as Windows takes it: UTF-8 when the bytes are valid UTF-8, the
// ANSI code page otherwise; nothing when neither converts it.
inline std::optional<std::wstring> wide_name(const std::string& name) {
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

// A name given back in UTF-8.
inline std::string narrow_name(const std::wstring& name) {
  const int size = static_cast<int>(std::min<std::size_t>(name.size(), INT_MAX));
  const int length = ::WideCharToMultiByte(CP_UTF8, 0, name.data(), size, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(std::max(length, 0)), '\0');
  if (length > 0) ::WideCharToMultiByte(CP_UTF8, 0, name.data(), size, narrow.data(), length, nullptr, nullptr);
  return narrow;
}

inline FileIdentity identity_of(const BY_HANDLE_FILE_INFORMATION& information) {
  return {information.dwVolumeSerialNumber,
          static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow};
}

inline std::optional<FileStatus> status_of_handle(HANDLE handle) {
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
  file.identity = identity_of(information);
  return file;
}

// The errno of a failed write, seek or truncation.
inline int errno_of(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return EPIPE;  // nothing reads the pipe any more
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_ACCESS_DENIED:
    case ERROR_INVALID_HANDLE: return EBADF;
    case ERROR_LOCK_VIOLATION: return EACCES;
    case ERROR_NEGATIVE_SEEK:
    case ERROR_INVALID_PARAMETER: return EINVAL;
  }
  return EIO;
}

// The errno of a failed opening, renaming or removal of a name: there a
// denied access is the name's (a read-only file, a folder the run may not
// write, a file another program keeps from being renamed), not a handle's.
inline int errno_of_name(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: return ENOENT;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: return EEXIST;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_CURRENT_DIRECTORY: return EACCES;
    case ERROR_NOT_SAME_DEVICE: return EXDEV;
    case ERROR_FILENAME_EXCED_RANGE: return ENAMETOOLONG;
    case ERROR_INVALID_NAME:
    case ERROR_DIRECTORY: return EINVAL;
    case ERROR_TOO_MANY_OPEN_FILES: return EMFILE;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY: return ENOMEM;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return ENOSPC;
    case ERROR_DIR_NOT_EMPTY: return ENOTEMPTY;
  }
  return EIO;
}

}  // namespace ophryx::platform::windows

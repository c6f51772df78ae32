#include "common/platform/replacing.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#include <aclapi.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>

#include "common/platform/windows_internal.h"

// On Windows a name is a whole path (NameInFolder::folder is -1), a claim
// is a named mutex of the session, and the new file always has a name of
// its own: Windows has no unnamed files. A file that is open cannot take
// the place of another that is open, nor be removed, so the new file is
// closed before the commit and the old one just before it is replaced.
namespace ophryx::platform {

namespace {

using windows::errno_of_name;
using windows::handle_of;
using windows::identity_of;
using windows::wide_name;

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr char kFolderNotWritable[] = ", and a table written aside is made there before it takes the name";
constexpr char kNotTheFileSeen[] = "it no longer holds the file that the run started with";
constexpr char kMadeSince[] = "a file of that name has been made since the run started";

// A sharing violation is told as what it is: the access that the other
// program's opening of the file denies to every other.
std::string reason_of(DWORD error) {
  const std::string reason = std::strerror(errno_of_name(error));
  return error == ERROR_SHARING_VIOLATION ? "another program has it open (" + reason + ")" : reason;
}

// The folder part of `path` ("" for a bare name, the separator kept) and
// the name in it; both separators count, and so does a drive's colon.
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\:");
  if (slash == std::string::npos) return {"", path};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// A name in the device namespace (\\.\pipe\..., \\.\COM1), which is no file on
// a disk; opening a pipe by it would take the place of its next client.
bool names_a_device(const std::string& path) {
  return path.size() >= 4 && (path[0] == '\\' || path[0] == '/') && (path[1] == '\\' || path[1] == '/') &&
         path[2] == '.' && (path[3] == '\\' || path[3] == '/');
}

// The identity of the file that `name` now holds; nothing when there is
// none (`error` then tells why).
std::optional<FileIdentity> identity_of_name(const std::wstring& name, DWORD& error) {
  const HANDLE handle =
      ::CreateFileW(name.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return std::nullopt;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool known = ::GetFileInformationByHandle(handle, &information);
  error = known ? ERROR_SUCCESS : ::GetLastError();
  ::CloseHandle(handle);
  if (!known) return std::nullopt;
  return identity_of(information);
}

bool absent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// A whole path, as the system resolves `path` (separators, "." and "..",
// the dots and spaces it drops at a name's end), with short names made
// long where the file exists.
std::optional<std::wstring> full_path(const std::wstring& path) {
  DWORD size = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (size == 0) return std::nullopt;
  std::wstring full(size, L'\0');
  size = ::GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
  if (size == 0 || size >= full.size()) return std::nullopt;
  full.resize(size);
  const DWORD long_size = ::GetLongPathNameW(full.c_str(), nullptr, 0);
  if (long_size > 0) {
    std::wstring long_path(long_size, L'\0');
    const DWORD got = ::GetLongPathNameW(full.c_str(), long_path.data(), long_size);
    if (got > 0 && got < long_size) {
      long_path.resize(got);
      return long_path;
    }
  }
  return full;
}

// FNV-1a, 64 bits.
std::uint64_t hash_of(const void* bytes, std::size_t size, std::uint64_t hash = 14695981039346656037ull) {
  for (std::size_t i = 0; i < size; ++i) hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211ull;
  return hash;
}

void add_hex(std::wstring& key, std::uint64_t value) {
  static constexpr wchar_t kHex[] = L"0123456789abcdef";
  for (int shift = 60; shift >= 0; shift -= 4) key += kHex[(value >> shift) & 15];
}

void close_once(int& fd) {
  if (fd >= 0) ::_close(fd);
  fd = -1;
}

bool move_name(const std::string& from, const std::string& to, DWORD flags, DWORD& error) {
  const std::optional<std::wstring> wide_from = wide_name(from);
  const std::optional<std::wstring> wide_to = wide_name(to);
  if (!wide_from || !wide_to) {
    error = ERROR_INVALID_NAME;
    return false;
  }
  if (::MoveFileExW(wide_from->c_str(), wide_to->c_str(), flags | MOVEFILE_WRITE_THROUGH)) return true;
  error = ::GetLastError();
  return false;
}

void delete_name(const std::string& name) {
  if (const std::optional<std::wstring> wide = wide_name(name)) ::DeleteFileW(wide->c_str());
}

bool exists(DWORD error) { return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS; }

// Why the name cannot be renamed over now: another program has its file
// open without letting it be removed (a sharing violation), or this user
// may not remove it; "" when it can.
std::string why_not_removable(const std::wstring& name) {
  const HANDLE handle = ::CreateFileW(name.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    ::CloseHandle(handle);
    return "";
  }
  const DWORD error = ::GetLastError();
  return absent(error) ? kNotTheFileSeen : reason_of(error);
}

// Whether a process of this id runs now (a leftover's maker).
bool process_runs(DWORD id) {
  const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, id);
  if (process == nullptr) return ::GetLastError() == ERROR_ACCESS_DENIED;  // it runs, as another user
  const bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
  ::CloseHandle(process);
  return running;
}

// Calls `act` with the whole path of each ".NAME.new-PID" file beside
// `path` that a run which has ended left; true when one was found.
template <typename Act>
bool for_each_leftover(const std::string& path, Act act) {
  const auto [folder, name] = folder_and_name(path);
  const std::string prefix = "." + name + ".new-";
  const std::optional<std::wstring> pattern = wide_name(folder + prefix + "*");
  const std::optional<std::wstring> wide_prefix = wide_name(prefix);
  if (!pattern || !wide_prefix) return false;
  WIN32_FIND_DATAW entry;
  const HANDLE search = ::FindFirstFileExW(pattern->c_str(), FindExInfoBasic, &entry, FindExSearchNameMatch, nullptr, 0);
  if (search == INVALID_HANDLE_VALUE) return false;
  bool found = false;
  do {
    const std::wstring found_name = entry.cFileName;
    if (found_name.size() <= wide_prefix->size() || (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    // Matched without regard to case, as Windows names are.
    if (::CompareStringOrdinal(found_name.data(), static_cast<int>(wide_prefix->size()), wide_prefix->data(),
                               static_cast<int>(wide_prefix->size()), TRUE) != CSTR_EQUAL) {
      continue;
    }
    const std::string suffix = windows::narrow_name(found_name.substr(wide_prefix->size()));
    if (suffix.find_first_not_of("0123456789-") != std::string::npos || suffix[0] == '-') continue;
    const DWORD maker = static_cast<DWORD>(std::strtoul(suffix.c_str(), nullptr, 10));
    if (maker == ::GetCurrentProcessId() || process_runs(maker)) continue;
    found = true;
    act(folder + windows::narrow_name(found_name));
  } while (::FindNextFileW(search, &entry));
  ::FindClose(search);
  return found;
}

// The old file's attributes that a table keeps (hidden, system, archive,
// not indexed) given to the new one; what cannot be is told.
void keep_what_the_file_had(HeldName& held) {
  BY_HANDLE_FILE_INFORMATION old;
  if (!::GetFileInformationByHandle(handle_of(held.old), &old)) return;
  constexpr DWORD kKept =
      FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;
  FILE_BASIC_INFO basic{};  // times of 0: left as they are
  basic.FileAttributes = old.dwFileAttributes & kKept;
  if (basic.FileAttributes == 0) basic.FileAttributes = FILE_ATTRIBUTE_NORMAL;
  if (!::SetFileInformationByHandle(handle_of(held.fd), FileBasicInfo, &basic, sizeof basic)) {
    held.not_kept.push_back("its attributes: " + reason_of(::GetLastError()));
  }
}

// The old file's access control list, where it has one of its own (an
// entry that its folder did not give it, or inheritance turned off), given
// to the new file; one wholly inherited the new file has from the folder.
void keep_access_control_list(HeldName& held) {
  PACL list = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (::GetSecurityInfo(handle_of(held.old), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
    return;
  }
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  const bool sealed = ::GetSecurityDescriptorControl(descriptor, &control, &revision) && (control & SE_DACL_PROTECTED);
  bool own = sealed;
  for (DWORD i = 0; list != nullptr && !own && i < list->AceCount; ++i) {
    void* entry = nullptr;
    own = ::GetAce(list, i, &entry) && (static_cast<const ACE_HEADER*>(entry)->AceFlags & INHERITED_ACE) == 0;
  }
  const std::optional<std::wstring> name = wide_name(held.temporary);
  if (own && list != nullptr && name) {
    const SECURITY_INFORMATION what =
        DACL_SECURITY_INFORMATION | (sealed ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    std::wstring writable = *name;
    const DWORD set = ::SetNamedSecurityInfoW(writable.data(), SE_FILE_OBJECT, what, nullptr, nullptr, list, nullptr);
    if (set != ERROR_SUCCESS) held.not_kept.push_back("its access control list: " + reason_of(set));
  }
  ::LocalFree(descriptor);
}

// Whether the held name had a file when the run started (`old` is closed
// just before that file is replaced).
bool had_a_file(const HeldName& held) { return held.old >= 0 || held.old_identity != FileIdentity{}; }

// A temporary name beside the held one that is free now, or "".
std::string free_name_beside(const HeldName& held) {
  for (unsigned attempt = 0; attempt <= 100; ++attempt) {
    const std::string name = temporary_beside(held, attempt);
    const std::optional<std::wstring> wide = wide_name(name);
    if (wide && ::GetFileAttributesW(wide->c_str()) == INVALID_FILE_ATTRIBUTES &&
        absent(::GetLastError())) {
      return name;
    }
  }
  return "";
}

// The new file takes the name of the file the run saw, which stays under a
// second name, a hard link made first: the name holds one file or the
// other at every moment. False, with the reason, when the system refuses;
// `unsupported` where the file system has no hard links.
bool replace_keeping_a_link(HeldName& held, const std::wstring& name, std::string& reason, bool& unsupported) {
  unsupported = false;
  std::string backup;
  std::optional<std::wstring> wide_backup;
  for (unsigned attempt = 0;; ++attempt) {
    backup = temporary_beside(held, attempt);
    wide_backup = wide_name(backup);
    if (wide_backup && ::CreateHardLinkW(wide_backup->c_str(), name.c_str(), nullptr)) break;
    const DWORD error = wide_backup ? ::GetLastError() : ERROR_INVALID_NAME;
    if (exists(error) && attempt < 100) continue;
    unsupported = error == ERROR_INVALID_FUNCTION || error == ERROR_NOT_SUPPORTED || error == ERROR_CALL_NOT_IMPLEMENTED;
    reason = absent(error) ? kNotTheFileSeen : reason_of(error);
    return false;
  }
  DWORD error = ERROR_SUCCESS;
  if (identity_of_name(*wide_backup, error) != held.old_identity) {
    ::DeleteFileW(wide_backup->c_str());  // linked to another file
    reason = kNotTheFileSeen;
    return false;
  }
  if (!move_name(held.temporary, held.place.name, MOVEFILE_REPLACE_EXISTING, error)) {
    reason = reason_of(error);
    ::DeleteFileW(wide_backup->c_str());
    return false;
  }
  held.temporary = backup;
  held.swapped = true;
  return true;
}

// The same where there are no hard links: the old file is moved aside and
// the new one takes the name after it, which is absent in between.
bool replace_moving_aside(HeldName& held, std::string& reason) {
  const std::string backup = free_name_beside(held);
  DWORD error = ERROR_SUCCESS;
  if (backup.empty()) {
    reason = std::strerror(EEXIST);
    return false;
  }
  close_once(held.old);
  if (!move_name(held.place.name, backup, 0, error)) {
    reason = absent(error) ? kNotTheFileSeen : reason_of(error);
    return false;
  }
  if (identity_of_name(*wide_name(backup), error) != held.old_identity) {
    move_name(backup, held.place.name, 0, error);  // not the file the run saw: given back
    reason = kNotTheFileSeen;
    return false;
  }
  if (!move_name(held.temporary, held.place.name, 0, error)) {
    reason = exists(error) ? kMadeSince : reason_of(error);
    move_name(backup, held.place.name, 0, error);
    return false;
  }
  held.temporary = backup;
  held.swapped = true;
  return true;
}

}  // namespace

// Without allocating: the name is converted on the stack.
void remove_in_stop(std::intptr_t, const char* name) {
  if (name == nullptr || name[0] == '\0') return;
  wchar_t wide[4096];
  int length = ::MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, -1, wide, 4096);
  if (length <= 0) length = ::MultiByteToWideChar(CP_ACP, 0, name, -1, wide, 4096);
  if (length > 0) ::DeleteFileW(wide);
}

// The mutex's name is made of the folder's identity and the name in upper
// case (as Windows compares names), so that every spelling of one name
// gives one claim, and a mutex holds no mark: a second claim from this
// very run finds the mutex too, and is told apart by its identity.
Claim claim_name(const std::string& path, const std::string&, NameClaim& claim, std::string& reason) {
  claim = {};
  const std::optional<std::wstring> wide = wide_name(path);
  const std::optional<std::wstring> full = wide ? full_path(*wide) : std::nullopt;
  const std::size_t slash = full ? full->find_last_of(L"\\/") : std::wstring::npos;
  if (slash == std::wstring::npos) return Claim::unsupported;
  const std::wstring folder = full->substr(0, slash + 1);
  std::wstring name = full->substr(slash + 1);
  DWORD error = ERROR_SUCCESS;
  const std::optional<FileIdentity> folder_identity = identity_of_name(folder, error);
  if (!folder_identity) {
    if (error != ERROR_NOT_ENOUGH_MEMORY && error != ERROR_TOO_MANY_OPEN_FILES) return Claim::unsupported;
    reason = std::strerror(errno_of_name(error));
    return Claim::failed;
  }
  if (!name.empty()) {
    std::wstring upper(name.size(), L'\0');
    const int size = static_cast<int>(name.size());
    if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, name.data(), size, upper.data(), size, nullptr,
                        nullptr, 0) == size) {
      name = std::move(upper);
    }
  }
  const std::uint64_t hash = hash_of(name.data(), name.size() * sizeof(wchar_t));
  // A volume's serial number has 32 bits: with the top bit set, the claim's
  // identity is never that of a file.
  claim.identity = {folder_identity->volume | 1ull << 63,
                    hash_of(&folder_identity->index, sizeof folder_identity->index, hash)};
  std::wstring key = L"Local\\ophryx-tables-claim-";
  for (const std::uint64_t part : {folder_identity->volume, folder_identity->index, hash, std::uint64_t{name.size()}}) {
    add_hex(key, part);
  }
  const HANDLE mutex = ::CreateMutexW(nullptr, FALSE, key.c_str());
  if (mutex == nullptr) {
    error = ::GetLastError();
    if (error != ERROR_NOT_ENOUGH_MEMORY && error != ERROR_NO_SYSTEM_RESOURCES) return Claim::unsupported;
    reason = std::strerror(errno_of_name(error));
    return Claim::failed;
  }
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    ::CloseHandle(mutex);
    return Claim::taken;
  }
  claim.keeper = reinterpret_cast<std::intptr_t>(mutex);
  claim.stale_found = for_each_leftover(path, [](const std::string&) {});
  return Claim::claimed;
}

void release_name(NameClaim& claim) {
  if (claim.keeper >= 0) ::CloseHandle(reinterpret_cast<HANDLE>(claim.keeper));
  claim.keeper = -1;
}

// A mutex leaves nothing behind: letting it go is releasing it.
void let_go_of(NameClaim& claim) { release_name(claim); }

// Only files of runs that no longer run: the claim of a session does not
// reach another session's runs.
void remove_leftovers(const NameClaim&, const std::string& path) {
  for_each_leftover(path, [](const std::string& leftover) { delete_name(leftover); });
}

// A console, the null device, a serial port: written directly. The old
// file is held open for writing with every sharing allowed, so that its
// identity stays known and it can still be renamed; it is closed just
// before the new file takes its name.
Holding hold_name(const std::string& path, HeldName& held, std::string& reason) {
  held = {};
  if (names_a_device(path)) return Holding::direct;
  const std::optional<std::wstring> name = wide_name(path);
  if (!name) {
    reason = std::strerror(EINVAL);
    return Holding::refused;
  }
  const DWORD attributes = ::GetFileAttributesW(name->c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    reason = std::strerror(EISDIR);
    return Holding::refused;
  }
  const HANDLE handle =
      ::CreateFileW(name->c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND && attributes != INVALID_FILE_ATTRIBUTES) {
      // The name is there, and what it names is not: a link to nothing,
      // whose target is not made (Windows replaces a link as a file).
      reason = "it is a link to nothing";
      return Holding::refused;
    }
    if (error == ERROR_FILE_NOT_FOUND) {
      held.place = {-1, path};
      return Holding::held;
    }
    reason = reason_of(error);
    return Holding::refused;
  }
  BY_HANDLE_FILE_INFORMATION information;
  if (::GetFileType(handle) != FILE_TYPE_DISK || !::GetFileInformationByHandle(handle, &information)) {
    ::CloseHandle(handle);
    return Holding::direct;
  }
  const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0) {
    reason = std::strerror(errno);
    ::CloseHandle(handle);
    return Holding::refused;
  }
  held.old = fd;
  held.old_identity = identity_of(information);
  held.place = {-1, path};
  return Holding::held;
}

std::string temporary_beside(const HeldName& held, unsigned attempt) {
  const auto [folder, name] = folder_and_name(held.place.name);
  std::string temporary = folder + "." + name + ".new-" + std::to_string(::GetCurrentProcessId());
  if (attempt > 0) temporary += "-" + std::to_string(attempt);
  return temporary;
}

// Windows has no unnamed files: asked for one, the caller is told to give
// a temporary name.
int make_new_file(HeldName& held, const std::string& temporary, bool& taken, std::string& reason) {
  taken = temporary.empty();
  if (temporary.empty()) {
    reason = std::strerror(ENOSYS);
    return -1;
  }
  const std::optional<std::wstring> name = wide_name(temporary);
  if (!name) {
    reason = std::strerror(EINVAL);
    return -1;
  }
  const int fd =
      ::_wopen(name->c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
  if (fd < 0) {
    taken = errno == EEXIST;
    reason = std::strerror(errno);
    if (held.old >= 0 && errno == EACCES) reason = "its folder cannot be written (" + reason + ")" + kFolderNotWritable;
    return -1;
  }
  held.fd = fd;
  held.temporary = temporary;
  if (held.old >= 0) {
    keep_what_the_file_had(held);
    keep_access_control_list(held);
  }
  return fd;
}

std::string why_not_in_place(const HeldName& held) {
  const std::optional<std::wstring> name = wide_name(held.place.name);
  if (!name) return std::strerror(EINVAL);
  DWORD error = ERROR_SUCCESS;
  const std::optional<FileIdentity> now = identity_of_name(*name, error);
  if (!now && !absent(error)) return reason_of(error);
  if (!had_a_file(held)) return now ? kMadeSince : "";
  if (now != held.old_identity) return kNotTheFileSeen;
  return why_not_removable(*name);
}

// The new file has its temporary name from the start.
bool name_new_file(HeldName& held, std::string&) {
  close_once(held.fd);
  return true;
}

bool put_new_file_in_place(HeldName& held, std::string& reason) {
  close_once(held.fd);
  const std::optional<std::wstring> name = wide_name(held.place.name);
  if (!name) {
    reason = std::strerror(EINVAL);
    return false;
  }
  DWORD error = ERROR_SUCCESS;
  if (!had_a_file(held)) {
    if (!move_name(held.temporary, held.place.name, 0, error)) {
      reason = exists(error) ? kMadeSince : reason_of(error);
      return false;
    }
    held.temporary.clear();
    held.swapped = true;
    return true;
  }
  if (reason = why_not_in_place(held); !reason.empty()) return false;
  // Opened by no other program (an opening that shares nothing), the old
  // file is replaced at once; open in one that lets it be renamed, it is
  // moved aside first, since Windows renames over no open file.
  close_once(held.old);
  const HANDLE alone = ::CreateFileW(name->c_str(), DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (alone == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    if (error == ERROR_SHARING_VIOLATION) return replace_moving_aside(held, reason);
    reason = absent(error) ? kNotTheFileSeen : reason_of(error);
    return false;
  }
  BY_HANDLE_FILE_INFORMATION information;
  const bool same = ::GetFileInformationByHandle(alone, &information) && identity_of(information) == held.old_identity;
  ::CloseHandle(alone);
  if (!same) {
    reason = kNotTheFileSeen;
    return false;
  }
  bool unsupported = false;
  if (replace_keeping_a_link(held, *name, reason, unsupported)) return true;
  return unsupported && replace_moving_aside(held, reason);
}

bool take_back(HeldName& held) {
  if (!held.swapped) return true;
  if (!held.undoable) return false;
  DWORD error = ERROR_SUCCESS;
  if (!had_a_file(held)) {
    const std::optional<std::wstring> name = wide_name(held.place.name);
    if (!name || !::DeleteFileW(name->c_str())) return false;
    held.swapped = false;
    return true;
  }
  // The old file waits under `temporary`, as a second name of it or its
  // only one; the new file is let go either way.
  if (!move_name(held.temporary, held.place.name, MOVEFILE_REPLACE_EXISTING, error)) return false;
  held.temporary.clear();
  held.swapped = false;
  return true;
}

void drop_old_file(HeldName& held) {
  close_once(held.fd);
  close_once(held.old);
  if (held.swapped && had_a_file(held) && !held.temporary.empty()) delete_name(held.temporary);
  held.temporary.clear();
}

void give_up(HeldName& held) {
  close_once(held.fd);
  if (!held.swapped && !held.temporary.empty()) delete_name(held.temporary);
  held.temporary.clear();
  close_once(held.old);
}

}  // namespace ophryx::platform

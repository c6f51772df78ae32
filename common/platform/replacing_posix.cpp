#include "common/platform/replacing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace ophryx::platform {

namespace {

constexpr char kFolderNotWritable[] = ", and a table written aside is made there before it takes the name";

FileIdentity identity_of(const struct stat& file) {
  return {static_cast<std::uint64_t>(file.st_dev), static_cast<std::uint64_t>(file.st_ino)};
}

int folder_of(const NameInFolder& place) { return static_cast<int>(place.folder); }

// The folder part of `path` ("." for a bare name) and the name in it.
std::pair<std::string, std::string> folder_and_name(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

int open_folder(const std::string& folder) { return ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

// The status of `name` in the folder, the name itself and not what it links to.
bool status_in(const NameInFolder& place, const std::string& name, struct stat& file) {
  return ::fstatat(folder_of(place), name.c_str(), &file, AT_SYMLINK_NOFOLLOW) == 0;
}

void close_once(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

void close_folder(NameInFolder& place) {
  if (place.folder >= 0) ::close(folder_of(place));
  place.folder = -1;
}

// Whether the user `owner` may replace `name` in the folder: the folder's
// owner may; in a folder with the sticky bit only the owner of the file
// there (or anyone while there is none); elsewhere whoever could make a
// file in it.
bool may_replace(uid_t owner, const NameInFolder& place, const std::string& name) {
  struct stat folder, file;
  if (::fstat(folder_of(place), &folder) != 0) return true;
  if (owner == 0 || owner == folder.st_uid || (folder.st_mode & S_ISVTX) == 0) return true;
  return !status_in(place, name, file) || file.st_uid == owner;
}

#ifdef STATX_ATTR_MOUNT_ROOT
bool is_mount_point(const NameInFolder& place) {
  struct statx file;
  if (::statx(folder_of(place), place.name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &file) != 0) return false;
  return (file.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 && (file.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}
#else
bool is_mount_point(const NameInFolder&) { return false; }
#endif

// Why the file under the held name could not be renamed over, or "".
std::string why_not_replaceable(const NameInFolder& place) {
  if (is_mount_point(place)) return "it is a mount point, which cannot be replaced";
  if (!may_replace(::geteuid(), place, place.name)) {
    return "it belongs to another user in a folder with the sticky bit, where only its owner may replace it";
  }
  if (::faccessat(folder_of(place), ".", W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS)) {
    return std::string("its folder cannot be written (") + std::strerror(errno) + ")" + kFolderNotWritable;
  }
  return "";
}

// The folder that holds the regular file open as `fd`, as the system opened
// it (on Linux the descriptor's own path), checked to hold that very file.
bool hold_folder_of_file(const std::string& path, int fd, const struct stat& opened, NameInFolder& place,
                         std::string& reason) {
  std::string where = path;
  char target[4096];
  const std::string open_file = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t size = ::readlink(open_file.c_str(), target, sizeof target);
  struct stat link;
  if (size > 0 && static_cast<std::size_t>(size) < sizeof target) {
    where.assign(target, static_cast<std::size_t>(size));
  } else if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
    reason = "it is a symbolic link, and without /proc the folder of the file it names is not known";
    return false;
  }
  auto [folder, name] = folder_and_name(where);
  place = {open_folder(folder), name};
  struct stat file;
  if (place.folder < 0) {
    reason = std::strerror(errno);
    return false;
  }
  if (!status_in(place, name, file) || identity_of(file) != identity_of(opened)) {
    reason = "it was moved while it was being opened";
    close_folder(place);
    return false;
  }
  return true;
}

// Gives the file open as `fd` the name `name` in the folder, which must be
// new: through /proc, as any user may, or without it where the run has the
// right to.
bool link_open_file(int fd, const NameInFolder& place, const std::string& name) {
  const std::string open_file = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, open_file.c_str(), folder_of(place), name.c_str(), AT_SYMLINK_FOLLOW) == 0) return true;
#ifdef AT_EMPTY_PATH
  if (errno == ENOENT && ::linkat(fd, "", folder_of(place), name.c_str(), AT_EMPTY_PATH) == 0) return true;
#endif
  return false;
}

bool unsupported(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// Without a rename that refuses a name taken meanwhile: a link, which
// refuses it too, or, on a file system without links (exFAT, FAT), a
// rename of a name checked to be free just before (the claim keeps this
// suite's other runs away in between).
bool take_free_name(const HeldName& held) {
  const int dir = folder_of(held.place);
  const char* name = held.place.name.c_str();
  if (::linkat(dir, held.temporary.c_str(), dir, name, 0) == 0) {
    ::unlinkat(dir, held.temporary.c_str(), 0);
    return true;
  }
  if (errno != EPERM && errno != EOPNOTSUPP && errno != EMLINK) return false;
  struct stat file;
  if (status_in(held.place, held.place.name, file)) {
    errno = EEXIST;
    return false;
  }
  return ::renameat(dir, held.temporary.c_str(), dir, name) == 0;
}

std::string what_is(const std::string& attribute) {
  if (attribute == "system.posix_acl_access") return "its access control list";
  return "its extended attribute " + attribute;
}

// The old file's owner, mode and extended attributes (its access control
// list among them) given to the new one; what cannot be is told.
void keep_what_the_file_had(HeldName& held) {
  struct stat old, made;
  if (::fstat(held.old, &old) != 0 || ::fstat(held.fd, &made) != 0) return;
  if ((old.st_uid != made.st_uid || old.st_gid != made.st_gid) && ::fchown(held.fd, old.st_uid, old.st_gid) != 0) {
    held.not_kept.push_back(std::string("its owner and group: ") + std::strerror(errno));
  }
  // A table is no program: it never carries set-user-ID or set-group-ID.
  static_cast<void>(::fchmod(held.fd, old.st_mode & 07777 & ~(S_ISUID | S_ISGID)));
  // Most files have none: one call tells, and nothing is allocated for them.
  const ssize_t room = ::flistxattr(held.old, nullptr, 0);
  if (room <= 0) return;
  std::vector<char> names(static_cast<std::size_t>(room));
  const ssize_t size = ::flistxattr(held.old, names.data(), names.size());
  std::vector<char> value;
  for (ssize_t at = 0; at < size; at += static_cast<ssize_t>(std::strlen(names.data() + at)) + 1) {
    const char* name = names.data() + at;
    ssize_t length = ::fgetxattr(held.old, name, nullptr, 0);
    if (length >= 0) {
      value.resize(static_cast<std::size_t>(length));
      length = ::fgetxattr(held.old, name, value.data(), value.size());
    }
    if (length < 0 || ::fsetxattr(held.fd, name, value.data(), static_cast<std::size_t>(length), 0) != 0) {
      held.not_kept.push_back(what_is(name) + ": " + std::strerror(errno));
    }
  }
}

}  // namespace

void remove_in_stop(std::intptr_t folder, const char* name) {
  ::unlinkat(static_cast<int>(folder), name, 0);
}

// The lock file is created if it is absent and locked; one found unlocked
// was left by a run that was killed, and is taken over. A lock file that
// was removed or replaced between the opening and the locking is looked
// for again, so that two runs never hold two lock files of one name.
Claim claim_name(const std::string& path, const std::string& mark, NameClaim& claim, std::string& reason) {
  claim = {};
  const auto [folder, name] = folder_and_name(path);
  const int dir = open_folder(folder);
  if (dir < 0) {
    if (errno != EMFILE && errno != ENFILE && errno != ENOMEM) return Claim::unsupported;
    reason = std::strerror(errno);
    return Claim::failed;
  }
  NameInFolder lock{dir, "." + name + ".lock"};
  for (int attempt = 0; attempt < 100; ++attempt) {
    bool found = false;
    int fd = ::openat(dir, lock.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0 && errno == EEXIST) {
      found = true;
      fd = ::openat(dir, lock.name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
      if (fd < 0 && errno == ENOENT) continue;  // removed meanwhile
    }
    if (found && fd >= 0) {
      char held[256];
      const ssize_t size = ::pread(fd, held, sizeof held, 0);
      claim.found_mark.assign(held, size > 0 ? static_cast<std::size_t>(size) : 0);
    } else if (fd >= 0 && ::write(fd, mark.data(), mark.size()) < 0) {
      // No mark: the claim holds all the same.
    }
    struct stat file;
    if (fd < 0) {
      const int error = errno;
      const bool resources = error == EMFILE || error == ENFILE || error == ENOMEM || error == ENOSPC;
      // A lock file that this user cannot open: honoured only if it is one
      // that its owner might hold for a run of its own.
      const bool honoured = found && status_in(lock, lock.name, file) && may_replace(file.st_uid, lock, name);
      ::close(dir);
      if (resources) reason = std::strerror(error);
      return resources ? Claim::failed : honoured ? Claim::taken : Claim::unsupported;
    }
    ::fstat(fd, &file);
    claim.identity = identity_of(file);
    long holder = 0;
    const Claim locked = claim_file(fd, holder, reason);
    if (locked == Claim::taken) {
      const bool honoured = file.st_uid == ::geteuid() || may_replace(file.st_uid, lock, name);
      ::close(fd);
      ::close(dir);
      return honoured ? Claim::taken : Claim::unsupported;
    }
    struct stat named;
    if (!status_in(lock, lock.name, named) || identity_of(named) != claim.identity) {
      ::close(fd);  // not the lock file of the name any more
      continue;
    }
    claim.lock = lock;
    claim.keeper = fd;
    claim.stale_found = found;
    return Claim::claimed;
  }
  ::close(dir);
  return Claim::unsupported;
}

void let_go_of(NameClaim& claim) {
  if (claim.keeper >= 0) ::close(static_cast<int>(claim.keeper));
  claim.keeper = -1;
  close_folder(claim.lock);
}

void release_name(NameClaim& claim) {
  if (claim.keeper >= 0) {
    struct stat file;  // removed while it is still locked, if it is still the lock file
    if (status_in(claim.lock, claim.lock.name, file) && identity_of(file) == claim.identity) {
      ::unlinkat(folder_of(claim.lock), claim.lock.name.c_str(), 0);
    }
    ::close(static_cast<int>(claim.keeper));
  }
  claim.keeper = -1;
  close_folder(claim.lock);
}

void remove_leftovers(const NameClaim& claim, const std::string& path) {
  const int listing = ::openat(folder_of(claim.lock), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* folder = ::fdopendir(listing);
  if (folder == nullptr) {
    ::close(listing);
    return;
  }
  const std::string prefix = "." + folder_and_name(path).second + ".new-";
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0 &&
        name.find_first_not_of("0123456789-", prefix.size()) == std::string::npos) {
      ::unlinkat(folder_of(claim.lock), name.c_str(), 0);
    }
  }
  ::closedir(folder);
}

Holding hold_name(const std::string& path, HeldName& held, std::string& reason) {
  held = {};
  struct stat file;
  // A FIFO, a terminal, a device: written directly, and not opened here,
  // which would tell a FIFO's reader that its writer has gone.
  if (::stat(path.c_str(), &file) == 0 && !S_ISREG(file.st_mode) && !S_ISDIR(file.st_mode)) return Holding::direct;
  constexpr int kWriting = O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  int fd = ::open(path.c_str(), kWriting);
  if (fd < 0 && errno == ENOENT) {
    struct stat link;
    if (::lstat(path.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) {
      const auto [folder, name] = folder_and_name(path);
      held.place = {open_folder(folder), name};
      if (held.place.folder >= 0) return Holding::held;
      reason = std::strerror(errno);
      return Holding::refused;
    }
    fd = ::open(path.c_str(), kWriting | O_CREAT, 0666);  // a link to nothing: its target, as in place
    held.placeholder = fd >= 0;
  }
  if (fd < 0) {
    if (errno == ENXIO) return Holding::direct;
    reason = std::strerror(errno);
    return Holding::refused;
  }
  if (::fstat(fd, &file) != 0 || !S_ISREG(file.st_mode)) {
    ::close(fd);
    return Holding::direct;
  }
  held.old = fd;
  held.old_identity = identity_of(file);
  if (hold_folder_of_file(path, fd, file, held.place, reason)) reason = why_not_replaceable(held.place);
  if (!reason.empty()) {
    give_up(held);
    return Holding::refused;
  }
  return Holding::held;
}

std::string temporary_beside(const HeldName& held, unsigned attempt) {
  std::string temporary = "." + held.place.name + ".new-" + std::to_string(::getpid());
  if (attempt > 0) temporary += "-" + std::to_string(attempt);
  return temporary;
}

int make_new_file(HeldName& held, const std::string& temporary, bool& taken, std::string& reason) {
  taken = false;
  int fd = -1;
  if (temporary.empty()) {
#ifdef O_TMPFILE
    fd = ::openat(folder_of(held.place), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    // EOPNOTSUPP, or EISDIR or EINVAL on old kernels: a temporary name then.
    taken = fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL);
#else
    taken = true;
    errno = EOPNOTSUPP;
#endif
  } else {
    fd = ::openat(folder_of(held.place), temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  0666);
    taken = fd < 0 && errno == EEXIST;
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    if (held.old >= 0 && (errno == EACCES || errno == EROFS)) {
      reason = "its folder cannot be written (" + reason + ")" + kFolderNotWritable;
    }
    return -1;
  }
  held.fd = fd;
  held.temporary = temporary;
  if (held.old >= 0) keep_what_the_file_had(held);
  return fd;
}

std::string why_not_in_place(const HeldName& held) {
  struct stat file;
  const bool there = status_in(held.place, held.place.name, file);
  if (held.old < 0) return there ? "a file of that name has been made since the run started" : "";
  if (!there || identity_of(file) != held.old_identity) return "it no longer holds the file that the run started with";
  return why_not_replaceable(held.place);
}

bool name_new_file(HeldName& held, std::string& reason) {
  if (held.old >= 0 && held.temporary.empty()) {
    for (unsigned attempt = 0;; ++attempt) {
      const std::string name = temporary_beside(held, attempt);
      if (link_open_file(held.fd, held.place, name)) {
        held.temporary = name;
        break;
      }
      if (errno != EEXIST || attempt == 100) {
        reason = std::strerror(errno);
        return false;
      }
    }
  }
  if (!held.temporary.empty()) close_once(held.fd);
  return true;
}

bool put_new_file_in_place(HeldName& held, std::string& reason) {
  const int dir = folder_of(held.place);
  const char* name = held.place.name.c_str();
  if (held.old >= 0) {
    const char* temporary = held.temporary.c_str();
    if (::renameat2(dir, temporary, dir, name, RENAME_EXCHANGE) == 0) {
      struct stat old;
      if (status_in(held.place, held.temporary, old) && identity_of(old) == held.old_identity) {
        held.swapped = true;
        return true;
      }
      ::renameat2(dir, temporary, dir, name, RENAME_EXCHANGE);  // not the file the run saw: given back
      reason = "it no longer holds the file that the run started with";
      return false;
    }
    if (!unsupported(errno)) {
      reason = errno == ENOENT ? "it no longer holds the file that the run started with" : std::strerror(errno);
      return false;
    }
    // No exchange on this file system: a rename, checked just before, that
    // cannot be taken back.
    if (reason = why_not_in_place(held); !reason.empty()) return false;
    if (::renameat(dir, temporary, dir, name) != 0) {
      reason = std::strerror(errno);
      return false;
    }
    held.temporary.clear();
    held.swapped = true;
    held.undoable = false;
    return true;
  }
  bool placed = false;
  if (held.temporary.empty()) {
    placed = link_open_file(held.fd, held.place, name);
  } else {
    placed = ::renameat2(dir, held.temporary.c_str(), dir, name, RENAME_NOREPLACE) == 0;
    if (!placed && unsupported(errno)) placed = take_free_name(held);
    if (placed) held.temporary.clear();
  }
  if (!placed) {
    reason = errno == EEXIST ? "a file of that name has been made since the run started" : std::strerror(errno);
    return false;
  }
  close_once(held.fd);
  held.swapped = true;
  return true;
}

bool take_back(HeldName& held) {
  if (!held.swapped) return true;
  if (!held.undoable) return false;
  const int dir = folder_of(held.place);
  if (held.old >= 0) {
    if (::renameat2(dir, held.temporary.c_str(), dir, held.place.name.c_str(), RENAME_EXCHANGE) != 0) return false;
  } else if (::unlinkat(dir, held.place.name.c_str(), 0) != 0) {
    return false;
  }
  held.swapped = false;
  return true;
}

void drop_old_file(HeldName& held) {
  if (held.swapped && held.old >= 0 && !held.temporary.empty()) {
    ::unlinkat(folder_of(held.place), held.temporary.c_str(), 0);
  }
  held.temporary.clear();
  close_once(held.fd);
  close_once(held.old);
  close_folder(held.place);
}

void give_up(HeldName& held) {
  close_once(held.fd);
  if (!held.swapped && held.place.folder >= 0) {
    if (!held.temporary.empty()) ::unlinkat(folder_of(held.place), held.temporary.c_str(), 0);
    struct stat file;
    if (held.placeholder && status_in(held.place, held.place.name, file) && identity_of(file) == held.old_identity) {
      ::unlinkat(folder_of(held.place), held.place.name.c_str(), 0);
    }
  }
  held.temporary.clear();
  close_once(held.old);
  close_folder(held.place);
}

}  // namespace ophryx::platform

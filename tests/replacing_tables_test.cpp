// What putting a table in place over a name does to the name: a link is
// followed only where the system lets it be, a name is claimed by one run at
// a time (a lock file beside it), a name that cannot be replaced is refused
// before any table takes its name, what the replaced file had (owner, rights,
// ACL, extended attributes) is kept, and whatever ends a run leaves nothing
// beside the names. Most of it needs root: other users, mounts, sysctls.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "folder_state.h"
#include "program_run.h"

namespace ophryx::testing {
namespace {

namespace fs = std::filesystem;

const std::string kQuadtab = QUADTAB_PATH;
const std::string kBintab = BINTAB_PATH;
const std::string kMonosig = MONOSIG_PATH;
const std::string kDuosig = DUOSIG_PATH;

const std::string kCosine = "Enter the cosine twiddle table filename";
const std::string kSine = "Enter the sine twiddle table filename";
const std::string kHalfCosine = "Enter the half cosine coeff table filename";
const std::string kHalfSine = "Enter the half sine coeff table filename";
const std::string kSignalFile = "Enter the output filename";
const std::string kOddFile = "Enter the output filename for odd samples";

// Users with no entry in the password file, for files of others.
constexpr int kUser = 61001;
constexpr int kOtherUser = 61002;

bool is_root() { return ::geteuid() == 0; }

#define SKIP_UNLESS_ROOT() \
  if (!is_root()) GTEST_SKIP() << "needs root, to act as other users and to mount"

// A program's replies, and the arguments it is given in either form (a --format).
struct Command {
  std::string program;
  std::vector<std::string> replies;
  std::vector<std::string> flags = {};
};

// The replies given as arguments (written aside, put in place at the end)
// or piped in, one a line.
enum class Form { arguments, piped };

std::string title_of(Form form) { return form == Form::arguments ? "the replies as arguments" : "piped replies"; }

std::string piped_input(const Command& command) {
  std::string input;
  for (const std::string& reply : command.replies) input += reply + "\n";
  return input;
}

ProgramRun run_in(Form form, const Command& command, const fs::path& folder, RunOptions options = {}) {
  options.arguments = command.flags;
  if (form == Form::arguments) {
    options.arguments.insert(options.arguments.end(), command.replies.begin(), command.replies.end());
  }
  return run_program(command.program, form == Form::piped ? piped_input(command) : "", folder, options);
}

// The tables that the replies give piped into an empty folder.
FolderState tables_of(const Command& command) {
  return reference_tables(command.program, piped_input(command), with_arguments(command.flags));
}

std::string refusal(const Command& command, const std::string& name, const std::string& reason,
                    const std::string& prompt) {
  return fs::path(command.program).filename().string() + ": \"" + name + "\" cannot be created: " + reason + " (" +
         prompt + ")\r\n";
}

RunOptions as_user(int user, RunOptions options = {}) {
  options.user = user;
  options.group = user;
  return options;
}

// A folder `name` in `top` of that owner and mode.
fs::path make_folder(const TempFolder& top, const std::string& name, mode_t mode, int owner = -1) {
  const fs::path folder = top / name;
  fs::create_directory(folder);
  if (owner >= 0) {
    EXPECT_EQ(::chown(folder.c_str(), owner, owner), 0);
  }
  EXPECT_EQ(::chmod(folder.c_str(), mode), 0);
  return folder;
}

// A test folder that other users can pass through.
struct OpenTempFolder : TempFolder {
  OpenTempFolder() { ::chmod(path().c_str(), 0755); }
};

void give(const fs::path& file, int owner, mode_t mode) {
  EXPECT_EQ(::lchown(file.c_str(), owner, owner), 0) << file;
  if (!fs::is_symlink(file)) {
    EXPECT_EQ(::chmod(file.c_str(), mode), 0) << file;
  }
}

// The names in a folder, for a message.
std::string names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& [name, state] : state_of(folder)) names.push_back(name);
  return "names: " + ::testing::PrintToString(names);
}

bool succeeds(const std::string& shell_command) { return std::system((shell_command + " >/dev/null 2>&1").c_str()) == 0; }

// A value of /proc/sys set for a test, the old one put back at its end.
class Sysctl {
 public:
  Sysctl(const std::string& name, const std::string& value) : file_("/proc/sys/" + name) {
    old_ = read_file(file_);
    if (old_.empty()) return;
    std::FILE* stream = std::fopen(file_.c_str(), "w");
    if (stream != nullptr) {
      std::fputs(value.c_str(), stream);
      std::fclose(stream);
    }
    set_ = read_file(file_) == value + "\n";
  }
  ~Sysctl() {
    if (old_.empty()) return;
    if (std::FILE* stream = std::fopen(file_.c_str(), "w")) {
      std::fputs(old_.c_str(), stream);
      std::fclose(stream);
    }
  }
  bool set() const { return set_; }

 private:
  std::string file_;
  std::string old_;
  bool set_ = false;
};

// A case-insensitive folder: an exFAT image mounted through FUSE, from a
// loop device where the driver asks for a block device.
class ExfatFolder {
 public:
  ExfatFolder() {
    const fs::path image = base_ / "image";
    write_file(image, "");
    fs::resize_file(image, 16 << 20);
    fs::create_directory(path());
    if (!succeeds("mkfs.exfat " + image.string())) {
      failure_ = "mkfs.exfat (exfatprogs) cannot make an exFAT image";
      return;
    }
    if (succeeds("mount.exfat-fuse " + image.string() + " " + path().string())) return;
    const fs::path device = base_ / "device";
    if (std::system(("losetup -f --show " + image.string() + " >" + device.string() + " 2>/dev/null").c_str()) == 0) {
      device_ = read_file(device);
      if (!device_.empty()) device_.pop_back();  // its line's end
      if (succeeds("mount.exfat-fuse " + device_ + " " + path().string())) return;
    }
    failure_ = "exFAT cannot be mounted here through FUSE (exfat-fuse, /dev/fuse, a loop device)";
  }
  ~ExfatFolder() {
    if (failure_.empty() && !succeeds("umount " + path().string())) succeeds("fusermount -u " + path().string());
    if (!device_.empty()) succeeds("losetup -d " + device_);
  }
  fs::path path() const { return base_ / "folder"; }
  const std::string& failure() const { return failure_; }

 private:
  TempFolder base_;
  std::string device_;
  std::string failure_;
};

// Another user's claim of a name: a lock file that a process of that user
// creates and holds an open-file-description write lock on until the end.
class Squatter {
 public:
  Squatter(const fs::path& lock_file, int user) {
    int ready[2];
    int hold[2];
    if (::pipe(ready) != 0 || ::pipe(hold) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(ready[0]);
      ::close(hold[1]);
      char locked = 0;
      if (::setgroups(0, nullptr) == 0 && ::setgid(user) == 0 && ::setuid(user) == 0) {
        const int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        locked = fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
      }
      static_cast<void>(::write(ready[1], &locked, 1));
      static_cast<void>(::read(hold[0], &locked, 1));  // until the test ends
      ::_exit(0);
    }
    ::close(ready[1]);
    ::close(hold[0]);
    hold_ = hold[1];
    char locked = 0;
    locked_ = ::read(ready[0], &locked, 1) == 1 && locked;
    ::close(ready[0]);
  }
  ~Squatter() {
    if (hold_ >= 0) ::close(hold_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
  }
  bool locked() const { return locked_; }

 private:
  pid_t pid_ = -1;
  int hold_ = -1;
  bool locked_ = false;
};

// Whether an open-file-description write lock is held on the whole file.
bool write_locked(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const bool held = ::fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type == F_WRLCK;
  ::close(fd);
  return held;
}

// An idle reader of a FIFO: the run writing it waits once the pipe is full,
// holding its names.
class IdleReader {
 public:
  explicit IdleReader(const fs::path& fifo) : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {}
  ~IdleReader() { drain(); }
  void drain() {
    if (fd_ < 0) return;
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
    char buffer[4096];
    while (::read(fd_, buffer, sizeof buffer) > 0) {
    }
    ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// BINTAB with its half cosine table on a FIFO in `folder`, waiting for room
// with c, s and the FIFO claimed.
const Command kHeldByFifo{kBintab, {"32766", "c", "s", "fifo", "hs"}};
const std::string kByAnotherRun = "it is being written by another run";

// A link in a sticky world-writable folder, of a user other than the
// folder's and the run's, is not followed (fs.protected_symlinks): the name
// is refused and the file linked to is left as it was, in either form.
TEST(ReplacingTables, ALinkOfAnotherUserInAStickyFolderIsNotFollowed) {
  SKIP_UNLESS_ROOT();
  const Sysctl protected_links("fs/protected_symlinks", "1");
  if (!protected_links.set()) GTEST_SKIP() << "fs.protected_symlinks cannot be set";
  struct Case {
    Form form;
    Command command;
    std::string prompt;
  };
  const std::vector<Case> cases = {
      {Form::arguments, {kBintab, {"64", "cos.tab", "s", "h1", "h2"}}, kCosine},
      {Form::piped, {kBintab, {"64", "cos.tab", "s", "h1", "h2"}, {"--format=npy"}}, kCosine},
      {Form::arguments, {kMonosig, {"cos.tab", "16", "1", "s", "1", "3"}, {"--format=c"}}, kSignalFile},
      {Form::piped, {kBintab, {"64", "cos.tab", "s", "h1", "h2"}}, kCosine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(title_of(c.form) + ", " + c.command.program + " " + ::testing::PrintToString(c.command.flags));
    OpenTempFolder top;
    const fs::path sticky = make_folder(top, "sticky", 01777, 0);
    plant_old_tables(top, {"target"});
    fs::create_symlink("../target", sticky / "cos.tab");
    give(sticky / "cos.tab", kUser, 0);
    const FolderState before = state_of(top);
    const FolderState sticky_before = state_of(sticky);
    const ProgramRun run = run_in(c.form, c.command, sticky);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, refusal(c.command, "cos.tab", "Permission denied", c.prompt));
    EXPECT_TRUE(state_of(top) == before);
    EXPECT_TRUE(state_of(sticky) == sticky_before) << names_in(sticky);
  }
}

// A link to a name not yet there, which may be followed, gives the table to
// that name; the link stays, and an early end creates nothing.
TEST(ReplacingTables, ALinkToNothingNamesTheTableWhereItLinks) {
  const Command whole{kMonosig, {"link", "16", "1", "s", "1", "3"}};
  const std::string table = tables_of({kMonosig, {"sig", "16", "1", "s", "1", "3"}}).at("sig").bytes;
  struct Case {
    std::string title;
    std::vector<std::string> replies;
    int status;
    std::string errors;
  };
  const std::vector<Case> cases = {
      {"a whole run", whole.replies, 0, ""},
      {"too few replies", {"link", "16", "1"},
       1, "MONOSIG: the replies ended before \"Wave #1 (S)ine, (C)osine, (P)ulse or (R)andom\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    TempFolder folder;
    fs::create_directory(folder / "real");
    fs::create_symlink("real/sig", folder / "link");
    const FileState link = state_of_file(folder / "link");
    const ProgramRun run = run_program(kMonosig, "", folder.path(), with_arguments(c.replies));
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_TRUE(state_of_file(folder / "link") == link) << "the link is no longer the same link";
    EXPECT_EQ(folder.files(), (std::vector<std::string>{"link", "real"}));
    const FolderState real = state_of(folder / "real");
    if (c.status == 0) {
      ASSERT_EQ(real.size(), 1u);
      EXPECT_EQ(real.begin()->first, "sig");
      EXPECT_EQ(real.begin()->second.bytes, table);
    } else {
      EXPECT_TRUE(real.empty()) << real.begin()->first;
    }
  }
}

// A run in a network namespace of its own finds a name held by a run of the
// host's, and creates nothing.
TEST(ReplacingTables, ARunInAnotherNetworkNamespaceFindsTheNameClaimed) {
  SKIP_UNLESS_ROOT();
  const Command second{kBintab, {"16", "c", "x1", "x2", "x3"}};
  for (const Form first_form : {Form::arguments, Form::piped}) {
    for (const Form second_form : {Form::arguments, Form::piped}) {
      SCOPED_TRACE("the first run with " + title_of(first_form) + ", the second with " + title_of(second_form));
      TempFolder folder;
      ASSERT_TRUE(make_fifo(folder / "fifo"));
      IdleReader reader(folder / "fifo");
      RunOptions first_options;
      if (first_form == Form::arguments) first_options.arguments = kHeldByFifo.replies;
      RunningProgram first(kBintab, first_form == Form::piped ? piped_input(kHeldByFifo) : "", folder.path(),
                           first_options);
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      const FolderState held = state_of(folder);
      RunOptions isolated;
      isolated.new_network_namespace = true;
      const ProgramRun run = run_in(second_form, second, folder.path(), isolated);
      if (run.status == kNoNamespace) GTEST_SKIP() << "no network namespace can be made here";
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors, refusal(second, "c", kByAnotherRun, kCosine));
      FolderState after = state_of(folder);
      after.erase("fifo");  // being written
      FolderState expected = held;
      expected.erase("fifo");
      EXPECT_TRUE(after == expected) << ::testing::PrintToString(folder.files());
      reader.drain();
      EXPECT_EQ(first.finish().status, 0);
    }
  }
}

// The names of a folder with their bytes, or why it cannot be read (a file
// system whose driver has gone).
std::map<std::string, std::string> files_with_bytes(const fs::path& folder) {
  std::map<std::string, std::string> files;
  try {
    for (const auto& [name, state] : state_of(folder)) files[name] = state.bytes;
  } catch (const fs::filesystem_error& error) {
    files["(the folder cannot be read: " + std::string(error.what()) + ")"] = "";
  }
  return files;
}

// In a case-insensitive folder (exFAT) tables are put in place as anywhere,
// and two spellings of one name are one file: the second is refused as open
// already, in either form (in place the first was created, empty, when named).
TEST(ReplacingTables, TwoSpellingsOfANameInACaseInsensitiveFolderAreOneName) {
  SKIP_UNLESS_ROOT();
  const Command distinct{kBintab, {"64", "c", "s", "hc", "hs"}};
  const Command spellings{kBintab, {"64", "tab", "TAB", "hc", "hs"}};
  std::map<std::string, std::string> tables;
  for (const auto& [name, state] : tables_of(distinct)) tables[name] = state.bytes;
  struct Case {
    Form form;
    Command command;
    int status;
    std::string errors;
    std::map<std::string, std::string> files;
  };
  const std::string open_already = refusal(spellings, "TAB", "it is open already as tab", kSine);
  const std::vector<Case> cases = {
      {Form::arguments, distinct, 0, "", tables},
      {Form::arguments, spellings, 1, open_already, {}},
      {Form::piped, spellings, 1, open_already, {{"tab", ""}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(title_of(c.form) + ": " + ::testing::PrintToString(c.command.replies));
    const ExfatFolder folder;
    if (!folder.failure().empty()) GTEST_SKIP() << folder.failure();
    const ProgramRun run = run_in(c.form, c.command, folder.path());
    EXPECT_EQ(run.status, c.status);
    EXPECT_EQ(run.errors, c.errors);
    EXPECT_EQ(files_with_bytes(folder.path()), c.files);
  }
}

// Two hard links of one file are one name: the second is refused as the
// table already written, in either form (in place the first is written).
TEST(ReplacingTables, TwoHardLinksOfOneFileAreOneName) {
  const Command command{kBintab, {"64", "c", "s", "hc", "hs"}};
  const FolderState tables = tables_of(command);
  for (const Form form : {Form::arguments, Form::piped}) {
    SCOPED_TRACE(title_of(form));
    TempFolder folder;
    plant_old_tables(folder, {"c"});
    fs::create_hard_link(folder / "c", folder / "hc");
    const FolderState before = state_of(folder);
    const ProgramRun run = run_in(form, command, folder.path());
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.errors, refusal(command, "hc", "it was written already as c", kHalfCosine));
    if (form == Form::arguments) {
      EXPECT_TRUE(state_of(folder) == before) << ::testing::PrintToString(folder.files());
    } else {
      EXPECT_EQ(folder.files(), (std::vector<std::string>{"c", "hc", "s"}));
      for (const char* name : {"c", "hc"}) EXPECT_EQ(read_file(folder / name), tables.at("c").bytes) << name;
      EXPECT_EQ(read_file(folder / "s"), tables.at("s").bytes);
    }
  }
}

// A name that the final rename cannot replace is refused when it is named,
// in the argument form, before any table is written; the same replies piped
// in, where the tables are written in place, are carried out.
TEST(ReplacingTables, ANameThatCannotBeReplacedIsRefusedBeforeAnyTableTakesItsName) {
  const Sysctl unprotected_files("fs/protected_regular", "0");  // in place, others' files in a sticky folder
  const Command bintab{kBintab, {"64", "c", "s", "hc", "hs"}};
  RunOptions busy_third_rename;
#ifdef FAILING_RENAME_PATH
  busy_third_rename.environment = {std::string("LD_PRELOAD=") + FAILING_RENAME_PATH, "OPHRYX_FAILING_RENAME=3",
                                   "ASAN_OPTIONS=verify_asan_link_order=0"};
#endif
  struct Case {
    std::string title;
    bool needs_root;
    // Fills the run's folder, its parent `top` beside it; "" or why the case cannot be had.
    std::function<std::string(const TempFolder& top, const fs::path& folder)> prepare;
    RunOptions options;
    Command command;
    std::string errors;
    bool piped_in_place;  // the same replies piped in end 0 with the tables
  };
  const std::vector<Case> cases = {
      {"others' files in a folder with the sticky bit", true,
       [](const TempFolder&, const fs::path& folder) {
         ::chmod(folder.c_str(), 01777);
         plant_old_tables(folder, {"hc", "hs"});
         give(folder / "hc", kOtherUser, 0666);
         give(folder / "hs", kOtherUser, 0666);
         return "";
       },
       as_user(kUser), bintab,
       refusal(bintab, "hc", "it belongs to another user in a folder with the sticky bit, where only its owner may "
               "replace it", kHalfCosine),
       true},
      {"a file mounted on the name", true,
       [](const TempFolder& top, const fs::path& folder) -> std::string {
         plant_old_tables(folder, {"c", "s", "hs"});
         plant_old_tables(top, {"outside"});
         ::chmod((top / "outside").c_str(), 0666);
         if (::mount((top / "outside").c_str(), (folder / "hs").c_str(), nullptr, MS_BIND, nullptr) != 0) {
           return "a bind mount is not permitted here";
         }
         return "";
       },
       {}, bintab, refusal(bintab, "hs", "it is a mount point, which cannot be replaced", kHalfSine), false},
      {"an empty name, asked after the twiddle tables", false,
       [](const TempFolder&, const fs::path& folder) {
         plant_old_tables(folder, {"c", "s", "hc"});
         return "";
       },
       {}, {kBintab, {"64", "c", "s", "hc", ""}},
       "BINTAB: \"\" is not a file name (" + kHalfSine + ")\r\n", false},
      {"an empty name of the odd samples", false,
       [](const TempFolder&, const fs::path& folder) {
         plant_old_tables(folder, {"e"});
         return "";
       },
       {}, {kDuosig, {"e", "", "16", "1", "s", "1", "1"}},
       "DUOSIG: \"\" is not a file name (" + kOddFile + ")\r\n", false},
      {"a writable file in a folder that cannot be written", true,
       [](const TempFolder&, const fs::path& folder) {
         ::chown(folder.c_str(), kUser, kUser);
         plant_old_tables(folder, {"c"});
         give(folder / "c", kUser, 0666);
         ::chmod(folder.c_str(), 0555);
         return "";
       },
       as_user(kUser), {kMonosig, {"c", "16", "1", "s", "1", "3"}},
       refusal({kMonosig, {}}, "c",
               "its folder cannot be written (Permission denied), and a table written aside is made there "
               "before it takes the name", kSignalFile),
       true},
      {"the third rename busy, once two tables have taken their names", false,
       [](const TempFolder&, const fs::path& folder) -> std::string {
#ifdef FAILING_RENAME_PATH
         plant_old_tables(folder, {"c", "s", "hc", "hs"});
         return "";
#else
         static_cast<void>(folder);
         return "no library loaded before the programs on this system";
#endif
       },
       busy_third_rename, bintab,
       "BINTAB: cannot put hc in place: Device or resource busy; every name is as it was before the run\r\n", false},
  };
  std::string skipped;  // the cases that cannot be had here, and why
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    if (c.needs_root && !is_root()) {
      skipped += c.title + ": needs root; ";
      continue;
    }
    for (const Form form : {Form::arguments, Form::piped}) {
      if (form == Form::piped && !c.piped_in_place) continue;
      SCOPED_TRACE(title_of(form));
      OpenTempFolder top;
      const fs::path folder = make_folder(top, "folder", 0755);
      const std::string missing = c.prepare(top, folder);
      if (!missing.empty()) {
        skipped += c.title + ": " + missing + "; ";
        break;
      }
      const FolderState before = state_of(folder);
      const ProgramRun run = run_in(form, c.command, folder, c.options);
      if (form == Form::arguments) {
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.errors, c.errors);
        EXPECT_TRUE(state_of(folder) == before) << names_in(folder);
      } else {
        EXPECT_EQ(run.status, 0) << run.errors;
        EXPECT_EQ(run.errors, "");
        for (const auto& [name, table] : tables_of(c.command)) {
          EXPECT_EQ(read_file(folder / name), table.bytes) << name;
        }
      }
      ::umount2((folder / "hs").c_str(), MNT_DETACH);
      ::chmod(folder.c_str(), 0755);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// What a file holds beside its bytes, as a replaced table must keep it.
struct Attributes {
  uid_t owner;
  gid_t group;
  mode_t mode;
  std::string access_list;  // system.posix_acl_access, as the kernel gives it
  std::string note;         // user.note
  bool operator==(const Attributes&) const = default;
};

std::string attribute(const fs::path& file, const char* name) {
  char value[4096];
  const ssize_t size = ::getxattr(file.c_str(), name, value, sizeof value);
  return size < 0 ? "" : std::string(value, static_cast<std::size_t>(size));
}

Attributes attributes_of(const fs::path& file) {
  struct stat status {};
  ::stat(file.c_str(), &status);
  return {status.st_uid, status.st_gid, static_cast<mode_t>(status.st_mode & 07777),
          attribute(file, "system.posix_acl_access"), attribute(file, "user.note")};
}

void PrintTo(const Attributes& a, std::ostream* out) {
  *out << a.owner << ":" << a.group << " mode " << std::oct << a.mode << std::dec << ", ACL of "
       << a.access_list.size() << " bytes, note \"" << a.note << "\"";
}

// A table put in place over another file keeps that file's owner, group,
// rights, ACL and extended attributes, but never set-user-ID or set-group-ID.
TEST(ReplacingTables, AReplacedFileKeepsWhatItHad) {
  SKIP_UNLESS_ROOT();
  struct Case {
    std::string title;
    std::function<bool(const fs::path& c)> prepare;  // false: not to be had here
  };
  const std::vector<Case> cases = {
      {"another user's file, readable by its group only",
       [](const fs::path& c) { return ::chown(c.c_str(), kUser, kUser) == 0 && ::chmod(c.c_str(), 0640) == 0; }},
      {"an access control list",
       [](const fs::path& c) { return succeeds("setfacl -m user:" + std::to_string(kOtherUser) + ":rw- " + c.string()); }},
      {"a user's extended attribute",
       [](const fs::path& c) { return ::setxattr(c.c_str(), "user.note", "x", 1, 0) == 0; }},
      {"set-user-ID and set-group-ID, of another user",
       [](const fs::path& c) { return ::chown(c.c_str(), kUser, kUser) == 0 && ::chmod(c.c_str(), 06755) == 0; }},
  };
  const Command text{kBintab, {"64", "c", "s", "hc", "hs"}};
  const Command npy{kBintab, {"64", "c", "s", "hc", "hs"}, {"--format=npy"}};
  std::string skipped;
  for (const Case& c : cases) {
    for (const auto& [form, command] : {std::pair{Form::arguments, text}, std::pair{Form::piped, npy}}) {
      SCOPED_TRACE(c.title + ", " + title_of(form) + " " + ::testing::PrintToString(command.flags));
      TempFolder folder;
      plant_old_tables(folder, {"c"});
      if (!c.prepare(folder / "c")) {
        skipped += "a file of " + c.title + " cannot be made here; ";
        break;
      }
      Attributes expected = attributes_of(folder / "c");
      expected.mode &= ~06000;
      const ProgramRun run = run_in(form, command, folder.path());
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      EXPECT_EQ(read_file(folder / "c"), tables_of(command).at("c").bytes);
      EXPECT_EQ(attributes_of(folder / "c"), expected);
    }
  }
  if (!skipped.empty()) GTEST_SKIP() << skipped;
}

// A run that may not give a table the replaced file's owner puts it in place
// all the same, its own, and says so once for each such table.
TEST(ReplacingTables, AnOwnerThatCannotBeKeptIsReported) {
  SKIP_UNLESS_ROOT();
  const Command text{kBintab, {"64", "c", "s", "hc", "hs"}};
  const Command npy{kBintab, {"64", "c", "s", "hc", "hs"}, {"--format=npy"}};
  for (const auto& [form, command] : {std::pair{Form::arguments, text}, std::pair{Form::piped, npy}}) {
    SCOPED_TRACE(title_of(form) + " " + ::testing::PrintToString(command.flags));
    OpenTempFolder top;
    const fs::path folder = make_folder(top, "folder", 0755, kUser);
    plant_old_tables(folder, {"c"});
    give(folder / "c", kOtherUser, 0666);
    const ProgramRun run = run_in(form, command, folder, as_user(kUser));
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.errors, "BINTAB: c is in place without its owner and group: Operation not permitted\r\n");
    EXPECT_EQ(read_file(folder / "c"), tables_of(command).at("c").bytes);
    const Attributes c = attributes_of(folder / "c");
    EXPECT_EQ(c.owner, static_cast<uid_t>(kUser));
    EXPECT_EQ(c.group, static_cast<gid_t>(kUser));
  }
}

// Another hard link of a replaced file keeps the old bytes: the name gets a
// new file.
TEST(ReplacingTables, AnotherHardLinkOfAReplacedFileKeepsTheOldTable) {
  const Command text{kBintab, {"64", "c", "s", "hc", "hs"}};
  const Command npy{kBintab, {"64", "c", "s", "hc", "hs"}, {"--format=npy"}};
  for (const auto& [form, command] : {std::pair{Form::arguments, text}, std::pair{Form::piped, npy}}) {
    SCOPED_TRACE(title_of(form) + " " + ::testing::PrintToString(command.flags));
    TempFolder folder;
    plant_old_tables(folder, {"c"});
    fs::create_hard_link(folder / "c", folder / "kept");
    const FileState kept = state_of_file(folder / "kept");
    const ProgramRun run = run_in(form, command, folder.path());
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_EQ(read_file(folder / "c"), tables_of(command).at("c").bytes);
    EXPECT_TRUE(state_of_file(folder / "kept") == kept);
  }
}

std::vector<std::string> lock_files(const fs::path& folder) {
  std::vector<std::string> locks;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".lock")) locks.push_back(name);
  }
  return locks;
}

// A run claims a name with a lock file beside it, ".NAME.lock", write-locked
// while the run holds the name, and removed at every end but SIGKILL.
TEST(ReplacingTables, AClaimIsALockFileBesideTheNameWhileTheRunHoldsIt) {
  struct Case {
    std::string title;
    Form form;
    Command command;
    int stop_signal = 0;  // sent while the FIFO is held, instead of reading it
  };
  const std::vector<Case> cases = {
      {"held, then read to its end", Form::arguments, kHeldByFifo},
      {"held, then read to its end", Form::piped, kHeldByFifo},
      {"held, then SIGTERM", Form::arguments, kHeldByFifo, SIGTERM},
      {"a whole run", Form::arguments, {kBintab, {"64", "c", "s", "hc", "hs"}}},
      {"a refused reply", Form::arguments, {kBintab, {"64", "c", "s", "hc", "none/hs"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title + ", " + title_of(c.form));
    TempFolder folder;
    ASSERT_TRUE(make_fifo(folder / "fifo"));
    IdleReader reader(folder / "fifo");
    RunOptions options;
    options.arguments = c.command.replies;
    RunningProgram running(c.command.program, c.form == Form::piped ? piped_input(c.command) : "", folder.path(),
                           c.form == Form::arguments ? options : RunOptions{});
    if (c.command.replies == kHeldByFifo.replies) {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      EXPECT_TRUE(fs::exists(folder / ".c.lock")) << ::testing::PrintToString(folder.files());
      EXPECT_TRUE(write_locked(folder / ".c.lock"));
      if (c.stop_signal != 0) running.send_signal(c.stop_signal);
    }
    reader.drain();
    running.finish();
    EXPECT_TRUE(lock_files(folder.path()).empty()) << ::testing::PrintToString(lock_files(folder.path()));
  }
}

// Another user's lock file counts as a claim only where that user may write
// the name: in a sticky folder, over a file of root's, it is passed over.
TEST(ReplacingTables, AnotherUsersClaimCountsOnlyWhereThatUserMayWriteTheName) {
  SKIP_UNLESS_ROOT();
  const Command command{kBintab, {"64", "c", "s", "hc", "hs"}};
  const FolderState tables = tables_of(command);
  struct Case {
    std::string title;
    mode_t mode;
    bool honoured;
  };
  const std::vector<Case> cases = {
      {"a sticky folder that anyone may write", 01777, false},
      {"a folder that anyone may write", 0777, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    OpenTempFolder top;
    const fs::path folder = make_folder(top, "folder", c.mode);
    plant_old_tables(folder, {"c"});
    const Squatter squatter(folder / ".c.lock", kUser);
    ASSERT_TRUE(squatter.locked());
    const FolderState before = state_of(folder);
    const ProgramRun run = run_in(Form::arguments, command, folder);
    if (c.honoured) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.errors, refusal(command, "c", kByAnotherRun, kCosine));
      EXPECT_TRUE(state_of(folder) == before);
    } else {
      EXPECT_EQ(run.status, 0) << run.errors;
      EXPECT_EQ(run.errors, "");
      for (const auto& [name, table] : tables) EXPECT_EQ(read_file(folder / name), table.bytes) << name;
      FolderState after = state_of(folder);
      after.erase(".c.lock");  // the squatter's, whether or not it is left
      EXPECT_EQ(after.size(), tables.size());
    }
  }
}

// A lock file that no run holds and a part of a table that a killed run left
// are cleared by the next run of the name.
TEST(ReplacingTables, AStaleClaimAndALeftoverPartAreCleared) {
  const Command command{kBintab, {"64", "c", "s", "hc", "hs"}};
  const FolderState tables = tables_of(command);
  TempFolder folder;
  plant_old_tables(folder, {"c", ".c.lock"});
  write_file(folder / ".c.new-99999", tables.at("c").bytes.substr(0, 100));
  write_file(folder / ".c.new-99999-1", tables.at("c").bytes.substr(0, 50));
  // Names like a leftover's that no run makes are a user's, and stay.
  write_file(folder / ".c.new-notes", "a user's notes\n");
  write_file(folder / ".cc.new-99999", "another name's\n");
  const ProgramRun run = run_in(Form::arguments, command, folder.path());
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(run.errors, "");
  EXPECT_EQ(folder.files(), (std::vector<std::string>{".c.new-notes", ".cc.new-99999", "c", "hc", "hs", "s"}));
  for (const auto& [name, table] : tables) EXPECT_EQ(read_file(folder / name), table.bytes) << name;
}

// SIGTERM at once followed by SIGINT at random moments (fixed seed, printed)
// of runs that write aside under temporary names: each name holds its old
// table or the whole new one, and no temporary name or lock is left.
TEST(ReplacingTables, TwoStopSignalsAtRandomMomentsLeaveNothingBeside) {
#ifndef NO_UNNAMED_FILES_PATH
  GTEST_SKIP() << "no library loaded before the programs on this system";
#else
  RunOptions temporary_names;
  temporary_names.environment = {std::string("LD_PRELOAD=") + NO_UNNAMED_FILES_PATH,
                                 "ASAN_OPTIONS=verify_asan_link_order=0"};
  const unsigned seed = 20270102;
  std::mt19937 random(seed);
  const Command text{kBintab, {"16384", "c", "s", "hc", "hs"}};
  const Command npy{kBintab, {"16384", "c", "s", "hc", "hs"}, {"--format=npy"}};
  for (const auto& [form, command] : {std::pair{Form::arguments, text}, std::pair{Form::piped, npy}}) {
    SCOPED_TRACE(title_of(form) + " " + ::testing::PrintToString(command.flags) + ", seed " + std::to_string(seed));
    const FolderState tables = tables_of(command);
    int stopped = 0;
    for (int round = 0; round < 50; ++round) {
      TempFolder folder;
      plant_old_tables(folder, {"c", "s", "hc"});
      const FolderState old = state_of(folder);
      RunOptions options = temporary_names;
      options.arguments = command.flags;
      if (form == Form::arguments) options.arguments.insert(options.arguments.end(), command.replies.begin(),
                                                            command.replies.end());
      RunningProgram running(command.program, form == Form::piped ? piped_input(command) : "", folder.path(), options);
      // The moments counted from the first claim, so that they fall inside
      // the run however slowly it starts (a sanitizer's).
      while (!fs::exists(folder / ".c.lock") && !running.ends_within(std::chrono::milliseconds(0))) {
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      }
      std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 4000)(random)));
      running.send_signal(SIGTERM);
      running.send_signal(SIGINT);
      const ProgramRun run = running.finish();
      stopped += run.signal != 0;
      EXPECT_TRUE(run.signal == SIGTERM || run.signal == SIGINT || run.status == 0) << run.status << " " << run.errors;
      for (const auto& [name, state] : state_of(folder)) {
        const bool is_old = old.contains(name) && old.at(name) == state;
        const bool is_new = tables.contains(name) && tables.at(name).bytes == state.bytes;
        EXPECT_TRUE(is_old || is_new) << name << ": " << state.bytes.size() << " bytes";
      }
      for (const auto& [name, state] : old) EXPECT_TRUE(fs::exists(folder / name)) << name;
      if (HasFailure()) {
        ADD_FAILURE() << "round " << round;
        return;
      }
    }
    std::printf("%s: %d of 50 runs ended by a signal\n", title_of(form).c_str(), stopped);
    EXPECT_GT(stopped, 10);  // the moments fall inside the runs
  }
#endif
}

// Under a limit on the address space at which the program starts but cannot
// hold its tables, it says so and leaves every name as it was. Each limit
// from one too small to start at to one that suffices is tried, in steps.
TEST(ReplacingTables, TablesThatDoNotFitInMemoryLeaveEveryNameAsItWas) {
#if defined(BUILT_WITH_SANITIZERS)
  GTEST_SKIP() << "a sanitizer reserves more address space than any such limit";
#elif defined(PROGRAMS_RUN_UNDER_AN_EMULATOR)
  GTEST_SKIP() << "an emulator reserves more address space than any such limit";
#else
  const Command command{kQuadtab, {"8192", "c", "s", "hc", "hs"}, {"--format=npy"}};
  TempFolder folder;
  plant_old_tables(folder, {"c", "s"});
  const FolderState before = state_of(folder);
  int refused = 0;
  long limit = 2 << 20;
  for (; limit < (64 << 20); limit += 32 << 10) {
    RunOptions options;
    options.address_space_limit = limit;
    const ProgramRun run = run_in(Form::arguments, command, folder.path(), options);
    // Too little to start: for the loader or the C library's start (status
    // 127, which the programs never give: "error while loading shared
    // libraries", "cannot allocate TLS data structures for initial
    // thread"), or for the C++ runtime before the program's own code (its
    // reserve for exceptions).
    const bool not_started =
        run.status == 127 || (run.signal == SIGABRT && run.errors == "terminate called without an active exception\n");
    if (run.status == 0) break;  // room enough: the tables are made
    EXPECT_TRUE(state_of(folder) == before) << "under " << limit << " bytes";
    if (not_started) continue;
    ++refused;
    EXPECT_EQ(run.status, 1) << "under " << limit << " bytes";
    EXPECT_EQ(run.errors, "QUADTAB: not enough memory for the tables\r\n") << "under " << limit << " bytes";
    if (HasFailure()) return;
  }
  std::printf("%d limits refused, the tables made under %ld bytes\n", refused, limit);
  EXPECT_GT(refused, 0) << "no limit lets the program start without room for its tables";
#endif
}

}  // namespace
}  // namespace ophryx::testing

#endif

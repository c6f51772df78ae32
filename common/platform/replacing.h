#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/platform/platform.h"

// Writing a file aside and putting it in place under its name, as a lock
// file is used: hold the name, write the new file beside it, then commit
// (the new file takes the name) or roll back (the name keeps what it had).
// Every name goes through the system's own path resolution, so its
// protections of links apply as to any write; what is renamed is always in
// the folder the system opened, and only over the file the run saw.
namespace ophryx::platform {

// A folder held open for the steps taken in it (POSIX: a descriptor; on
// Windows -1, the names being whole paths there), and a name in it.
struct NameInFolder {
  std::intptr_t folder = -1;
  std::string name;
};

// Removes a name in a folder where a stop requested from outside
// interrupts the run (no allocation); nothing when it is gone already.
void remove_in_stop(std::intptr_t folder, const char* name);

// A run's claim to a name, whether or not a file of that name exists: a
// lock that the system drops when the run ends, however it ends, and that
// no other running program of the suite can take meanwhile, in any
// namespace or container that shares the folder. On POSIX systems a lock
// file ".NAME.lock" beside the name, created by the claim and locked for
// the run (an open file description lock), which the run removes when it
// lets the name go: only a process that may write in the folder can make
// one, and one found held by another user is honoured only if that user
// may replace the name. On Windows a named mutex of the session.
struct NameClaim {
  NameInFolder lock;            // the lock file, to be removed when the claim ends
  std::intptr_t keeper = -1;    // what holds the lock
  FileIdentity identity;        // the lock file's: two spellings of one name have one
  bool stale_found = false;     // a lock file left by a run that was killed
  std::string found_mark;       // what a lock file found there held: the mark of the run that made it
};

// `mark` is written into a lock file that the claim makes, so that a run
// knows its own lock files again under another spelling of their names,
// where the file system folds case and gives each spelling a file identity
// of its own (exFAT through FUSE). `taken`: another run holds the name, or
// this one (`found_mark` tells); `failed`: none can be made, for want of
// resources (`reason` tells); `unsupported`: no claim can be made here (a
// folder the run cannot write, a system without such locks), and the name
// is used unclaimed, only its file claimed.
Claim claim_name(const std::string& path, const std::string& mark, NameClaim& claim, std::string& reason);
// Removes the lock file and lets the name go.
void release_name(NameClaim& claim);
// Lets the name go and leaves its lock file: the same as another claim's.
void let_go_of(NameClaim& claim);
// With the claim held: removes what runs killed earlier left beside the
// name (".NAME.new-PID" files), whose claims are gone.
void remove_leftovers(const NameClaim& claim, const std::string& path);

// What holding a name found.
enum class Holding {
  held,      // a regular file, or no file: the table is written aside
  direct,    // another kind of file (a FIFO, a terminal, a device): written directly
  refused,   // the reason tells why
};

// A name held for a file written aside, from `hold_name` to `commit_*` or
// `give_up`.
struct HeldName {
  NameInFolder place;       // the folder the new file is made in, and the name it takes there
  int old = -1;             // the file it replaces, open for writing (its claim is kept on it), or -1
  FileIdentity old_identity;
  bool placeholder = false; // `old` was created by this run through a link to nothing
  int fd = -1;              // the new file, once made
  std::string temporary;    // the name in `place.folder` that the new file has for now ("": none yet)
  bool swapped = false;     // in place: the old file waits under `temporary`, or there was none
  bool undoable = true;     // in place by a step that can be taken back
  std::vector<std::string> not_kept;  // what of the old file the new one could not keep, and why
};

// Holds the name `path` as the system resolves it. A name that opens as a
// regular file (through a link the system lets the run follow) is replaced
// in the folder that holds that file; a link to nothing gets its target
// created, as writing it in place would; an absent name is held in its
// folder. Refused, with the system's reason, where writing in place would
// be refused, and where a rename over the file could not be done: a mount
// point, another user's file in a folder with the sticky bit.
Holding hold_name(const std::string& path, HeldName& held, std::string& reason);

// The temporary name of a new file beside the held name, ".NAME.new-PID",
// and should that be taken ".NAME.new-PID-1" and so on (`attempt`).
std::string temporary_beside(const HeldName& held, unsigned attempt);

// Makes the new file in the held name's folder: unnamed where the system
// allows it (`temporary` "" on return), else under `temporary`, which must
// be new (`taken` when it is not). It gets the old file's owner and group,
// mode (without set-user-ID and set-group-ID), access control list and
// extended attributes, as far as the run may give them (`not_kept` tells
// what it could not). -1 and the reason when the system refuses; a folder
// the run cannot write is told as such.
int make_new_file(HeldName& held, const std::string& temporary, bool& taken, std::string& reason);

// Why putting the new file in place would now fail, or "": the name no
// longer holds the file the run saw (or holds one where there was none),
// or it could not be renamed over.
std::string why_not_in_place(const HeldName& held);

// The first step of the commit, changing no name: a new file without a
// name that is to replace another gets a temporary name. Closes `fd` once
// the file has a name (Windows renames no open file).
bool name_new_file(HeldName& held, std::string& reason);

// The second: the new file takes the name. The old file, if any, is kept
// under the temporary name (an exchange of the two names where the system
// has it) until `drop_old_file`; an absent name is taken only if it is
// still absent. False, with the reason, when the system refuses or the name
// no longer holds what the run saw; the name is then as it was.
bool put_new_file_in_place(HeldName& held, std::string& reason);

// Takes the second step back: the name gets its old file again, or is
// absent again. False where that cannot be done (`undoable` is false).
bool take_back(HeldName& held);

// The end of a commit: the old file's temporary name is removed.
void drop_old_file(HeldName& held);

// The end of a roll back: the new file and its temporary name, and a link
// target this run created, are removed.
void give_up(HeldName& held);

}  // namespace ophryx::platform

// Moving a record between memory and one file: the record's byte form
// (DataInterface), the Persistor interface and its disk implementation with
// crash-safe saving and a lock that writers of the file take in turn.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "sdk/common/error.h"

namespace sdk::configuration {

// Failure kinds the persistor tells apart. Other failures carry no kind.
extern const sdk::ErrorKind kPermissionDenied;  // access denied by the file system
extern const sdk::ErrorKind kFileNotFound;      // the file does not exist
extern const sdk::ErrorKind kDecodeError;       // the file's content was rejected

// What a record offers to be persisted.
class DataInterface {
 public:
  virtual ~DataInterface() = default;
  // The record's file content. May update the record (a format version).
  virtual sdk::Result<std::string> Marshal() = 0;
  // Fills the record from file content.
  virtual sdk::Result<> Unmarshal(std::string_view bytes) = 0;
};

class Persistor {
 public:
  virtual ~Persistor() = default;
  virtual bool Exists() const = 0;
  virtual sdk::Result<> Load(DataInterface& record) = 0;
  virtual sdk::Result<> Save(DataInterface& record) = 0;
  // Runs `step` while holding the file's lock, which every writer of the
  // file takes, in this process and in others: a read, change and save made
  // in `step` loses no one else's change. A step may call Locked again (on
  // its own thread) and holds the lock once. A persistor without a file of
  // its own runs the step without a lock.
  virtual sdk::Result<> Locked(const std::function<sdk::Result<>()>& step) { return step(); }
};

// How long a writer waits for a file's lock before it gives up, in seconds:
// OFFERWRIGHT_LOCK_TIMEOUT, default 10, from 0 (no wait) to 3600.
sdk::Result<int> LockTimeout();

// True when the file system reports metadata for `path`; false on any failure.
bool FileExists(const std::string& path);

class DiskPersistor final : public Persistor {
 public:
  explicit DiskPersistor(std::string file_path) : file_path_(std::move(file_path)) {}

  // The lock file beside the file: its path followed by ".lock".
  std::string LockPath() const { return file_path_ + ".lock"; }

  bool Exists() const override;
  // Creates the containing directory (0700) when missing, reads the file and
  // hands it to the record. A missing file is created from the record as it
  // is, under the file's lock (a file another process made meanwhile is read
  // instead). A permission failure is returned and nothing is written; so is
  // a path that is no regular file (a FIFO, a device), a file larger than
  // 16 MiB, and a symbolic link to nothing. Content the record rejects is
  // never overwritten: the failure (kind kDecodeError) is returned with a
  // text naming the file.
  sdk::Result<> Load(DataInterface& record) override;
  // Writes the record's bytes, exactly, without creating directories. The
  // file is replaced atomically (temporary file in the same directory,
  // fsync, rename): a crash leaves either the old or the new content. An
  // existing file keeps its owner's permission bits, but none for group or
  // others (the files hold tokens); a new one gets 0600. When the path is a
  // symbolic link, the file it points to is replaced; a link to nothing is
  // refused, and nothing is created. An existing
  // file that this process may not write (read-only to it) is left as it is
  // and the save fails with "open <path>: permission denied". An existing
  // file that a replacement would not leave as it was is rewritten in place
  // instead (truncated, written, synced): one with other names (hard
  // links), one owned by another user or group that the new file cannot
  // take on, one in a folder where this process may not add a file.
  sdk::Result<> Save(DataInterface& record) override;
  // An exclusive flock on the lock file, waited for at most LockTimeout()
  // seconds; then the step fails with a text naming the lock file. The lock
  // file is made with the file's own permission bits (0600 when the file is
  // missing) and never removed: a waiter may hold it open. The kernel drops
  // the lock of a process that dies, so a killed run blocks no one. Where no
  // lock file can be made (a folder this user may not add to), the file
  // itself is locked: every writer then rewrites it in place, so it stays
  // the same file. Threads of this process take turns before the flock.
  sdk::Result<> Locked(const std::function<sdk::Result<>()>& step) override;

 private:
  std::string file_path_;
  std::recursive_mutex turn_;
  int depth_ = 0;  // Locked steps under way on the thread that holds turn_
};

}  // namespace sdk::configuration

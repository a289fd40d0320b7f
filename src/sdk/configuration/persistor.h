// Moving a record between memory and one file: the record's byte form
// (DataInterface), the Persistor interface and its disk implementation with
// crash-safe saving.
#pragma once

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
};

// True when the file system reports metadata for `path`; false on any failure.
bool FileExists(const std::string& path);

class DiskPersistor final : public Persistor {
 public:
  explicit DiskPersistor(std::string file_path) : file_path_(std::move(file_path)) {}

  const std::string& FilePath() const { return file_path_; }

  bool Exists() const override;
  // Creates the containing directory (0700) when missing, reads the file and
  // hands it to the record. A missing file is created from the record as it
  // is. A permission failure is returned and nothing is written; so is a
  // path that is no regular file (a FIFO, a device), a file larger than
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

 private:
  std::string file_path_;
};

}  // namespace sdk::configuration

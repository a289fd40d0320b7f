#include "sdk/configuration/persistor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <utility>
#include <vector>

#include "sdk/common/read_file.h"
#include "sdk/common/settings.h"
#include "sdk/common/strings.h"
#include "sdk/i18n/i18n.h"

namespace sdk::configuration {

const sdk::ErrorKind kPermissionDenied{"permission denied"};
const sdk::ErrorKind kFileNotFound{"file not found"};
const sdk::ErrorKind kDecodeError{"decode error"};

namespace {

// "open /x/config.json: permission denied"
sdk::Error osError(std::string_view op, const std::string& path, int err) {
  std::string text(op);
  text += ' ';
  text += path;
  text += ": ";
  text += sdk::SystemReason(err);
  const sdk::ErrorKind* kind = nullptr;
  if (err == EACCES || err == EPERM) kind = &kPermissionDenied;
  if (err == ENOENT) kind = &kFileNotFound;
  return sdk::Error(std::move(text), kind);
}

std::string dirName(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string baseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

sdk::Result<> mkdirAll(const std::string& dir, mode_t mode) {
  struct stat st;
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return sdk::Fail(osError("mkdir", dir, ENOTDIR));
  }
  std::string parent = dirName(dir);
  if (parent != dir && parent != "." && parent != "/") {
    if (auto r = mkdirAll(parent, mode); !r) return r;
  }
  if (::mkdir(dir.c_str(), mode) != 0 && errno != EEXIST) {
    return sdk::Fail(osError("mkdir", dir, errno));
  }
  return {};
}

// A host file is far smaller; one this large is not one.
constexpr size_t kMaxFile = size_t{16} << 20;

// A failure that is no reason to write the file: it is something else than
// a host file, or the path leads nowhere it should be created.
const sdk::ErrorKind kRefused{"refused"};

// The whole file. Only a regular file of at most kMaxFile is read: a FIFO or
// a device could give bytes without end, or none while the run waits.
sdk::Result<std::string> readFile(const std::string& path) {
  auto content = sdk::ReadBounded(path, kMaxFile, /*streams=*/false);
  if (content) return std::move(*content);
  const sdk::ReadFailure& failure = content.error();
  if (failure.cause == sdk::ReadFailure::Cause::kSystem) {
    return sdk::Fail(osError(failure.step, path, failure.error));
  }
  std::string text =
      failure.cause == sdk::ReadFailure::Cause::kNotRegular
          ? i18n::T("{{.Path}} is not a regular file, as a configuration file must be",
                    {{"Path", path}})
          : i18n::T("{{.Path}} is larger than 16 MiB, which no configuration file is",
                    {{"Path", path}});
  return sdk::Fail(sdk::Error(std::move(text), &kRefused));
}

// The file a path finally names, following symbolic links (relative targets
// are relative to the link's directory). A dangling link gives its target.
sdk::Result<std::string> resolveLinks(std::string path) {
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    std::vector<char> buf(4096);
    ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return sdk::Fail(osError("readlink", path, errno));
    std::string target(buf.data(), static_cast<size_t>(n));
    path = target.starts_with('/') ? target : dirName(path) + "/" + target;
  }
  return sdk::Fail(osError("open", path, ELOOP));
}

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

// Rewrites the file where it is: truncated, written, synced. A crash midway
// can leave it short, so this is only for a file that a replacement would
// change in another way (see writeFileAtomic).
sdk::Result<> rewriteInPlace(const std::string& target, const std::string& file_path,
                             std::string_view bytes, mode_t mode) {
  int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return sdk::Fail(osError("open", file_path, errno));
  // Tokens are for the owner's eyes: group and others lose their access
  // before anything is written.
  struct stat st {};
  if (::fstat(fd, &st) == 0 && (st.st_mode & 077) != 0 && ::fchmod(fd, mode) != 0) {
    int err = errno;
    ::close(fd);
    return sdk::Fail(osError("chmod", file_path, err));
  }
  const char* failed = !writeAll(fd, bytes) ? "write" : ::fsync(fd) != 0 ? "sync" : nullptr;
  int err = errno;
  if (::close(fd) != 0 && failed == nullptr) {
    failed = "close";
    err = errno;
  }
  if (failed != nullptr) return sdk::Fail(osError(failed, file_path, err));
  return {};
}

// Replaces the file atomically: the bytes go to a temporary file beside it,
// reach the disk, and only then take the file's place by rename. An existing
// file that the replacement would not leave as it was (one with other names,
// one another user owns whose owner the new file cannot take on, one in a
// folder that takes no new file) is rewritten in place instead.
sdk::Result<> writeFileAtomic(const std::string& file_path, std::string_view bytes) {
  auto target = resolveLinks(file_path);
  if (!target) return sdk::Fail(target.error());
  mode_t mode = 0600;
  struct stat st;
  const bool exists = ::stat(target->c_str(), &st) == 0;
  // A link to nothing: what it names is not this file's to create.
  if (!exists && *target != file_path) {
    return sdk::Fail(sdk::Error(
        i18n::T("{{.Path}} is a symbolic link to {{.Target}}, which does not exist: not created",
                {{"Path", file_path}, {"Target", *target}}),
        &kRefused));
  }
  if (exists) {
    if (S_ISDIR(st.st_mode)) return sdk::Fail(osError("open", file_path, EISDIR));
    // A file that may not be written in place is not replaced either: the
    // save fails as writing into it would, so a file the user made read-only
    // keeps its content. Opening without truncation changes nothing.
    int probe = ::open(target->c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (probe < 0) return sdk::Fail(osError("open", file_path, errno));
    ::close(probe);
    // The file's own permissions, but never for group or others.
    mode = st.st_mode & 07700;
    if (st.st_nlink > 1) return rewriteInPlace(*target, file_path, bytes, mode);
  }
  std::string dir = dirName(*target);
  std::string tmp = dir + "/." + baseName(*target) + ".tmp-XXXXXX";
  int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
  if (fd < 0) {
    // A folder this user may not add to; the file itself was found writable.
    if (exists && (errno == EACCES || errno == EPERM)) {
      return rewriteInPlace(*target, file_path, bytes, mode);
    }
    return sdk::Fail(osError("open", file_path, errno));
  }
  if (exists) {
    struct stat made;
    if (::fstat(fd, &made) != 0 || ((made.st_uid != st.st_uid || made.st_gid != st.st_gid) &&
                                    ::fchown(fd, st.st_uid, st.st_gid) != 0)) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return rewriteInPlace(*target, file_path, bytes, mode);
    }
  }
  auto fail = [&](const char* op) {
    int err = errno;
    ::close(fd);
    ::unlink(tmp.c_str());
    return sdk::Fail(osError(op, file_path, err));
  };
  if (!writeAll(fd, bytes)) return fail("write");
  if (::fchmod(fd, mode) != 0) return fail("chmod");
  if (::fsync(fd) != 0) return fail("sync");
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return sdk::Fail(osError("close", file_path, err));
  }
  if (::rename(tmp.c_str(), target->c_str()) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return sdk::Fail(osError("rename", file_path, err));
  }
  // Make the rename itself durable; a failure here does not undo the save.
  int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd >= 0) {
    ::fsync(dir_fd);
    ::close(dir_fd);
  }
  return {};
}

// An open lock file holding its flock; closing it drops the lock.
class HeldLock {
 public:
  explicit HeldLock(int fd = -1) : fd_(fd) {}
  HeldLock(HeldLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  HeldLock& operator=(HeldLock&&) = delete;
  ~HeldLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_;
};

// The descriptor to lock: the lock file, made when missing with the file's
// own permission bits; where no file can be made beside it, the file itself;
// -1 when neither can be opened (the step's own save then tells why).
sdk::Result<int> openLockFile(const std::string& file_path, const std::string& lock_path) {
  struct stat st;
  mode_t mode = ::stat(file_path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0600;
  int fd = ::open(lock_path.c_str(),
                  O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
  if (fd >= 0) return fd;
  int err = errno;
  if (err != EACCES && err != EPERM && err != EROFS && err != ENOENT) {
    return sdk::Fail(osError("open", lock_path, err));
  }
  return ::open(file_path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}

// Waits for an exclusive flock on the file's lock, polling, at most
// `timeout_seconds`.
sdk::Result<HeldLock> takeLock(const std::string& file_path, const std::string& lock_path,
                               int timeout_seconds) {
  auto opened = openLockFile(file_path, lock_path);
  if (!opened) return sdk::Fail(opened.error());
  if (*opened < 0) return HeldLock();
  HeldLock held(*opened);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout_seconds);
  auto pause = std::chrono::milliseconds(1);
  for (;;) {
    if (::flock(*opened, LOCK_EX | LOCK_NB) == 0) return held;
    int err = errno;
    if (err == EINTR) continue;
    // A file system without locks: the writes go ahead as they did before
    // there were locks.
    if (err == ENOLCK || err == EOPNOTSUPP || err == EINVAL) return HeldLock();
    if (err != EWOULDBLOCK) return sdk::Fail(osError("lock", lock_path, err));
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      return sdk::Fail(sdk::i18n::T(
          "Could not lock {{.Path}} within {{.Seconds}} s: another process holds it. Try again "
          "when the other command has finished, or wait longer with OFFERWRIGHT_LOCK_TIMEOUT.",
          {{"Path", lock_path}, {"Seconds", timeout_seconds}}));
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
    pause = std::min(pause * 2, std::chrono::milliseconds(50));
  }
}

// Counts the Locked steps under way for as long as it lives.
class Depth {
 public:
  explicit Depth(int& depth) : depth_(depth) { ++depth_; }
  ~Depth() { --depth_; }
  Depth(const Depth&) = delete;
  Depth& operator=(const Depth&) = delete;

 private:
  int& depth_;
};

sdk::Result<> unmarshal(DataInterface& record, const std::string& content,
                        const std::string& file_path) {
  auto r = record.Unmarshal(content);
  if (r) return {};
  // Rejected content stays on disk untouched; the owner reports it.
  return sdk::Fail(
      sdk::Error("invalid JSON in " + file_path + ": " + r.error().Text(), &kDecodeError));
}

}  // namespace

sdk::Result<int> LockTimeout() {
  auto seconds = sdk::settings::LockTimeout();
  if (!seconds) return sdk::Fail(seconds.error());
  return static_cast<int>(*seconds);
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

bool DiskPersistor::Exists() const { return FileExists(file_path_); }

sdk::Result<> DiskPersistor::Load(DataInterface& record) {
  if (auto r = mkdirAll(dirName(file_path_), 0700); !r) return r;
  auto content = readFile(file_path_);
  if (content) return unmarshal(record, *content, file_path_);
  if (content.error().Is(kPermissionDenied) || content.error().Is(kRefused)) {
    return sdk::Fail(content.error());
  }
  // Made under the lock, so that a file another process made meanwhile is
  // read rather than replaced.
  return Locked([&]() -> sdk::Result<> {
    auto again = readFile(file_path_);
    if (again) return unmarshal(record, *again, file_path_);
    if (again.error().Is(kPermissionDenied) || again.error().Is(kRefused)) {
      return sdk::Fail(again.error());
    }
    return Save(record);
  });
}

sdk::Result<> DiskPersistor::Locked(const std::function<sdk::Result<>()>& step) {
  std::lock_guard turn(turn_);
  if (depth_ > 0) {
    Depth nested(depth_);
    return step();
  }
  auto timeout = LockTimeout();
  if (!timeout) return sdk::Fail(timeout.error());
  auto lock = takeLock(file_path_, LockPath(), *timeout);
  if (!lock) return sdk::Fail(lock.error());
  Depth outer(depth_);
  return step();
}

sdk::Result<> DiskPersistor::Save(DataInterface& record) {
  auto bytes = record.Marshal();
  if (!bytes) return sdk::Fail(bytes.error());
  return writeFileAtomic(file_path_, *bytes);
}

}  // namespace sdk::configuration

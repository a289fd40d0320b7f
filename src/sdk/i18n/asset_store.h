// Embedded asset stores: the gzip-compressed translation files compiled into
// the executable, looked up by asset name and decompressed on request.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/common/error.h"

namespace sdk::i18n {

// File information kept with each asset. Nothing in the program reads it; it
// describes the file the asset was made from.
struct AssetInfo {
  std::string_view name;  // asset name
  std::uint64_t size;     // uncompressed size in bytes
  std::uint32_t mode;     // permission bits
  std::int64_t mod_time;  // seconds since the Unix epoch
};

// One embedded file: its name, its gzip-compressed bytes and its information.
struct EmbeddedAsset {
  std::string_view name;
  std::span<const unsigned char> gzip;
  AssetInfo info;
};

// A fixed table of embedded assets. The table must outlive the store.
class AssetStore {
 public:
  explicit AssetStore(std::span<const EmbeddedAsset> assets) : assets_(assets) {}

  // The decompressed bytes of the asset `name`. Backslashes in `name` count as
  // slashes, so names joined with either path separator are found. Fails with
  // "Asset <name> not found", or with "Asset <name> can't read by error: Read
  // "<asset>": <reason>" when the stored bytes cannot be decompressed.
  sdk::Result<std::string> Asset(std::string_view name) const;

  // All asset names, in table order.
  std::vector<std::string> AssetNames() const;

  // The table entry for `name` (backslashes accepted), or nullptr.
  const EmbeddedAsset* Find(std::string_view name) const;

 private:
  std::span<const EmbeddedAsset> assets_;
};

// Decompresses one gzip stream; the error text is zlib's reason.
sdk::Result<std::string> Gunzip(std::span<const unsigned char> data);

}  // namespace sdk::i18n

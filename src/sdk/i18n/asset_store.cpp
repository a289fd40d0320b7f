#include "sdk/i18n/asset_store.h"

#include <zlib.h>

#include <algorithm>

#include "sdk/json/quote.h"

namespace sdk::i18n {
namespace {

std::string slashed(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

}  // namespace

sdk::Result<std::string> Gunzip(std::span<const unsigned char> data) {
  z_stream zs{};
  // 16 + MAX_WBITS: a gzip wrapper is required, a raw or zlib stream is not.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return sdk::Fail("out of memory");
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  // The gzip trailer ends with the uncompressed size: with an output buffer of
  // that size the stream inflates in one call, without zlib's 32 KiB window.
  // The size is only a hint (damaged data may lie); the buffer grows as needed.
  constexpr size_t kMaxHint = 16 << 20;
  size_t hint = 0;
  if (data.size() >= 4) {
    const unsigned char* t = data.data() + data.size() - 4;
    hint = size_t{t[0]} | size_t{t[1]} << 8 | size_t{t[2]} << 16 | size_t{t[3]} << 24;
  }
  std::string out(std::clamp<size_t>(hint, 64, kMaxHint), '\0');
  size_t produced = 0;
  std::string reason;
  while (true) {
    zs.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
    zs.avail_out = static_cast<uInt>(out.size() - produced);
    uInt in_before = zs.avail_in;
    int rc = inflate(&zs, Z_FINISH);
    size_t now = out.size() - zs.avail_out;
    bool progress = now != produced || zs.avail_in != in_before;
    produced = now;
    if (rc == Z_STREAM_END) {
      if (zs.avail_in != 0) reason = "trailing data after gzip stream";
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) {
      reason = zs.msg ? zs.msg : "corrupt input";
      break;
    }
    if (zs.avail_out == 0) {
      out.resize(out.size() * 2);  // more output than the hint said
    } else if (zs.avail_in == 0 || !progress) {
      reason = "unexpected EOF";  // the input ended before the stream did
      break;
    }
  }
  inflateEnd(&zs);
  if (!reason.empty()) return sdk::Fail(std::move(reason));
  out.resize(produced);
  return out;
}

const EmbeddedAsset* AssetStore::Find(std::string_view name) const {
  std::string key = slashed(name);
  for (const auto& asset : assets_) {
    if (asset.name == key) return &asset;
  }
  return nullptr;
}

sdk::Result<std::string> AssetStore::Asset(std::string_view name) const {
  const EmbeddedAsset* asset = Find(name);
  if (asset == nullptr) return sdk::Fail("Asset " + std::string(name) + " not found");
  auto bytes = Gunzip(asset->gzip);
  if (!bytes) {
    return sdk::Fail("Asset " + std::string(name) + " can't read by error: Read " +
                     json::Quote(asset->name) + ": " + bytes.error().Text());
  }
  return bytes;
}

std::vector<std::string> AssetStore::AssetNames() const {
  std::vector<std::string> names;
  names.reserve(assets_.size());
  for (const auto& asset : assets_) names.emplace_back(asset.name);
  return names;
}

}  // namespace sdk::i18n

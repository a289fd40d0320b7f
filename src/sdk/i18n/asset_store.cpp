#include "sdk/i18n/asset_store.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>

namespace sdk::i18n {
namespace {

std::string slashed(std::string_view name) {
  std::string out(name);
  std::replace(out.begin(), out.end(), '\\', '/');
  return out;
}

// The name in double quotes with the usual backslash escapes, as error texts
// quote names.
std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

}  // namespace

sdk::Result<std::string> Gunzip(std::span<const unsigned char> data) {
  z_stream zs{};
  // 16 + MAX_WBITS: a gzip wrapper is required, a raw or zlib stream is not.
  if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) return sdk::Fail("out of memory");
  zs.next_in = const_cast<Bytef*>(data.data());
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[16384];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
    // No progress possible: the input ended before the stream did.
    if (rc == Z_BUF_ERROR || (rc == Z_OK && zs.avail_in == 0 && zs.avail_out != 0)) {
      rc = Z_BUF_ERROR;
      break;
    }
  }
  std::string reason;
  if (rc == Z_BUF_ERROR) {
    reason = "unexpected EOF";
  } else if (rc != Z_STREAM_END) {
    reason = zs.msg ? zs.msg : "corrupt input";
  } else if (zs.avail_in != 0) {
    reason = "trailing data after gzip stream";
  }
  inflateEnd(&zs);
  if (!reason.empty()) return sdk::Fail(std::move(reason));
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
                     quoted(asset->name) + ": " + bytes.error().Text());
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

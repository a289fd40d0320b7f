/*
 * Checks lookup and decompression in AssetStore against small gzip streams made on the spot with
 * zlib. Each test builds its compressed bytes first, then a table that only views them, then a
 * store that only views the table, so all three must stay alive together. Damaged streams cover
 * the different ways in which Gunzip can fail.
 */
#include "sdk/i18n/asset_store.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

namespace sdk::i18n {
namespace {

std::vector<unsigned char> gzipped(const std::string& text) {
  z_stream zs{};
  deflateInit2(&zs, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
  // deflateBound gives the largest possible size for this stream, so a single deflate call with
  // Z_FINISH completes it.
  std::vector<unsigned char> out(deflateBound(&zs, text.size()));
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  zs.avail_in = static_cast<uInt>(text.size());
  zs.next_out = out.data();
  zs.avail_out = static_cast<uInt>(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

TEST(AssetStoreTest, FindsAssetsByEitherSeparatorAndReportsUnknownOnes) {
  const auto good = gzipped("[{\"id\":\"OK\",\"translation\":\"OK\"}]");
  const EmbeddedAsset assets[] = {
      {"i18n/resources/en_US.all.json", good, {"i18n/resources/en_US.all.json", 33, 0755, 0}},
  };
  AssetStore store(assets);

  for (const char* name : {"i18n/resources/en_US.all.json", "i18n\\resources\\en_US.all.json",
                           "i18n/resources\\en_US.all.json"}) {
    SCOPED_TRACE(name);
    auto bytes = store.Asset(name);
    ASSERT_TRUE(bytes.has_value()) << bytes.error().Text();
    EXPECT_EQ(*bytes, "[{\"id\":\"OK\",\"translation\":\"OK\"}]");
  }
  // The error repeats the name as requested, backslashes included, not the converted lookup key.
  auto missing = store.Asset("i18n\\resources\\xx.all.json");
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error().Text(), "Asset i18n\\resources\\xx.all.json not found");
  EXPECT_EQ(store.AssetNames(), std::vector<std::string>{"i18n/resources/en_US.all.json"});
}

TEST(AssetStoreTest, DamagedDataIsReportedWithTheAssetName) {
  auto truncated = gzipped(std::string(5000, 'x'));
  truncated.resize(truncated.size() / 2);
  auto corrupt = gzipped("some text");
  // Byte 12 lies past the 10-byte gzip header, so the damage hits the compressed data and not the
  // header check.
  corrupt[12] ^= 0xff;
  const std::vector<unsigned char> not_gzip = {'[', ']'};
  auto trailing = gzipped("a");
  // The stream itself is intact, and Gunzip fails because one input byte is left over. The extra
  // byte also shifts the size hint to 0x21000000, which is capped at 16 MiB.
  trailing.push_back('!');
  const EmbeddedAsset assets[] = {
      {"a/truncated.json", truncated, {"a/truncated.json", 5000, 0755, 0}},
      {"a/corrupt.json", corrupt, {"a/corrupt.json", 9, 0755, 0}},
      {"a/plain.json", not_gzip, {"a/plain.json", 2, 0755, 0}},
      {"a/trailing.json", trailing, {"a/trailing.json", 1, 0755, 0}},
  };
  AssetStore store(assets);
  for (const auto& asset : assets) {
    std::string requested(asset.name);
    // Index 1 is the separator in these names, so the message must show the requested spelling
    // first and the table's spelling in quotes.
    requested[1] = '\\';
    SCOPED_TRACE(requested);
    auto bytes = store.Asset(requested);
    ASSERT_FALSE(bytes.has_value());
    std::string prefix =
        "Asset " + requested + " can't read by error: Read \"" + std::string(asset.name) + "\": ";
    EXPECT_TRUE(bytes.error().Text().starts_with(prefix)) << bytes.error().Text();
    EXPECT_GT(bytes.error().Text().size(), prefix.size()) << "a reason follows";
  }
}

TEST(AssetStoreTest, EmptyStore) {
  AssetStore store({});
  EXPECT_TRUE(store.AssetNames().empty());
  EXPECT_EQ(store.Asset("x").error().Text(), "Asset x not found");
}

}  // namespace
}  // namespace sdk::i18n

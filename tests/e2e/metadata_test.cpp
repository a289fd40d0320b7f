#include <gtest/gtest.h>

#include "tests/e2e/binary.h"

namespace e2e {
namespace {

TEST(Metadata, MatchesGoldenWithoutHostConfiguration) {
  Binary bin;
  auto r = bin.Run({"SendMetadata"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, Golden("metadata.json"));
}

TEST(Metadata, DeregisterUsageIsColouredExactlyWhenColoursAreOn) {
  const std::string plain = "Use 'cirrova catalog template-registry' to view";
  const std::string coloured =
      "Use '\\u001b[1;33mcirrova catalog template-registry\\u001b[0m' to view";
  Binary bin;
  // Output is a pipe: no colours unless the environment asks for them.
  auto r = bin.Run({"SendMetadata"});
  EXPECT_NE(r.out.find(plain), std::string::npos);
  EXPECT_EQ(r.out.find("\\u001b"), std::string::npos);

  bin.SetEnv("CIRROVA_COLOR", "true");
  r = bin.Run({"SendMetadata"});
  EXPECT_NE(r.out.find(coloured), std::string::npos) << r.out;

  // The host's colour setting is not applied to a metadata request.
  bin.SetEnv("CIRROVA_COLOR", nullptr);
  bin.WriteHostConfig(R"({"ColorEnabled": "true"})");
  r = bin.Run({"SendMetadata"});
  EXPECT_EQ(r.out.find("\\u001b"), std::string::npos);
}

TEST(Metadata, TextsComeFromTheHostLocale) {
  Binary bin;
  bin.WriteHostConfig(R"({"Locale": "de_DE"})");
  auto r = bin.Run({"SendMetadata"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out, Golden("metadata.json"));
  // Untranslated usage texts stay as they are in every locale.
  EXPECT_NE(r.out.find(R"("Usage":"cirrova catalog service-offerings [-d] [--output json]")"),
            std::string::npos);
  EXPECT_NE(r.out.find(R"("Usage":"${BINARY_NAME} reload-from-cf ID [--global]")"),
            std::string::npos);
  EXPECT_EQ(r.out.find("Delete the specified service broker"), std::string::npos) << r.out;

  // A host locale that names no translation file of the plug-in still runs,
  // falling back to the operating system's language, then English.
  bin.WriteHostConfig(R"({"Locale": "ja_JP"})");
  r = bin.Run({"SendMetadata"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, Golden("metadata.json"));
  bin.SetEnv("LANG", "de_AT.UTF-8");
  r = bin.Run({"SendMetadata"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.find("Delete the specified service broker"), std::string::npos) << r.out;
}

TEST(Metadata, OnlyTheExactSingleArgumentIsAMetadataRequest) {
  Binary bin;
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"SendMetadata", "x"}, std::vector<std::string>{"sendmetadata"}}) {
    auto r = bin.Run(args);
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "No help topic for '" + args[0] + "'\n");
  }
}

}  // namespace
}  // namespace e2e

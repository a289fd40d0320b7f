/*
 * Checks the names derived from commands and namespaces, and the exact compact JSON of a full
 * description. The second test fixes the field order too, so reordering the field calls for these
 * structs breaks it.
 */
#include "sdk/plugin/metadata.h"

#include <gtest/gtest.h>

namespace sdk::plugin {
namespace {

TEST(Metadata, NamesAndVersions) {
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ((VersionType{0, 2, 8}.String()), "0.2.8");
  EXPECT_EQ((Namespace{"catalog sub", ""}.ParentName()), "catalog");
  EXPECT_EQ((Namespace{"catalog", ""}.ParentName()), "");

  Command c;
  c.Namespace = "catalog";
  c.Name = "service-broker";
  EXPECT_EQ(c.FullName(), "catalog service-broker");
  EXPECT_EQ(c.FullNames(), std::vector<std::string>{"catalog service-broker"});
  c.Alias = "sb";
  EXPECT_EQ(c.FullNames(), (std::vector<std::string>{"catalog service-broker", "catalog sb"}));
  // An empty namespace leaves a leading space after joining, which trimming removes.
  c.Namespace = "";
  EXPECT_EQ(c.FullName(), "service-broker");
}

TEST(Metadata, EncodesCompactlyWithNullListsAndEscapes) {
  PluginMetadata m{
      .Name = "p",
      .Version = {1, 2, 3},
      .MinCliVersion = {0, 6, 0},
      .Namespaces = std::nullopt,
      .Commands = std::vector<Command>{{.Namespace = "n",
                                        .Name = "c",
                                        .Alias = "",
                                        .Description = "<d> & \x1b[1m",
                                        .Usage = "a\nb",
                                        .Flags = std::vector<Flag>{{"f", "force", false}}},
                                       {.Namespace = "n",
                                        .Name = "e",
                                        .Alias = "",
                                        .Description = "",
                                        .Usage = "",
                                        .Flags = std::nullopt}}};
  EXPECT_EQ(
      EncodeMetadata(m),
      R"({"Name":"p","Version":{"Major":1,"Minor":2,"Build":3},)"
      R"("MinCliVersion":{"Major":0,"Minor":6,"Build":0},"Namespaces":null,"Commands":[)"
      R"({"Namespace":"n","Name":"c","Alias":"","Description":"\u003cd\u003e \u0026 \u001b[1m",)"
      R"("Usage":"a\nb","Flags":[{"Name":"f","Description":"force","HasValue":false}]},)"
      R"({"Namespace":"n","Name":"e","Alias":"","Description":"","Usage":"","Flags":null}]})");
}

}  // namespace
}  // namespace sdk::plugin

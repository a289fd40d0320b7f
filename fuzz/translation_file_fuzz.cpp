// Translation files, the locale texts that choose them, placeholder filling
// and gzip decompression of embedded data, fed with arbitrary bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "sdk/i18n/asset_store.h"
#include "sdk/i18n/bundle.h"
#include "sdk/i18n/i18n.h"
#include "sdk/i18n/language.h"
#include "sdk/i18n/values.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  sdk::i18n::Bundle bundle;
  if (bundle.LoadTranslationFile("de_DE.all.json", text)) {
    // The input serves again as the translation ID, so lookup meets keys the loaded file may not
    // hold. The arguments cover both a text and a number. A file that fails to load is passed
    // over.
    if (auto t = bundle.Tfunc("de_DE")) (void)(*t)(text, {{"Name", "x"}, {"Count", 3}});
  }

  for (const auto& tag : sdk::i18n::ParseLanguageTags(text)) {
    (void)sdk::i18n::MatchingTags(tag);
  }
  // The whole input stands as one locale, unsplit, against fixed asset names, two of which share a
  // language and differ only in script.
  std::vector<std::string> locales{std::string(text)};
  std::vector<std::string> assets{"i18n/resources/de_DE.all.json",
                                  "i18n/resources/zh_Hant.all.json",
                                  "i18n/resources/zh_Hans.all.json"};
  (void)sdk::i18n::ChooseAsset(locales, assets);

  (void)sdk::i18n::Fill(text, {{"Name", "x"}});
  (void)sdk::i18n::Gunzip(std::span<const unsigned char>(data, size));
  // Results are not compared, so only a crash or a sanitizer report fails an input.
  return 0;
}

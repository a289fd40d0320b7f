// The network part of listing the offerings, without decoding them: every
// page fetched through one REST client built as the API clients build theirs,
// each page's next address found by a quick look at the page before (as the
// walk of every page finds it), and each page's text dropped once in. Either
// one page after another on the main thread ("sequential"), or a window of
// pages ahead on a thread of their own while the main thread takes them
// ("ahead", the walk's sdk::FetchChain). bench/service_offerings.sh times both
// beside curl and the listing: what the HTTP layers cost on their own, and
// what handing the pages from one thread to another costs on this machine.
// Usage: offerings_fetch BASE TOKEN sequential|ahead
// BASE is the console's address (the pages are under BASE/rest); prints the
// number of pages and bytes fetched.
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "sdk/common/fetch_chain.h"
#include "sdk/http/sender.h"
#include "sdk/json/record.h"
#include "sdk/rest/client.h"

int main(int argc, char** argv) {
  if (argc != 4 ||
      (std::strcmp(argv[3], "sequential") != 0 && std::strcmp(argv[3], "ahead") != 0)) {
    std::cerr << "usage: offerings_fetch BASE TOKEN sequential|ahead\n";
    return 2;
  }
  const std::string rest = std::string(argv[1]) + "/rest";
  sdk::rest::Client client(sdk::http::NewTracedSender({}));
  client.DefaultHeader.Set("User-Agent", "offerwright CLI plugin v 0.2.8 /linux");
  client.DefaultHeader.Set("Authorization", argv[2]);

  auto fetch = [&](const std::string& url) {
    auto request = sdk::rest::GetRequest(url);
    return client.Do(request);
  };
  auto next = [&](const sdk::rest::Outcome& page) {
    if (!page) return std::string();
    std::string path = sdk::json::FirstMemberString(page.response->body, "next_url");
    return path.empty() ? path : rest + path;
  };

  std::string url = rest + "/v2/services?inline-relations-depth=1";
  std::optional<sdk::FetchChain<sdk::rest::Outcome>> chain;
  if (std::strcmp(argv[3], "ahead") == 0) {
    chain.emplace(6, fetch, next, [](bool) {});
    chain->Start(url);
  }
  size_t pages = 0, bytes = 0;
  for (;;) {
    sdk::rest::Outcome page;
    std::string after;
    if (chain) {
      auto link = chain->Take();
      if (!link) break;
      page = std::move(link->item);
      after = std::move(link->next);
    } else {
      page = fetch(url);
      after = next(page);
    }
    if (!page) {
      std::cerr << page.error->Text() << "\n";
      return 1;
    }
    ++pages;
    bytes += page.response->body.size();
    std::string().swap(page.response->body);
    if (after.empty()) break;
    url = std::move(after);
  }
  std::cout << pages << " pages, " << bytes << " bytes\n";
  return 0;
}

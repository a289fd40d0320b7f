// The network part of listing the offerings, without decoding them: every
// page fetched through one REST client built as the API clients build
// theirs, one page after another, and each page's text dropped once in. The
// first page is read for the number of pages ("total_pages"); the others are
// fetched at their known addresses, as the curl command line beside it
// fetches them, so that no page but the first is parsed at all.
// bench/service_offerings.sh times it beside curl and the listing: what the
// HTTP layers cost on their own.
// Usage: offerings_fetch BASE TOKEN
// BASE is the console's address (the pages are under BASE/rest); prints the
// number of pages and bytes fetched.
#include <cstdint>
#include <iostream>
#include <string>

#include "sdk/http/sender.h"
#include "sdk/json/record.h"
#include "sdk/rest/client.h"

namespace {

// What the first page says about the list.
struct ListSize {
  int64_t TotalPages = 0;
};
void VisitFields(ListSize& r, auto&& field) { field("total_pages", r.TotalPages); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: offerings_fetch BASE TOKEN\n";
    return 2;
  }
  const std::string list = std::string(argv[1]) + "/rest/v2/services?inline-relations-depth=1";
  sdk::rest::Client client(sdk::http::NewTracedSender({}));
  client.DefaultHeader.Set("User-Agent", "offerwright CLI plugin v 0.2.8 /linux");
  client.DefaultHeader.Set("Authorization", argv[2]);

  ListSize size;
  size_t pages = 0, bytes = 0;
  for (int64_t page = 1; page == 1 || page <= size.TotalPages; ++page) {
    auto request = sdk::rest::GetRequest(page == 1 ? list : list + "&page=" + std::to_string(page));
    sdk::rest::Outcome answer = client.Do(request);
    if (!answer) {
      std::cerr << "page " << page << ": " << answer.error->Text() << "\n";
      return 1;
    }
    if (page == 1) {
      auto decoded = sdk::json::DecodeRecord(answer.response->body, size, sdk::json::kAnswerRules);
      if (!decoded) {
        std::cerr << "page 1: " << decoded.error().Text() << "\n";
        return 1;
      }
    }
    ++pages;
    bytes += answer.response->body.size();
    std::string().swap(answer.response->body);
  }
  std::cout << pages << " pages, " << bytes << " bytes\n";
  return 0;
}

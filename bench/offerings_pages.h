// The service list pages of the offering benchmarks: COUNT offerings of
// about 1 KB each (like a platform's services), PAGE_SIZE to a page, each page
// naming the next in "next_url" and the last with an empty one.
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace bench {

// Builds the JSON bodies of a paged service list by joining strings, with no JSON library.
// OfferingPages fixes the page count first, since every page states it, then writes each page's
// head and appends one Offering per index. The text depends only on the arguments, so equal
// arguments give the same bytes.
inline std::string Offering(int n) {
  std::string id = std::to_string(n);
  // Zeros pad the number to eight digits, so 42 gives 6a1f00000042; the min keeps the unsigned
  // subtraction from wrapping for longer numbers.
  std::string guid = "6a1f" + std::string(8 - std::min<size_t>(8, id.size()), '0') + id +
                     "-3c2e-4d5f-9a8b-0c1d2e3f4a5b";
  // The value of "extra" is a string holding JSON, so its inner quotes keep their backslashes in
  // the raw literals.
  return R"({"metadata":{"guid":")" + guid + R"(","url":"/v2/services/)" + guid +
         R"(","created_at":"2019-04-12T08:15:31Z","updated_at":"2023-11-02T17:45:09Z"},)"
         R"("entity":{"label":"offering-)" +
         id + R"(","provider":null,"url":null,"description":"Managed database service number )" +
         id +
         R"( with automated backups and scaling","long_description":null,"version":null,)"
         R"("info_url":null,"active":true,"bindable":true,"unique_id":"svc-)" +
         id + R"(","extra":"{\"displayName\":\"Offering )" + id +
         R"(\",\"imageUrl\":\"https://assets.example.com/icons/offering.svg\",\"documentationUrl\":\"https://docs.example.com/offerings\",\"supportUrl\":\"https://support.example.com\"}",)"
         R"("tags":["database","managed","eu"],"requires":[],"documentation_url":null,)"
         R"("service_broker_guid":"0b6c5d4e-1f2a-4b3c-8d9e-0f1a2b3c4d5e","plan_updateable":false,)"
         R"("ace_longDescription":"A longer description of offering )" +
         id +
         R"( as the console shows it to service providers.",)"
         R"("service_plans_url":"/v2/services/)" +
         guid + R"(/service_plans"}})";
}

// The pages' bodies, page 1 first.
inline std::vector<std::string> OfferingPages(int count, int page_size) {
  // Rounds up: 250 offerings at 100 a page give 349 / 100 = 3 pages. A count of 0 still gives one
  // page, with empty resources; page_size must not be 0.
  const int pages = std::max(1, (count + page_size - 1) / page_size);
  std::vector<std::string> bodies;
  for (int p = 1; p <= pages; ++p) {
    std::string next =
        p < pages ? "/v2/services?inline-relations-depth=1&page=" + std::to_string(p + 1) : "";
    std::string body = R"({"total_results":)" + std::to_string(count) + R"(,"total_pages":)" +
                       std::to_string(pages) + R"(,"prev_url":null,)" + R"("next_url":")" + next +
                       R"(","resources":[)";
    // Indexes start at 0: page 3 of 250 covers 200 to 249, cut short by count.
    for (int n = (p - 1) * page_size; n < std::min(count, p * page_size); ++n) {
      if (n > (p - 1) * page_size) body += ",";
      body += Offering(n);
    }
    body += "]}";
    bodies.push_back(std::move(body));
  }
  return bodies;
}

}  // namespace bench

// A stand-in for a libcurl older than 7.85.0, loaded by the transport's tests
// in place of the real library: it refuses CURLOPT_PROTOCOLS_STR as such a
// library does, accepts every other option, and never sends anything.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <cstdlib>
#include <cstring>

extern "C" {

CURLcode curl_global_init(long) { return CURLE_OK; }

CURL* curl_easy_init() {
  static int handle;
  return &handle;
}

CURLcode(curl_easy_setopt)(CURL*, CURLoption option, ...) {
  return option == CURLOPT_PROTOCOLS_STR ? CURLE_UNKNOWN_OPTION : CURLE_OK;
}

// Reached only if the transport ignored the refused option.
CURLcode curl_easy_perform(CURL*) { return CURLE_OK; }
CURLcode(curl_easy_getinfo)(CURL*, CURLINFO, ...) { return CURLE_OK; }
void curl_easy_reset(CURL*) {}
void curl_easy_cleanup(CURL*) {}

const char* curl_easy_strerror(CURLcode code) {
  return code == CURLE_UNKNOWN_OPTION ? "An unknown option was passed in to libcurl" : "No error";
}

curl_slist* curl_slist_append(curl_slist* list, const char* text) {
  auto* item = static_cast<curl_slist*>(std::malloc(sizeof(curl_slist)));
  if (item == nullptr) return nullptr;
  item->data = strdup(text);
  item->next = nullptr;
  if (list == nullptr) return item;
  curl_slist* last = list;
  while (last->next != nullptr) last = last->next;
  last->next = item;
  return list;
}

void curl_slist_free_all(curl_slist* list) {
  while (list != nullptr) {
    curl_slist* next = list->next;
    std::free(list->data);
    std::free(list);
    list = next;
  }
}

CURLSH* curl_share_init() { return nullptr; }
CURLSHcode(curl_share_setopt)(CURLSH*, CURLSHoption, ...) { return CURLSHE_OK; }
char* curl_version() { return const_cast<char*>("libcurl/7.74.0"); }

}  // extern "C"

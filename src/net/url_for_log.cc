/*
 * Lets libcurl take the URL apart, clears the private parts and puts the rest together again; if
 * any step fails, the text cut at its first '?' or '#' is the answer.
 */
#include "net/url_for_log.h"

#include <curl/curl.h>

#include <memory>

namespace selvor::net {
namespace {

// The pointer type picks the overload: one for the handle, one for text libcurl allocated.
struct CurlUrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(char* text) const { curl_free(text); }
};

std::string cut_at_query(const std::string& text) {
  return text.substr(0, text.find_first_of("?#"));
}

}  // namespace

std::string url_for_log(const std::string& url) {
  const std::unique_ptr<CURLU, CurlUrlDeleter> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return cut_at_query(url);
  }
  for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS,
                               CURLUPART_QUERY, CURLUPART_FRAGMENT}) {
    // Setting a part to null removes it.
    if (curl_url_set(parsed.get(), part, nullptr, 0) != CURLUE_OK) return cut_at_query(url);
  }
  char* text = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return cut_at_query(url);
  const std::unique_ptr<char, CurlUrlDeleter> owned(text);
  // The text is copied into the result before `owned` frees it.
  return owned.get();
}

}  // namespace selvor::net

#include "net/http_get.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/launcher_log.h"
#include "core/text.h"
#include "net/url_for_log.h"

namespace selvor::net {
namespace {

// Each chunk the client hands over costs one progress event, so the buffer is as large as makes
// the download keep up with the line; measured with bench/download.
constexpr long kReceiveBufferBytes = 512 * 1024;
constexpr long kMaxRedirects = 10;

struct CurlDeleter {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
  void operator()(char* text) const { curl_free(text); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// All that the line ending a head holds.
constexpr std::string_view kHeaderBlanks = " \t\r\n";

// Plain http is allowed only for a URL that is itself http:// on a loopback host.
bool is_loopback_http(const std::string& url) {
  const CurlPtr<CURLU> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) {
    return false;
  }
  char* scheme_text = nullptr;
  char* host_text = nullptr;
  const bool complete =
      curl_url_get(parsed.get(), CURLUPART_SCHEME, &scheme_text, 0) == CURLUE_OK &&
      curl_url_get(parsed.get(), CURLUPART_HOST, &host_text, 0) == CURLUE_OK;
  const CurlPtr<char> scheme(scheme_text);
  const CurlPtr<char> host(host_text);
  if (!complete) return false;
  const std::string_view host_view(host.get());
  return equals_ignoring_ascii_case(scheme.get(), "http") &&
         (host_view == "127.0.0.1" || host_view == "[::1]" ||
          equals_ignoring_ascii_case(host_view, "localhost"));
}

// What one transfer has seen so far; shared with the client's callbacks.
class Transfer {
 public:
  Transfer(CURL* handle, ResponseReceiver& receiver) : handle_(handle), receiver_(receiver) {}

  // Only the blank line that ends a head is of interest here; the client keeps the header fields
  // themselves, and they are read from it then. Trailers after a chunked body come after the head
  // was delivered.
  std::size_t on_header_line(std::string_view line) {
    if (head_delivered_ || !trim(line, kHeaderBlanks).empty()) return line.size();
    // Interim responses and redirects that the client follows are not the answer; the client
    // reads a 3xx with a Location as a redirect.
    long status = 0;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
    const bool redirect = status >= 300 && status <= 399 && names_location();
    if (status < 200 || redirect) return line.size();
    return deliver_head() ? line.size() : 0;
  }

  std::size_t on_body(std::string_view chunk) {
    // The head is normally delivered by its blank line already; this is the fallback for a
    // response whose end of head the client did not pass on.
    if (!head_delivered_ && !deliver_head()) return 0;
    if (chunk.empty()) return 0;  // an empty body may come as one call without bytes
    Status accepted = receiver_.on_body(chunk);
    if (!accepted) {
      stopped_ = accepted.failure();
      return 0;  // less than given: the client stops with a write error
    }
    body_bytes_ += chunk.size();
    return chunk.size();
  }

  // Called when the client has finished without error.
  bool ensure_head_delivered() { return head_delivered_ || deliver_head(); }

  bool head_delivered() const { return head_delivered_; }
  const std::optional<Error>& stopped() const { return stopped_; }
  std::uint64_t body_bytes() const { return body_bytes_; }

  // The C callbacks must not let an exception through the client; it is kept and rethrown later.
  template <class Work>
  std::size_t guarded(Work work) {
    try {
      return work();
    } catch (...) {
      exception_ = std::current_exception();
      return 0;
    }
  }
  void rethrow_pending() const {
    if (exception_) std::rethrow_exception(exception_);
  }

 private:
  bool deliver_head() {
    head_delivered_ = true;
    ResponseHead head;
    curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &head.status);
    curl_off_t length = -1;
    curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    head.content_length = length > 0 ? static_cast<std::uint64_t>(length) : 0;
    const std::vector<std::string> content_types = header_values("Content-Type");
    if (!content_types.empty()) head.content_type = content_types.back();
    head.etag = last_value("ETag");
    head.last_modified = last_value("Last-Modified");
    head.content_range = last_value("Content-Range");
    Status accepted = receiver_.on_head(head);
    if (!accepted) stopped_ = accepted.failure();
    return accepted.ok();
  }

  // Each value of the header field `name` in the latest response, without interim responses,
  // in the order received.
  std::vector<std::string> header_values(const char* name) const {
    std::vector<std::string> values;
    curl_header* field = nullptr;
    while (curl_easy_header(handle_, name, values.size(), CURLH_HEADER, -1, &field) == CURLHE_OK) {
      values.emplace_back(field->value);
    }
    return values;
  }

  std::string last_value(const char* name) const {
    std::vector<std::string> values = header_values(name);
    return values.empty() ? std::string() : std::move(values.back());
  }

  bool names_location() const {
    const std::vector<std::string> locations = header_values("Location");
    return std::any_of(locations.begin(), locations.end(),
                       [](const std::string& location) { return !location.empty(); });
  }

  CURL* handle_;
  ResponseReceiver& receiver_;
  bool head_delivered_ = false;
  std::optional<Error> stopped_;
  std::exception_ptr exception_;
  std::uint64_t body_bytes_ = 0;  // taken by the receiver
};

std::size_t header_callback(char* data, std::size_t size, std::size_t count, void* transfer) {
  auto& self = *static_cast<Transfer*>(transfer);
  return self.guarded([&] { return self.on_header_line(std::string_view(data, size * count)); });
}

std::size_t write_callback(char* data, std::size_t size, std::size_t count, void* transfer) {
  auto& self = *static_cast<Transfer*>(transfer);
  return self.guarded([&] { return self.on_body(std::string_view(data, size * count)); });
}

// Breaks a transfer off once its cancel flag is set; the client asks about once a second or sooner.
int cancel_callback(void* cancelled, curl_off_t /*download_total*/, curl_off_t /*downloaded*/,
                    curl_off_t /*upload_total*/, curl_off_t /*uploaded*/) {
  return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}

// Applies every setting; the first one the client refuses is reported.
CURLcode configure(CURL* handle, const std::string& url, Transfer& transfer, char* error_buffer,
                   const TransferOptions& options, curl_slist* headers,
                   std::chrono::milliseconds deadline) {
  const char* protocols = is_loopback_http(url) ? "http,https" : "https";
  CURLcode result = CURLE_OK;
  const auto set = [&](CURLoption option, auto value) {
    if (result == CURLE_OK) result = curl_easy_setopt(handle, option, value);
  };
  set(CURLOPT_ERRORBUFFER, error_buffer);
  set(CURLOPT_URL, url.c_str());
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_REDIR_PROTOCOLS_STR, protocols);
  set(CURLOPT_FOLLOWLOCATION, 1L);
  set(CURLOPT_MAXREDIRS, kMaxRedirects);
  set(CURLOPT_NOSIGNAL, 1L);  // the client runs on worker threads
  set(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  set(CURLOPT_BUFFERSIZE, kReceiveBufferBytes);
  // A line that brings nothing, before the head or within the body, breaks off like a cut one.
  const auto stall = std::chrono::duration_cast<std::chrono::milliseconds>(options.stall_timeout);
  set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stall.count()));
  set(CURLOPT_LOW_SPEED_LIMIT, 1L);
  set(CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count()));
  if (deadline.count() > 0) set(CURLOPT_TIMEOUT_MS, static_cast<long>(deadline.count()));
  if (headers != nullptr) set(CURLOPT_HTTPHEADER, headers);
  set(CURLOPT_HEADERFUNCTION, &header_callback);
  set(CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  set(CURLOPT_WRITEFUNCTION, &write_callback);
  set(CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  if (!options.ca_file.empty()) set(CURLOPT_CAINFO, options.ca_file.c_str());
  if (options.cancelled != nullptr) {
    set(CURLOPT_XFERINFOFUNCTION, &cancel_callback);
    set(CURLOPT_XFERINFODATA, const_cast<void*>(static_cast<const void*>(options.cancelled)));
    set(CURLOPT_NOPROGRESS, 0L);
  }
  return result;
}

std::string describe(CURLcode code, const char* error_buffer) {
  return error_buffer[0] != '\0' ? std::string(error_buffer)
                                 : std::string(curl_easy_strerror(code));
}

// One line per request, once it has ended: "GET https://host/file.zip (bytes=100-): 206, 4.21 s,
// 52428800 bytes", or "GET ...: failed, 200, 31.02 s, stalled, 1048576 bytes: Download-Fehler:
// ..."; the status is left out when no response came.
void log_request(const std::string& url, std::span<const std::string> headers, CURL* handle,
                 const Transfer& transfer, CURLcode result, const Status& outcome,
                 std::chrono::milliseconds deadline, std::chrono::steady_clock::time_point start) {
  std::string line = "GET " + url_for_log(url);
  for (const std::string& header : headers) {
    if (header.starts_with("Range: ")) line += " (" + header.substr(7) + ")";
  }
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f s",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  long status = 0;
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
  line += ": ";
  if (!outcome) line += "failed, ";
  if (status != 0) line += std::to_string(status) + ", ";
  line += seconds;
  // Without a deadline, the only time-out is the stall time-out.
  if (result == CURLE_OPERATION_TIMEDOUT) line += deadline.count() > 0 ? ", too slow" : ", stalled";
  line += ", " + std::to_string(transfer.body_bytes()) + " bytes";
  if (!outcome) line += ": " + outcome.error();
  log_line("net", line);
}

}  // namespace

void init_http_client() { curl_global_init(CURL_GLOBAL_DEFAULT); }

Status get(const std::string& url, ResponseReceiver& receiver, const FailurePrefixes& prefixes,
           const TransferOptions& options, std::span<const std::string> headers,
           std::chrono::milliseconds deadline) {
  const CurlPtr<CURL> handle(curl_easy_init());
  if (!handle) return fail(prefixes.request, curl_easy_strerror(CURLE_FAILED_INIT));
  CurlPtr<curl_slist> header_list;
  for (const std::string& header : headers) {
    curl_slist* longer = curl_slist_append(header_list.get(), header.c_str());
    if (longer == nullptr) return fail(prefixes.request, curl_easy_strerror(CURLE_OUT_OF_MEMORY));
    (void)header_list.release();
    header_list.reset(longer);
  }
  char error_buffer[CURL_ERROR_SIZE] = {};
  Transfer transfer(handle.get(), receiver);
  if (const CURLcode setup = configure(handle.get(), url, transfer, error_buffer, options,
                                       header_list.get(), deadline);
      setup != CURLE_OK) {
    return fail(prefixes.request, describe(setup, error_buffer));
  }

  const auto start = std::chrono::steady_clock::now();
  const CURLcode result = curl_easy_perform(handle.get());
  transfer.rethrow_pending();
  Status outcome;
  if (transfer.stopped()) {
    outcome = *transfer.stopped();
  } else if (result != CURLE_OK) {
    const ErrorKind kind = result == CURLE_ABORTED_BY_CALLBACK ? ErrorKind::kCancelled
                           : transfer.head_delivered()         ? ErrorKind::kBrokeOff
                                                               : ErrorKind::kUnreachable;
    outcome = fail(transfer.head_delivered() ? prefixes.body : prefixes.request,
                   describe(result, error_buffer), kind);
  } else if (!transfer.ensure_head_delivered()) {
    outcome = *transfer.stopped();
  }
  log_request(url, headers, handle.get(), transfer, result, outcome, deadline, start);
  return outcome;
}

}  // namespace selvor::net

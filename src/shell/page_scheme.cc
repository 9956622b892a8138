/*
 * Answers WebKit's requests for the page's scheme out of the embedded asset table. Registration
 * hooks a callback into a web context; for a request, the callback checks the address, looks up
 * the path, decompresses the file and hands WebKit a stream with status 200. A foreign address, an
 * unknown path or a failed decompression finishes the request with an error instead.
 */
#include "shell/page_scheme.h"

#include <string>

#include "assets/asset_lookup.h"
#include "shell/page_origin.h"

namespace selvor::shell {
namespace {

// `code` must be a GIOErrorEnum value, because the error domain is fixed to G_IO_ERROR.
void fail_request(WebKitURISchemeRequest* request, int code, const std::string& message) {
  GError* error = g_error_new_literal(G_IO_ERROR, code, message.c_str());
  webkit_uri_scheme_request_finish_error(request, error);
  g_error_free(error);
}

void serve_page_file(WebKitURISchemeRequest* request, gpointer /*unused*/) {
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_page_uri(uri)) {
    fail_request(request, G_IO_ERROR_NOT_FOUND, std::string("no such page: ") + uri);
    return;
  }
  const char* path = webkit_uri_scheme_request_get_path(request);
  const assets::PageAsset* asset =
      assets::find_page_asset(path != nullptr ? path : "", assets::page_assets());
  if (asset == nullptr) {
    fail_request(request, G_IO_ERROR_NOT_FOUND, std::string("no such page: ") + uri);
    return;
  }
  auto bytes = assets::decompress(*asset);
  if (!bytes) {
    fail_request(request, G_IO_ERROR_INVALID_DATA, bytes.error());
    return;
  }
  const auto size = static_cast<gint64>(bytes->size());
  // WebKit may read the stream after this function has returned, so the text moves to the heap and
  // the GBytes deletes it with its last reference.
  auto* owned = new std::string(std::move(bytes.value()));
  GBytes* body = g_bytes_new_with_free_func(
      owned->data(), owned->size(), [](gpointer data) { delete static_cast<std::string*>(data); },
      owned);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(body);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(
      response, std::string(assets::content_type_for(asset->key)).c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  // The response keeps the stream and the stream keeps the bytes, so these calls drop only our own
  // references.
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(body);
}

}  // namespace

void register_page_scheme(WebKitWebContext* context) {
  const std::string scheme(kPageScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), serve_page_file, nullptr,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

}  // namespace selvor::shell

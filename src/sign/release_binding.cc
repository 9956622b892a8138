/*
 * Reads a file name, a version and a time out of a trusted comment that starts with the release
 * marker. Each value is looked up by its key, so the order of the fields does not matter. The
 * signature is not checked here; the caller has to do that first.
 */
#include "sign/release_binding.h"

#include <charconv>
#include <optional>

#include "sign/signature_errors.h"

namespace selvor::sign {
namespace {

constexpr std::string_view kMarker = "selvor-release";

// The value of `key=` among the blank-separated fields, or nothing.
std::optional<std::string_view> field(std::string_view fields, std::string_view key) {
  while (!fields.empty()) {
    const std::size_t blank = fields.find(' ');
    const std::string_view one = fields.substr(0, blank);
    // The size test keeps the index in range, and the '=' must follow the key at once, so
    // "names=x" does not match "name". The first match wins.
    if (one.size() > key.size() && one.starts_with(key) && one[key.size()] == '=') {
      return one.substr(key.size() + 1);
    }
    if (blank == std::string_view::npos) break;
    fields.remove_prefix(blank + 1);
  }
  return std::nullopt;
}

}  // namespace

Result<ReleaseBinding> parse_release_binding(std::string_view trusted_comment) {
  // The marker must be a whole word: "selvor-release2 name=a" is refused.
  if (!trusted_comment.starts_with(kMarker) ||
      (trusted_comment.size() > kMarker.size() && trusted_comment[kMarker.size()] != ' ')) {
    return Error{std::string(reason::kBindingMissing)};
  }
  const std::string_view fields = trusted_comment.substr(kMarker.size());
  const auto name = field(fields, "name");
  const auto version = field(fields, "version");
  const auto time = field(fields, "time");
  std::int64_t published = 0;
  // Parsing has to reach the end of the value, so "12x", where it stops at the x, is malformed.
  if (!name || name->empty() || !version || version->empty() || !time ||
      std::from_chars(time->data(), time->data() + time->size(), published).ptr !=
          time->data() + time->size() ||
      published < 0) {
    return Error{std::string(reason::kBindingMalformed)};
  }
  return ReleaseBinding{std::string(*name), std::string(*version), published};
}

}  // namespace selvor::sign

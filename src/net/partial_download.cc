/*
 * Keeps the record of a partial download as a small JSON object. Loading checks only that the
 * fields are there with the right types, so a loaded record must still pass can_continue() with
 * the URL now wanted before its byte count is relied on.
 */
#include "net/partial_download.h"

#include "core/json.h"
#include "platform/platform.h"

namespace selvor::net {

std::optional<PartialDownload> load_partial_download(const std::filesystem::path& path) {
  if (!platform::path_exists(path)) return std::nullopt;
  const auto text = platform::read_file(path);
  if (!text) return std::nullopt;
  // With exceptions off, broken text gives a discarded value, which is no object and so ends at
  // the next check.
  const Json json = Json::parse(text.value(), nullptr, /*allow_exceptions=*/false);
  if (!json.is_object()) return std::nullopt;
  const auto url = json.find("url");
  const auto validator = json.find("validator");
  const auto length = json.find("length");
  const auto flushed = json.find("flushed");
  // Negative numbers and fractions are not unsigned, so a "flushed" of -1 gives no record instead
  // of wrapping to a huge count.
  if (url == json.end() || !url->is_string() || validator == json.end() ||
      !validator->is_string() || length == json.end() || !length->is_number_unsigned() ||
      flushed == json.end() || !flushed->is_number_unsigned()) {
    return std::nullopt;
  }
  return PartialDownload{url->get<std::string>(), validator->get<std::string>(),
                         length->get<std::uint64_t>(), flushed->get<std::uint64_t>()};
}

Status save_partial_download(const std::filesystem::path& path, const PartialDownload& record) {
  const Json json{{"url", record.url},
                  {"validator", record.validator},
                  {"length", record.length},
                  {"flushed", record.flushed}};
  // A validator that is not UTF-8 is kept with its odd bytes replaced: it then no longer matches,
  // and the next run starts from byte 0, which is safe.
  return platform::write_file_atomically(path,
                                         json.dump(-1, ' ', false, Json::error_handler_t::replace));
}

bool can_continue(const PartialDownload& record, const std::string& url) {
  // A complete file still counts: with length 1000, flushed may be 1 to 1000, but not 0 or 1001.
  return record.url == url && !record.validator.empty() && record.length > 0 &&
         record.flushed > 0 && record.flushed <= record.length;
}

}  // namespace selvor::net

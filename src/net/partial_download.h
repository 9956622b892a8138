#pragma once

// The small record kept beside a partial download: what the bytes on disk are part of, so that a
// later run can ask the server for the rest alone and be sure the rest belongs to the same file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/result.h"

namespace selvor::net {

struct PartialDownload {
  std::string url;
  // The response's strong ETag, else its Last-Modified; empty when it had neither, and then the
  // bytes cannot be continued.
  std::string validator;
  std::uint64_t length = 0;   // the whole file's length; 0 when the response announced none
  std::uint64_t flushed = 0;  // leading bytes of the partial file known to be on the disk
};

// The record at `path`; nothing when it is missing, unreadable or not a record of this form.
std::optional<PartialDownload> load_partial_download(const std::filesystem::path& path);

// Replaces the record at `path` in one step. Fails with the system's message.
Status save_partial_download(const std::filesystem::path& path, const PartialDownload& record);

// Whether `record` vouches for the first bytes of a download of `url`: it names that URL, a
// validator to check the rest against, a length, and holds some bytes but no more than the length.
bool can_continue(const PartialDownload& record, const std::string& url);

}  // namespace selvor::net

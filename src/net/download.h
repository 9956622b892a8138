#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor::net {

// Where a download stands after one more chunk has been written.
struct DownloadProgress {
  std::uint64_t downloaded = 0;  // bytes written to the file so far
  std::uint64_t total = 0;       // the response's Content-Length; 0 when it has none
  double speed_mbps = 0;  // decimal megabytes per second, averaged since the file was created
};

using ProgressListener = std::function<void(const DownloadProgress&)>;

// Streams the file at `url` into `target`, the one loop behind both downloads (game archive and
// launcher installer). The body is never held in memory: each chunk the client receives is
// written whole, then reported once to `on_progress` (nothing for an empty body). `target` is
// created, replacing an earlier file, only once a 2xx response head has arrived, and it is closed
// before this answers; after a failure it keeps the bytes written so far.
// Errors: "Download fehlgeschlagen: " (no response), "Server-Fehler: 404 Not Found",
// "Temp-Datei erstellen fehlgeschlagen: ", "Download-Fehler: " (the body broke off or ended before
// its Content-Length), "Schreib-Fehler: "; each followed by the client's or the system's message.
Status download_to_file(const std::string& url, const std::filesystem::path& target,
                        const ProgressListener& on_progress,
                        const net::TransferOptions& options = {});

// A small file (a release signature) fetched whole, with the download's error texts. More than
// `max_bytes` fails as "Download-Fehler: ".
Result<std::string> fetch_small_file(const std::string& url, std::size_t max_bytes,
                                     const net::TransferOptions& options = {});

}  // namespace selvor::net

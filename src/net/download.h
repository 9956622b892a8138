#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/page_events.h"
#include "core/result.h"
#include "net/response_limits.h"
#include "net/transfer_options.h"
#include "net/write_observer.h"

namespace selvor::net {

using ProgressListener = std::function<void(const DownloadProgress&)>;

struct DownloadJob {
  std::string url{};
  std::filesystem::path target{};
  // The most bytes the whole file may have (response_limits.h); 0: only what the server announces.
  // A response that announces more, or sends more than it announced or than this, fails as
  // "Download-Fehler: " with over_ceiling_reason().
  std::uint64_t max_length = 0;
  // Where the record of a partial target is kept (partial_download.h). With one, a download
  // continues what an earlier run left when the record vouches for it and the server confirms
  // the file is unchanged; without one, every run starts from byte 0.
  std::filesystem::path resume_record{};
  // How often a transfer that broke off after bringing new bytes is continued within this call,
  // after pauses of 1, 2, 4, 8, ... times TransferOptions::retry_pause.
  int retries = 0;
  ProgressListener on_progress{};
  // Before each retry's pause, with the pause in whole seconds as the page shows it.
  std::function<void(int seconds)> on_retry_wait{};
  // Called with the bytes still to come and the whole file's length once the length is known,
  // before the first of them is written (again for each attempt); an Error ends the download with
  // exactly its text and nothing written. When the response announces no length, it is asked
  // instead before each stretch of kUnannouncedStretchBytes, with the stretch and
  // kFreeSpaceMarginBytes as `remaining` and 0 as `total`; an Error after the first stretch ends
  // the download and takes what it wrote away, as such bytes cannot be continued later.
  std::function<Status(std::uint64_t remaining, std::uint64_t total)> before_writing{};
  // Told how far the target is written and when it is started anew, so that they can read the
  // target's bytes in order as they arrive, a kept part first.
  std::vector<WriteObserver*> observers{};
};

// Streams the file at `job.url` into `job.target`, the one loop behind both downloads (game
// archive and launcher installer). The body is never held in memory: each chunk the client
// receives is written whole, then reported once to `on_progress` (nothing for an empty body).
// `target` is created (or, when continuing, opened after its kept bytes) only once a 2xx response
// head has arrived, and it is closed before this answers; after a failure it keeps the bytes
// written so far. The errors are those of the last attempt: "Download fehlgeschlagen: " (no
// response), "Server-Fehler: 404 Not Found", "Temp-Datei erstellen fehlgeschlagen: ",
// "Download-Fehler: " (the body broke off, stalled or ended before its length),
// "Schreib-Fehler: "; each followed by the client's or the system's message. A response refused
// for its size (over its ceiling, or out of room as it arrives) leaves neither the target nor its
// resume record.
Status download_to_file(const DownloadJob& job, const net::TransferOptions& options = {});

// The plain form: from byte 0, once, with progress.
Status download_to_file(const std::string& url, const std::filesystem::path& target,
                        const ProgressListener& on_progress,
                        const net::TransferOptions& options = {});

// A small file (a release signature, the file list) fetched whole, with the download's error
// texts, within the small-request deadline. More than `max_bytes` fails as "Download-Fehler: ".
Result<std::string> fetch_small_file(const std::string& url, std::size_t max_bytes,
                                     const net::TransferOptions& options = {});

}  // namespace selvor::net

#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>

namespace selvor::net {

// How a request trusts its server, how long it waits and when it gives up. The launcher leaves the
// first four at their defaults (only tests name a certificate authority of their own and shorten
// the waits).
struct TransferOptions {
  std::filesystem::path ca_file{};  // PEM file of the authorities to trust; empty: the system store
  // Connecting may take this long, and a request that brings no byte for this long (waiting for
  // the response head included) breaks off like a cut connection. A download has no limit on its
  // total time, so a slow but steady transfer is never cut.
  std::chrono::seconds stall_timeout{30};
  // A small request (a version text, a signature, the file list) must be done within this time,
  // its connection and head included, so that a server trickling a few bytes a second cannot
  // hold a check up for days.
  std::chrono::milliseconds small_request_deadline{15'000};
  // A download that broke off waits this long before its first retry, twice as long before the
  // next. Tests shorten it; the status line keeps naming the whole seconds of the default.
  std::chrono::milliseconds retry_pause{1000};
  // When set: once it is true, a request under way breaks off within about a second, as a cut
  // one does; for work that is no longer wanted.
  const std::atomic<bool>* cancelled = nullptr;
  // When set: the most bytes per second the downloads (download_to_file, fetch_range) with these
  // options may bring together, 0 for no limit. Read again with each piece that arrives and at
  // least every 100 ms while a download waits, so that a change applies at once.
  const std::atomic<std::uint64_t>* max_bytes_per_second = nullptr;
};

// Whether the work these options belong to is no longer wanted: then a break is not retried.
inline bool work_is_cancelled(const TransferOptions& options) {
  return options.cancelled != nullptr && options.cancelled->load();
}

}  // namespace selvor::net

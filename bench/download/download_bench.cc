// Fetches one URL into one file through net::download_to_file, the launcher's download loop, and
// consumes every progress event the way the launcher does: each payload becomes JSON text. As in
// the launcher, a log is open (launcher.log beside TARGET) and the speed limit is read, set to
// none. Prints one line: bytes, seconds, events, bytes of JSON text.
//
//   download_bench URL TARGET

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "commands/page_records.h"
#include "net/download.h"
#include "net/http_get.h"
#include "platform/log_file.h"

int main(int argc, char** argv) {
  selvor::net::init_http_client();
  if (argc != 3) {
    std::fprintf(stderr, "usage: download_bench URL TARGET\n");
    return 2;
  }
  auto log = selvor::platform::LogFile::open(std::filesystem::path(argv[2]).parent_path());
  if (!log) {
    std::fprintf(stderr, "download_bench: no log: %s\n", log.error().c_str());
    return 1;
  }
  const std::atomic<std::uint64_t> no_limit{0};
  selvor::net::TransferOptions options;
  options.max_bytes_per_second = &no_limit;
  std::uint64_t events = 0;
  std::uint64_t event_text_bytes = 0;
  std::uint64_t downloaded = 0;
  const auto start = std::chrono::steady_clock::now();
  const selvor::Status done = selvor::net::download_to_file(
      argv[1], argv[2],
      [&](const selvor::DownloadProgress& progress) {
        event_text_bytes += selvor::Json(progress).dump().size();
        downloaded = progress.downloaded;
        ++events;
      },
      options);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!done) {
    std::fprintf(stderr, "download_bench: %s\n", done.error().c_str());
    return 1;
  }
  std::printf("%llu %.6f %llu %llu\n", static_cast<unsigned long long>(downloaded), seconds,
              static_cast<unsigned long long>(events),
              static_cast<unsigned long long>(event_text_bytes));
  return 0;
}

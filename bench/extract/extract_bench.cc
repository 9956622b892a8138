// Extracts one archive with the launcher's reader, as the installation does, and prints the time
// taken and the process's peak resident memory:  extract_bench ARCHIVE FOLDER
// The archive is copied by the caller: extraction deletes it at the end.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "zip/extract_archive.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: extract_bench ARCHIVE FOLDER\n");
    return 2;
  }
  std::vector<std::filesystem::path> written;
  const auto start = std::chrono::steady_clock::now();
  const selvor::Status status = selvor::zip::extract_archive(argv[1], argv[2], &written);
  const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error().c_str());
    return 1;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("seconds %.3f\npaths %zu\npeak_rss_kib %ld\n", seconds.count(), written.size(),
              usage.ru_maxrss);
  return 0;
}

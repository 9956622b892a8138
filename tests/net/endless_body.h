#pragma once

#include <httplib.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace selvor::test {

// Answers with a body that announces no length and does not end: pieces of 64 KiB, one after the
// other, until the client hangs up. Only past `bound` (far beyond every ceiling under test) does it
// stop, so that a client that never does cannot keep a test running.
inline void serve_endless_body(httplib::Response& response,
                               std::uint64_t bound = std::uint64_t{1} << 30) {
  response.set_chunked_content_provider("application/octet-stream",
                                        [bound](std::size_t offset, httplib::DataSink& sink) {
                                          if (offset >= bound) return false;
                                          const std::string piece(64 * 1024, 'e');
                                          return sink.write(piece.data(), piece.size());
                                        });
}

}  // namespace selvor::test

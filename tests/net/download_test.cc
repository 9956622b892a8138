/*
 * Checks two HTTP fetches against a server on the loopback interface: one streams a body into a
 * file with progress events, the other returns a small body as a string. Handlers are registered
 * before the server starts; a ProgressLog then collects the events of a download, and
 * expect_progress_sequence compares them with the number of bytes expected on disk. The error
 * prefix tells how far an attempt got: no response, a refused status, a body that broke off, or a
 * file that could not be created or written. The tests also fix what each stage may do to a file
 * already at the target.
 */
#include "net/download.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "tests/net/loopback_server.h"
#include "tests/net/net_test_helpers.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::IsPrefixedError;
using test::LoopbackServer;

// Stands before failures in which no response arrived, such as a malformed URL or a closed port.
constexpr std::string_view kRequestPrefix = "Download fehlgeschlagen: ";
// Stands before failures after a good status: a body that breaks off, or one larger than the
// caller allows.
constexpr std::string_view kBodyPrefix = "Download-Fehler: ";
// The size in which the test server hands out bodies. The client's chunks need not match it, so no
// test counts events by it.
constexpr std::size_t kPiece = 64 * 1024;

// A missing file reads as empty, so a test that expects an empty file must check separately that
// it exists.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces earlier content. The temporary stream is closed at the end of the statement, so the
// bytes are in the file before the download starts.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Collects every progress event of one download.
struct ProgressLog {
  std::vector<DownloadProgress> events;
  // The listener keeps a pointer to this log, so the log must stay where it is until the download
  // has returned.
  net::ProgressListener listener() {
    return [this](const DownloadProgress& progress) { events.push_back(progress); };
  }
};

// Checks the promises the events make to the page: one per chunk, `downloaded` strictly
// increasing up to the bytes written, `total` the same in every event, speeds never negative.
void expect_progress_sequence(const std::vector<DownloadProgress>& events,
                              std::uint64_t final_downloaded, std::uint64_t total) {
  // Stops here on an empty list, since back() below needs at least one event.
  ASSERT_FALSE(events.empty());
  std::uint64_t previous = 0;
  for (const DownloadProgress& event : events) {
    // Starting from 0, this rejects a first event without any bytes as well as a repeated count:
    // 65536 then 131072 passes, 65536 twice does not.
    EXPECT_GT(event.downloaded, previous);
    EXPECT_EQ(event.total, total);
    EXPECT_GE(event.speed_mbps, 0.0);
    previous = event.downloaded;
  }
  EXPECT_EQ(events.back().downloaded, final_downloaded);
}

// Serves `content` in pieces of 64 KiB, announcing its length or not.
enum class Framing { content_length, chunked, until_close };

// The server calls the provider after this function has returned, and the provider holds only a
// reference to the content. The content must therefore outlive the response; the callers declare
// it before the server.
void serve(httplib::Response& res, const std::string& content, Framing framing) {
  const auto piece = [&content, framing](std::size_t offset, httplib::DataSink& sink) {
    // Without a length, the body ends by closing the connection, which the server does when the
    // provider gives up.
    if (framing == Framing::until_close && offset == content.size()) return false;
    // The last piece may be shorter: 3 MiB and 17 bytes make 48 full pieces and one of 17 bytes.
    const std::size_t size = std::min(kPiece, content.size() - offset);
    sink.write(content.data() + offset, size);
    // done() sends the closing chunk, the only sign of the end in this framing, so it must follow
    // the last write. Without it the client would take the body for cut off.
    if (framing == Framing::chunked && offset + size == content.size()) sink.done();
    return true;
  };
  switch (framing) {
    case Framing::content_length:
      // A provider with a known length is also passed a length argument, which the wrapper drops;
      // the other two kinds can take the piece function as it is.
      res.set_content_provider(content.size(), "application/zip",
                               [piece](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return piece(offset, sink);
                               });
      break;
    case Framing::chunked:
      res.set_chunked_content_provider("application/zip", piece);
      break;
    case Framing::until_close:
      res.set_content_provider("application/zip", piece);
      break;
  }
}

struct FramingCase {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores and must
  // be unique within its suite.
  std::string name;
  Framing framing;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in messages instead of
// the raw bytes of the struct.
void PrintTo(const FramingCase& c, std::ostream* out) { *out << c.name; }

class DownloadFramingTest : public testing::TestWithParam<FramingCase> {};

TEST_P(DownloadFramingTest, StreamsWholeFileWithOneEventPerChunk) {
  // The 17 extra bytes keep the size from being a multiple of the server's piece, so a short last
  // piece is covered too.
  const std::string content = test::pattern_bytes(3 * 1024 * 1024 + 17);
  LoopbackServer server;
  server.server().Get("/game.zip", [&](const httplib::Request&, httplib::Response& res) {
    serve(res, content, GetParam().framing);
  });
  server.start();
  test::TempDir dir;
  ProgressLog log;

  const Status done = net::download_to_file(server.url("/game.zip"),
                                            dir.path() / "_download_temp.zip", log.listener());

  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(dir.path() / "_download_temp.zip"), content);
  // Without an announced length the total is 0 in the events, which therefore means unknown and
  // not empty.
  const std::uint64_t total = GetParam().framing == Framing::content_length ? content.size() : 0;
  expect_progress_sequence(log.events, content.size(), total);
}

INSTANTIATE_TEST_SUITE_P(
    Framings, DownloadFramingTest,
    testing::Values(FramingCase{"content_length", Framing::content_length},
                    FramingCase{"chunked_without_length", Framing::chunked},
                    FramingCase{"until_close_without_length", Framing::until_close}),
    [](const testing::TestParamInfo<FramingCase>& param_info) { return param_info.param.name; });

TEST(DownloadTest, RedirectIsFollowedAndTotalIsTheFinalResponses) {
  const std::string content = test::pattern_bytes(200 * 1024);
  LoopbackServer server;
  server.server().Get("/old.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_redirect("/new.zip");
    // The redirect has a body of its own. Neither its text may end up in the file nor its length
    // in the total, which must be the 204,800 bytes of the final response.
    res.set_content("<html>moved somewhere else entirely</html>", "text/html");
  });
  server.server().Get("/new.zip", [&](const httplib::Request&, httplib::Response& res) {
    serve(res, content, Framing::content_length);
  });
  server.start();
  test::TempDir dir;
  ProgressLog log;

  const Status done =
      net::download_to_file(server.url("/old.zip"), dir.path() / "a.zip", log.listener());

  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(dir.path() / "a.zip"), content);
  expect_progress_sequence(log.events, content.size(), content.size());
}

struct StatusCase {
  int status;
  std::string expected_error;
};

void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.status; }

class DownloadStatusTest : public testing::TestWithParam<StatusCase> {};

// Runs the download once to a new path and once over an existing file. Both must stay as they
// were, which means that the target may be opened only after the status has been accepted.
TEST_P(DownloadStatusTest, FailsWithStandardPhraseAndLeavesFilesAlone) {
  LoopbackServer server;
  server.server().Get("/game.zip", [](const httplib::Request&, httplib::Response& res) {
    res.status = GetParam().status;
    res.set_content("<html>error page</html>", "text/html");
  });
  server.start();
  test::TempDir dir;
  write_file(dir.path() / "leftover.zip", "earlier attempt");
  ProgressLog log;

  const Status fresh =
      net::download_to_file(server.url("/game.zip"), dir.path() / "new.zip", log.listener());
  const Status over_leftover =
      net::download_to_file(server.url("/game.zip"), dir.path() / "leftover.zip", log.listener());

  EXPECT_EQ(fresh.error(), GetParam().expected_error);
  EXPECT_EQ(over_leftover.error(), GetParam().expected_error);
  EXPECT_FALSE(fs::exists(dir.path() / "new.zip"));
  EXPECT_EQ(read_file(dir.path() / "leftover.zip"), "earlier attempt");
  // Both downloads share this log, so neither may have reported progress for the bytes of the
  // error page.
  EXPECT_TRUE(log.events.empty());
}

// 304 shows that a status need not be 400 or above to fail, and 599 that a code without a standard
// phrase gets a placeholder in its place.
INSTANTIATE_TEST_SUITE_P(
    Statuses, DownloadStatusTest,
    testing::Values(StatusCase{404, "Server-Fehler: 404 Not Found"},
                    StatusCase{500, "Server-Fehler: 500 Internal Server Error"},
                    StatusCase{451, "Server-Fehler: 451 Unavailable For Legal Reasons"},
                    StatusCase{304, "Server-Fehler: 304 Not Modified"},
                    StatusCase{599, "Server-Fehler: 599 <unknown status code>"}),
    [](const testing::TestParamInfo<StatusCase>& param_info) {
      return "status_" + std::to_string(param_info.param.status);
    });

class DownloadCutTest : public testing::TestWithParam<FramingCase> {};

TEST_P(DownloadCutTest, ConnectionCutHalfWayKeepsThePartialFile) {
  const std::string content = test::pattern_bytes(1024 * 1024);
  // Half of 1 MiB is 524,288 bytes, which is eight full pieces before the connection drops.
  const std::size_t sent = content.size() / 2;
  LoopbackServer server;
  server.server().Get("/game.zip", [&](const httplib::Request&, httplib::Response& res) {
    const auto half = [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= sent) return false;  // the server drops the connection here
      sink.write(content.data() + offset, std::min(kPiece, sent - offset));
      return true;
    };
    // The client notices the cut in two different ways: with a length, too few bytes have arrived;
    // with chunks, the closing one is missing, because done() is never called.
    if (GetParam().framing == Framing::content_length) {
      res.set_content_provider(content.size(), "application/zip",
                               [half](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                                 return half(offset, sink);
                               });
    } else {
      res.set_chunked_content_provider("application/zip", half);
    }
  });
  server.start();
  test::TempDir dir;
  ProgressLog log;

  const Status done =
      net::download_to_file(server.url("/game.zip"), dir.path() / "partial.zip", log.listener());

  ASSERT_FALSE(done.ok());
  EXPECT_TRUE(IsPrefixedError(done.error(), kBodyPrefix));
  // The file must hold exactly what arrived before the cut, neither deleted nor padded.
  EXPECT_EQ(read_file(dir.path() / "partial.zip"), content.substr(0, sent));
  const std::uint64_t total = GetParam().framing == Framing::content_length ? content.size() : 0;
  // The last event stands at the 524,288 bytes received, while the total remains the announced
  // 1,048,576 or, for chunks, 0.
  expect_progress_sequence(log.events, sent, total);
}

// There is no case for a body that ends by closing the connection: without a length or an end
// marker, a cut looks just like the proper end.
INSTANTIATE_TEST_SUITE_P(
    Framings, DownloadCutTest,
    testing::Values(FramingCase{"before_content_length", Framing::content_length},
                    FramingCase{"inside_chunked_body", Framing::chunked}),
    [](const testing::TestParamInfo<FramingCase>& param_info) { return param_info.param.name; });

TEST(DownloadTest, EmptyBodyCreatesEmptyFileWithoutProgress) {
  LoopbackServer server;
  server.server().Get("/game.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("", "application/zip");
  });
  server.start();
  test::TempDir dir;
  // With no chunk to write, the file must still be created or emptied; otherwise this leftover
  // would pass for the downloaded file.
  write_file(dir.path() / "_download_temp.zip", "leftover from an earlier attempt");
  ProgressLog log;

  const Status done = net::download_to_file(server.url("/game.zip"),
                                            dir.path() / "_download_temp.zip", log.listener());

  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_TRUE(fs::exists(dir.path() / "_download_temp.zip"));
  EXPECT_EQ(fs::file_size(dir.path() / "_download_temp.zip"), 0U);
  EXPECT_TRUE(log.events.empty());
}

TEST(DownloadTest, LeftoverFileIsReplacedNotAppendedTo) {
  const std::string content = test::pattern_bytes(1000);
  LoopbackServer server;
  server.server().Get("/game.zip", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content(content, "application/zip");
  });
  server.start();
  test::TempDir dir;
  // The leftover is longer than the new content, so both mistakes would show: appending would give
  // 6000 bytes, and overwriting without truncating would keep 4000 old ones.
  write_file(dir.path() / "_download_temp.zip", std::string(5000, 'x'));
  ProgressLog log;

  const Status done = net::download_to_file(server.url("/game.zip"),
                                            dir.path() / "_download_temp.zip", log.listener());

  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(read_file(dir.path() / "_download_temp.zip"), content);
  expect_progress_sequence(log.events, content.size(), content.size());
}

TEST(DownloadTest, UnwritableTargetsFailWithTheSystemsMessage) {
  LoopbackServer server;
  server.server().Get("/game.zip", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(test::pattern_bytes(100 * 1024), "application/zip");
  });
  server.start();
  test::TempDir dir;
  write_file(dir.path() / "not-a-folder", "a file");
  ProgressLog log;

  // On Linux /dev/full can be opened, but every write to it fails with error 28, no space left.
  // The failure therefore comes from writing and not from creating the file.
  const Status full_disk =
      net::download_to_file(server.url("/game.zip"), "/dev/full", log.listener());
  // A regular file stands where a folder is needed, so creating the target already fails, with
  // error 20, not a directory.
  const Status parent_is_file = net::download_to_file(
      server.url("/game.zip"), dir.path() / "not-a-folder" / "_download_temp.zip", log.listener());

  EXPECT_TRUE(IsPrefixedError(full_disk.error(), "Schreib-Fehler: "));
  EXPECT_NE(full_disk.error().find("(os error 28)"), std::string::npos) << full_disk.error();
  EXPECT_TRUE(IsPrefixedError(parent_is_file.error(), "Temp-Datei erstellen fehlgeschlagen: "));
  EXPECT_NE(parent_is_file.error().find("(os error 20)"), std::string::npos)
      << parent_is_file.error();
  // The full disk did receive a chunk from the network, so this also shows that progress is
  // reported only after a write has succeeded.
  EXPECT_TRUE(log.events.empty());
}

TEST(DownloadTest, UnreachableServerFailsBeforeAnyFileExists) {
  test::TempDir dir;
  ProgressLog log;
  // Nothing listens on this port, so the connection is refused and there is no response to create
  // a file for.
  const std::string url = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/game.zip";

  const Status done = net::download_to_file(url, dir.path() / "_download_temp.zip", log.listener());

  EXPECT_TRUE(IsPrefixedError(done.error(), kRequestPrefix));
  EXPECT_FALSE(fs::exists(dir.path() / "_download_temp.zip"));
}

TEST(DownloadTest, MalformedUrlFailsAsRequest) {
  test::TempDir dir;
  ProgressLog log;
  const Status done = net::download_to_file("not a url", dir.path() / "a.zip", log.listener());
  EXPECT_TRUE(IsPrefixedError(done.error(), kRequestPrefix));
}

TEST(FetchSmallFileTest, ReturnsTheWholeBody) {
  LoopbackServer server;
  server.server().Get("/game.zip.minisig", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("untrusted comment: signature\nRWQ...\n", "text/plain");
  });
  server.start();

  // The second argument is the largest body accepted, in bytes; this one is well below it.
  const auto body = net::fetch_small_file(server.url("/game.zip.minisig"), 4096);

  ASSERT_TRUE(body.ok()) << body.error();
  EXPECT_EQ(body.value(), "untrusted comment: signature\nRWQ...\n");
}

TEST(FetchSmallFileTest, FailsLikeTheDownload) {
  LoopbackServer server;
  server.server().Get("/announced-large", [](const httplib::Request&, httplib::Response& res) {
    // 5000 bytes are over the limit of 4096, and the response says so in its length header.
    res.set_content(std::string(5000, 's'), "text/plain");
  });
  server.server().Get("/streamed-large", [](const httplib::Request&, httplib::Response& res) {
    // No length is announced here, so the limit has to be applied while reading: four pieces make
    // exactly 4096 bytes, and the fifth goes over.
    res.set_chunked_content_provider("text/plain", [](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= 64 * 1024) return false;  // bounded: the client stops long before
      // The temporary string lives until the end of the whole statement, so its data stays valid
      // during the write.
      sink.write(std::string(1024, 's').data(), 1024);
      return true;
    });
  });
  server.start();

  EXPECT_EQ(net::fetch_small_file(server.url("/missing"), 4096).error(),
            "Server-Fehler: 404 Not Found");
  EXPECT_TRUE(IsPrefixedError(net::fetch_small_file(server.url("/announced-large"), 4096).error(),
                              kBodyPrefix));
  EXPECT_TRUE(IsPrefixedError(net::fetch_small_file(server.url("/streamed-large"), 4096).error(),
                              kBodyPrefix));
  const std::string closed = "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/sig";
  EXPECT_TRUE(IsPrefixedError(net::fetch_small_file(closed, 4096).error(), kRequestPrefix));
}

}  // namespace
}  // namespace selvor

// Downloads that continue where they broke off: within one call after cuts and stalls, and in a
// later call from the record an earlier one left, against a loopback host with injected faults.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "net/content_follower.h"
#include "net/download.h"
#include "net/partial_download.h"
#include "net/version_check.h"
#include "tests/net/faulty_file_server.h"
#include "tests/net/net_test_helpers.h"
#include "tests/support/test_context.h"

namespace selvor {
namespace {

namespace fs = std::filesystem;
using test::FaultyFileServer;
using test::IsPrefixedError;
using namespace std::chrono_literals;

// Plants cuts and stalls in a loopback server, runs the downloader against it, and compares the
// file on disk, the bytes a listener saw and the requests the server got. The Resume fixture keeps
// one server, one folder and one set of recorders for a whole test, so a second call finds the
// first call's file and record, and the recorders go on filling unless the test resets them. The
// two table-driven tests build a server and folder for each case instead. The last test applies
// the same stall time-out to version checks.
constexpr char kPath[] = "/downloads/game.zip";
// 1,048,699 bytes, which puts kMiddle at 524,349 + 7 = 524,356. The expected ranges and byte
// counts below follow from these two.
constexpr std::uint64_t kSize = 1024 * 1024 + 123;
constexpr std::uint64_t kMiddle = kSize / 2 + 7;

// A file that cannot be opened reads as an empty string, so a missing file shows up as a content
// mismatch rather than as an error of its own.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Replaces what the file held. The temporary stream is closed at the end of the statement, so the
// content is written out before the caller goes on.
void write_file(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// Keeps every byte it is shown, so a test can see that the listener saw the file, in order.
class ContentCopy final : public net::ContentListener {
 public:
  // The first start counts too: a listener fed once from beginning to end finishes with restarts
  // at 1, not 0.
  void restart() override {
    bytes.clear();
    ++restarts;
  }
  void consume(std::span<const std::uint8_t> chunk) override {
    bytes.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
  }
  std::string bytes;
  int restarts = 0;
};

// Downloads with `copy` following the target as the signature's hash does, and waits for it.
Status download_followed(net::DownloadJob job, ContentCopy& copy,
                         const net::TransferOptions& options) {
  // The job is a copy of the caller's, so setting its observers, which replaces any it had, leaves
  // the caller's job alone.
  net::ContentFollower follower(job.target, copy);
  job.observers = {&follower};
  const Status done = net::download_to_file(job, options);
  // Called after a failed download as well, and before the caller looks at `copy`. The check is an
  // EXPECT because an ASSERT cannot be used in a function that returns a value.
  const Status followed = follower.finish();
  EXPECT_TRUE(followed.ok()) << followed.error();
  return done;
}

class Resume : public testing::Test {
 protected:
  // The body runs once all members are built, so server_ can be given the content although it is
  // declared before content_.
  Resume() : content_(test::pattern_bytes(kSize)) { server_.put(kPath, content_); }

  // One call as the game download makes it, recording progress, retry pauses and content.
  Status download(int retries = 4) {
    const net::DownloadJob job{
        .url = server_.url(kPath),
        .target = target(),
        .resume_record = record(),
        .retries = retries,
        .on_progress = [this](const DownloadProgress& p) { progress_.push_back(p); },
        .on_retry_wait = [this](int seconds) { pauses_.push_back(seconds); },
        .before_writing =
            [this](std::uint64_t remaining, std::uint64_t /*total*/) {
              // Notes what was asked for and answers with success, so the download goes ahead.
              space_asked_.push_back(remaining);
              return Status{};
            },
    };
    // copy_ is shared by all calls of a test. Tests that assign a fresh ContentCopy between calls
    // make sure that what they compare came from the later call alone.
    return download_followed(job, copy_, options_);
  }

  fs::path target() const { return dir_.path() / "_download_temp.zip"; }
  fs::path record() const { return dir_.path() / "_download_temp.json"; }

  // The two checks can fail separately: a resumed call could complete the file yet show the
  // listener only the newly fetched part.
  void expect_complete() {
    EXPECT_EQ(read_file(target()), content_) << "the file must equal the server's";
    EXPECT_EQ(copy_.bytes, content_) << "the listener must have seen the whole file in order";
  }

  FaultyFileServer server_;
  std::string content_;
  test::TempDir dir_;
  // One second is far below kLongStall, so a stalled transfer is ended by the time-out long before
  // the server would go on.
  net::TransferOptions options_{.stall_timeout = 1s, .retry_pause = 10ms};
  std::vector<DownloadProgress> progress_;
  std::vector<int> pauses_;
  std::vector<std::uint64_t> space_asked_;
  ContentCopy copy_;
};

// A case with n cuts expects n + 1 requests and n pauses. An empty string in `ranges` stands for a
// request without a range, as the first one is.
struct CutCase {
  std::string name;
  std::vector<std::uint64_t> cuts;
  std::vector<std::string> ranges;  // what each request asked for
  std::vector<int> pauses;
};

TEST_F(Resume, CutsWithinOneCallContinueWhereTheyStopped) {
  // Cut positions count from the start of the file, not of the answer. In the last case the five
  // answers bring 1000, 523,356, 1, 524,341 and 1 bytes, together exactly kSize.
  const std::string kMid = "bytes=" + std::to_string(kMiddle) + "-";
  const std::vector<CutCase> cases = {
      {"after the first byte", {1}, {"", "bytes=1-"}, {1}},
      {"in the middle", {kMiddle}, {"", kMid}, {1}},
      {"one byte before the end",
       {kSize - 1},
       {"", "bytes=" + std::to_string(kSize - 1) + "-"},
       {1}},
      {"four times",
       {1000, kMiddle, kMiddle + 1, kSize - 1},
       {"", "bytes=1000-", kMid, "bytes=" + std::to_string(kMiddle + 1) + "-",
        "bytes=" + std::to_string(kSize - 1) + "-"},
       {1, 2, 4, 8}},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A server and folder for each case let the byte and request counts start at zero and keep one
    // case's partial file from the next.
    FaultyFileServer server;
    server.put(kPath, content_);
    for (const std::uint64_t cut : c.cuts) server.cut_at(kPath, cut);
    test::TempDir dir;
    ContentCopy copy;
    std::vector<int> pauses;
    // Four retries are just enough for the case with four cuts: one first attempt and four more.
    const net::DownloadJob job{.url = server.url(kPath),
                               .target = dir.path() / "a.zip",
                               .resume_record = dir.path() / "a.json",
                               .retries = 4,
                               .on_retry_wait = [&](int seconds) { pauses.push_back(seconds); }};

    const Status done = download_followed(job, copy, options_);

    ASSERT_TRUE(done.ok()) << done.error();
    EXPECT_EQ(read_file(dir.path() / "a.zip"), content_);
    EXPECT_EQ(copy.bytes, content_);
    EXPECT_EQ(copy.restarts, 1) << "the kept bytes were hashed as they came, never read again";
    EXPECT_EQ(server.bytes_sent(kPath), kSize) << "no byte is sent twice";
    EXPECT_EQ(server.ranges_asked(kPath), c.ranges);
    EXPECT_EQ(pauses, c.pauses);
  }
}

// Retrying depends on progress: the four allowed retries stay unused because the attempt brought
// no byte. Nothing was kept either, so the second call asks without a range.
TEST_F(Resume, ACutBeforeAnyByteEndsTheCallAndTheNextStartsOver) {
  server_.cut_at(kPath, 0);
  const Status first = download();
  EXPECT_TRUE(IsPrefixedError(first.error(), "Download-Fehler: "));
  EXPECT_TRUE(pauses_.empty()) << "an attempt that brought nothing is not retried";

  const Status second = download();
  ASSERT_TRUE(second.ok()) << second.error();
  expect_complete();
  EXPECT_EQ(server_.ranges_asked(kPath), (std::vector<std::string>{"", ""}));
}

TEST_F(Resume, MoreCutsThanRetriesFailThenTheNextCallResumes) {
  // Five cuts against four retries: each of the five attempts adds 100,000 bytes, and the cut at
  // 500,000 finds no retry left.
  for (const std::uint64_t cut : {100'000, 200'000, 300'000, 400'000, 500'000}) {
    server_.cut_at(kPath, cut);
  }
  const Status first = download();
  EXPECT_TRUE(IsPrefixedError(first.error(), "Download-Fehler: ")) << first.error();
  EXPECT_EQ(pauses_, (std::vector<int>{1, 2, 4, 8}));
  // The failed call leaves its partial file in place; the second call below builds on it.
  EXPECT_EQ(fs::file_size(target()), 500'000U);
  // The local variable hides the fixture's method of the same name, hence `this->`.
  const auto record = net::load_partial_download(this->record());
  ASSERT_TRUE(record);
  EXPECT_EQ(record->flushed, 500'000U) << "a break records what is on the disk";
  EXPECT_EQ(record->length, kSize);

  // Without this, progress_.front() below would be an event of the first call.
  progress_.clear();
  copy_ = ContentCopy();
  const Status second = download();
  ASSERT_TRUE(second.ok()) << second.error();
  expect_complete();
  // Counted over both calls: 500,000 bytes in the first and the remaining 548,699 in the second.
  EXPECT_EQ(server_.bytes_sent(kPath), kSize);
  EXPECT_EQ(server_.ranges_asked(kPath).back(), "bytes=500000-");
  // Progress counts the kept bytes; the total is the whole file.
  ASSERT_FALSE(progress_.empty());
  // Strictly greater: the first event already includes new bytes on top of the kept ones.
  EXPECT_GT(progress_.front().downloaded, 500'000U);
  EXPECT_EQ(progress_.front().total, kSize);
  EXPECT_EQ(progress_.back().downloaded, kSize);
  EXPECT_EQ(space_asked_.back(), kSize - 500'000) << "the space for the rest alone";
}

// A later call: what an earlier one left, and what the server answers then.
struct LaterCallCase {
  std::string name;
  std::function<void(FaultyFileServer&, const std::string& content, const fs::path& record)>
      between_calls;
  std::string expected_content;  // empty: the first content
  bool continues;                // asked for the rest and got it, else started over
  FaultyFileServer::Validator validator = FaultyFileServer::Validator::kEtag;
};

// Each case breaks a first call at kMiddle, changes one thing, and calls again. Where `continues`
// is false the second call must still succeed, by fetching the whole file.
TEST_F(Resume, ALaterCallContinuesOnlyWhatTheRecordAndTheServerVouchFor) {
  // Dropping three bytes shifts the pattern and leaves 1,053,696 bytes, so the replacement differs
  // from the first content in length as well.
  const std::string replacement = test::pattern_bytes(kSize + 5000).substr(3);
  const std::vector<LaterCallCase> cases = {
      {"same file", [](auto&, auto&, auto&) {}, "", true},
      {"only Last-Modified", [](auto&, auto&, auto&) {}, "", true,
       FaultyFileServer::Validator::kLastModified},
      {"server ignores ranges", [](FaultyFileServer& s, auto&, auto&) { s.ignore_ranges(true); },
       "", false},
      {"file replaced (new ETag)",
       [&](FaultyFileServer& s, auto&, auto&) { s.put(kPath, replacement); }, replacement, false},
      {"record missing", [](auto&, auto&, const fs::path& r) { fs::remove(r); }, "", false},
      {"record unreadable", [](auto&, auto&, const fs::path& r) { write_file(r, "{\"url\":"); }, "",
       false},
      {"record for another URL",
       [](auto&, auto&, const fs::path& r) {
         auto record = net::load_partial_download(r).value();
         // Only the URL is altered, so it alone can be the reason for starting over.
         record.url += "?other";
         // A failed ASSERT leaves only this lambda; the rest of the case still runs.
         ASSERT_TRUE(net::save_partial_download(r, record).ok());
       },
       "", false},
      {"file shorter than recorded",
       [](auto&, auto&, const fs::path& r) {
         // One byte less than the record claims. The name must match the target that `call` uses
         // below.
         fs::resize_file(r.parent_path() / "_download_temp.zip", kMiddle - 1);
       },
       "", false},
  };
  for (const LaterCallCase& c : cases) {
    SCOPED_TRACE(c.name);
    FaultyFileServer server;
    server.set_validator(c.validator);
    server.put(kPath, content_);
    server.cut_at(kPath, kMiddle);
    test::TempDir dir;
    // Both calls get the same URL, target and record path, which is how the second finds what the
    // first left. Retries are not set, and the single cut is expected to end the first call.
    const auto call = [&](ContentCopy& copy) {
      return download_followed(
          net::DownloadJob{.url = server.url(kPath),
                           .target = dir.path() / "_download_temp.zip",
                           .resume_record = dir.path() / "_download_temp.json"},
          copy, options_);
    };
    ContentCopy first_copy;
    ASSERT_FALSE(call(first_copy).ok());
    c.between_calls(server, content_, dir.path() / "_download_temp.json");

    ContentCopy copy;
    const Status second = call(copy);
    ASSERT_TRUE(second.ok()) << second.error();
    const std::string& expected = c.expected_content.empty() ? content_ : c.expected_content;
    EXPECT_EQ(read_file(dir.path() / "_download_temp.zip"), expected);
    EXPECT_EQ(copy.bytes, expected);
    // Continuing sends 524,356 + 524,343 = 1,048,699 bytes in all. Starting over with the same
    // content sends 524,356 + 1,048,699 = 1,573,055, so a resume that is turned down costs one
    // full body and no more.
    EXPECT_EQ(server.bytes_sent(kPath),
              kMiddle + (c.continues ? kSize - kMiddle : expected.size()));
  }
}

TEST_F(Resume, BytesTheRecordDoesNotVouchForAreCutOff) {
  server_.cut_at(kPath, kMiddle);
  // No retries, so the cut ends the call and leaves a record of kMiddle bytes.
  ASSERT_FALSE(download(0).ok());
  // Bytes after the recorded ones, as a write that the disk never confirmed leaves them.
  std::ofstream(target(), std::ios::binary | std::ios::app) << std::string(70'000, '\xee');

  copy_ = ContentCopy();
  const Status second = download(0);
  ASSERT_TRUE(second.ok()) << second.error();
  expect_complete();
  // The file had grown to 594,356 bytes by then; the range starts at the recorded 524,356, so the
  // record decides and not the file's size.
  EXPECT_EQ(server_.ranges_asked(kPath).back(), "bytes=" + std::to_string(kMiddle) + "-");
}

// A range starting at kSize would lie past the end, which HTTP cannot satisfy. Asking for the last
// byte again still gets an answer from the server, at the price of one byte sent twice.
TEST_F(Resume, AWholeFileOnDiskIsConfirmedByItsLastByte) {
  ASSERT_TRUE(download().ok());
  // The second call fetches a single byte, so a full copy here shows that the listener was fed
  // from the disk.
  copy_ = ContentCopy();
  ASSERT_TRUE(download().ok());
  expect_complete();
  EXPECT_EQ(server_.ranges_asked(kPath).back(), "bytes=" + std::to_string(kSize - 1) + "-");
  EXPECT_EQ(server_.bytes_sent(kPath), kSize + 1);
}

// With neither ETag nor Last-Modified nothing ties the kept bytes to the server's file, so even a
// retry within the same call drops them and asks without a range.
TEST_F(Resume, NoValidatorMeansEachAttemptStartsOver) {
  server_.set_validator(FaultyFileServer::Validator::kNone);
  server_.put(kPath, content_);
  server_.cut_at(kPath, kMiddle);
  const Status done = download();
  ASSERT_TRUE(done.ok()) << done.error();
  expect_complete();
  EXPECT_EQ(server_.ranges_asked(kPath), (std::vector<std::string>{"", ""}));
  EXPECT_EQ(server_.bytes_sent(kPath), kMiddle + kSize);
}

// A stall far longer than the transfers' stall time-out: while a test runs, only the stall guard
// ends it (or the server going away).
constexpr auto kLongStall = 2min;

TEST_F(Resume, AStalledTransferBreaksOffLikeACutOne) {
  // Mid-body: broken off after the stall time-out, then continued.
  server_.stall_at(kPath, kMiddle, kLongStall);
  // One pause is expected: the stall ends the first attempt, and the second brings the rest.
  const Status mid = download();
  ASSERT_TRUE(mid.ok()) << mid.error();
  expect_complete();
  EXPECT_EQ(pauses_, std::vector<int>{1});

  // Right after the head: nothing came, so the call ends with the body's error.
  FaultyFileServer stalled;
  // A server and folder of its own, so the file completed above plays no part.
  stalled.put(kPath, content_);
  stalled.stall_at(kPath, 0, kLongStall);
  test::TempDir dir;
  const Status head_only = net::download_to_file(
      net::DownloadJob{.url = stalled.url(kPath), .target = dir.path() / "a.zip", .retries = 4},
      options_);
  EXPECT_TRUE(IsPrefixedError(head_only.error(), "Download-Fehler: ")) << head_only.error();
}

TEST_F(Resume, ASpaceRefusalEndsTheCallBeforeAnythingIsWritten) {
  const net::DownloadJob job{
      .url = server_.url(kPath),
      .target = target(),
      .resume_record = record(),
      .before_writing = [](std::uint64_t,
                           std::uint64_t) { return Status(Error{"Nicht genug Speicherplatz"}); },
  };
  // The refusal comes back word for word, without the "Download-Fehler: " prefix of transfer
  // errors.
  EXPECT_EQ(net::download_to_file(job, options_).error(), "Nicht genug Speicherplatz");
  EXPECT_FALSE(fs::exists(target()));
  EXPECT_FALSE(fs::exists(record()));
}

TEST(StallGuard, VersionChecksBreakOffWithTheirPrefixes) {
  const net::TransferOptions options{.stall_timeout = 1s};
  // The head came, the body does not.
  FaultyFileServer stalled_body;
  stalled_body.put("/version.txt", "1.2.3\n");
  // Stalling at byte 0 lets the head out and holds back the whole body.
  stalled_body.stall_at("/version.txt", 0, kLongStall);
  const auto body =
      net::fetch_version_text(stalled_body.url("/version.txt"),
                              "Update-Check fehlgeschlagen: ", /*require_success=*/false, options);
  // This prefix is not the one passed in: a failure while reading the body is told apart from one
  // before the head arrives.
  EXPECT_TRUE(IsPrefixedError(body.error(), "Version lesen fehlgeschlagen: ")) << body.error();

  // Not even the head comes.
  std::mutex mutex;
  std::condition_variable released;
  bool done = false;
  // Declared after the mutex, condition variable and flag that its handler captures by reference,
  // so it is destroyed before them.
  test::LoopbackServer silent;
  silent.server().Get("/version.txt", [&](const httplib::Request&, httplib::Response& res) {
    std::unique_lock lock(mutex);
    // Gives up the mutex while waiting, so the test can set `done`. The predicate also covers a
    // flag set before the wait began.
    released.wait_for(lock, kLongStall, [&] { return done; });
    res.set_content("1.2.3", "text/plain");
  });
  silent.start();
  const auto head =
      net::fetch_version_text(silent.url("/version.txt"),
                              "Update-Check fehlgeschlagen: ", /*require_success=*/false, options);
  EXPECT_TRUE(IsPrefixedError(head.error(), "Update-Check fehlgeschlagen: ")) << head.error();
  {
    // Setting the flag under the mutex keeps the handler from missing it between its check and its
    // sleep.
    const std::lock_guard lock(mutex);
    done = true;
  }
  // Without this the handler could hold its thread for the rest of the two minutes.
  released.notify_all();
}

}  // namespace
}  // namespace selvor

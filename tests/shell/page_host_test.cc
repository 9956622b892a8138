// The shell's logic against a fake browser view: what every system's window does with the page's
// messages, its events, its files and its navigations. Built and run on Linux and under Wine.
#include "shell/page_host.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/build_config.h"
#include "core/command_router.h"
#include "core/page_events.h"
#include "platform/platform.h"
#include "shell/desktop.h"
#include "shell/event_delivery.h"
#include "shell/page_files.h"
#include "shell/page_view.h"
#include "shell/shell_context.h"
#include "shell/shell_rules.h"
#include "shell/start_calls.h"
#include "tests/support/test_context.h"

namespace selvor::shell {
namespace {

using namespace std::chrono_literals;

// The main thread's queue, run by the test when it likes; any thread may hand work to it.
class ManualMainThread {
 public:
  // Work is only queued here, whichever thread posts it, and nothing runs until the test calls
  // run(). The returned function keeps a pointer to this object, which therefore has to outlive
  // everyone holding it.
  MainThread poster() {
    return [this](std::function<void()> work) {
      const std::lock_guard lock(mutex_);
      queue_.push_back(std::move(work));
    };
  }
  // Runs what is queued, including what the work queues meanwhile.
  void run() {
    for (;;) {
      // Work is moved out under the lock but run after it is released. Work that posts more work
      // would otherwise lock the same mutex again and hang.
      std::function<void()> work;
      {
        const std::lock_guard lock(mutex_);
        if (queue_.empty()) return;
        work = std::move(queue_.front());
        queue_.pop_front();
      }
      work();
    }
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
};

// Plays the browser in both directions: the overrides record what the host asks of the view, and
// receive(), request(), asks_to_go() and replace_document() pass on what a real browser would
// report. Evaluations stay open until the test finishes them, which lets a test look at the state
// in between.
class FakeView final : public PageView {
 public:
  struct Evaluation {
    std::string script;
    std::function<void()> done;
  };

  void navigate(std::string_view uri) override { navigations.emplace_back(uri); }
  void inject_script(std::string_view script) override { injected.emplace_back(script); }
  void post_message(std::uint64_t call, const Result<Json>& answer) override {
    // A call may get one answer only. A second one fails the test here, and emplace keeps the
    // first.
    EXPECT_FALSE(answers.contains(call)) << "answered twice: " << call;
    answers.emplace(call, answer);
    answering_threads.insert(std::this_thread::get_id());
  }
  void evaluate_script(std::string script, std::function<void()> done) override {
    // The host has to wait for `done` before it sends the next script, and each test that delivers
    // events checks this rule in passing.
    EXPECT_TRUE(evaluating.empty()) << "a second evaluation while one is in flight";
    evaluating.push_back({std::move(script), std::move(done)});
  }

  // What the browser would pass on.
  void receive(PageMessage message) { take_message(std::move(message)); }
  PageResponse request(std::string_view uri) const { return answer_request(uri); }
  bool asks_to_go(const NavigationRequest& request) const { return allows(request); }
  void replace_document() const { document_replaced(); }

  // Finishes the evaluation in flight; its events as [event, [listener...], payload] entries.
  std::vector<Json> finish_evaluation() {
    EXPECT_EQ(evaluating.size(), 1u);
    if (evaluating.empty()) return {};
    // Taken out and cleared before `done` runs, because `done` may lead straight to the next
    // evaluate_script, which expects nothing in flight.
    Evaluation evaluation = std::move(evaluating.front());
    evaluating.clear();
    const std::string prefix = "__selvorShellDeliver(";
    EXPECT_TRUE(evaluation.script.starts_with(prefix)) << evaluation.script;
    EXPECT_TRUE(evaluation.script.ends_with(")")) << evaluation.script;
    // What stands between the prefix and the closing bracket is a string literal, the delivery
    // function's one argument.
    const std::string literal =
        evaluation.script.substr(prefix.size(), evaluation.script.size() - prefix.size() - 1);
    // Parsed twice: the first pass turns the literal into its text, the second reads that text as
    // the array of entries. A literal holding [["x",[7],1]] becomes one entry for event x,
    // listener 7 and payload 1.
    const Json batch = Json::parse(Json::parse(literal).get<std::string>());
    evaluation.done();
    return batch.get<std::vector<Json>>();
  }

  std::vector<std::string> navigations;
  std::vector<std::string> injected;
  std::map<std::uint64_t, Result<Json>> answers;
  std::set<std::thread::id> answering_threads;  // a view may be answered on the main thread only
  std::vector<Evaluation> evaluating;
};

// Records the folder dialogs and outside links the host asks for. A dialog stays open until the
// test calls pending_folder with a path, or with nullopt for a cancelled one.
class FakeDesktop final : public Desktop {
 public:
  void choose_folder(const std::string& title, const std::optional<std::filesystem::path>& start,
                     FolderChosen done) override {
    folder_titles.push_back(title);
    folder_starts.push_back(start);
    // Only the latest callback is kept, so a test has to answer one dialog before it opens the
    // next.
    pending_folder = std::move(done);
  }
  Status open_externally(const std::string& uri) override {
    opened.push_back(uri);
    return {};
  }

  std::vector<std::string> folder_titles;
  std::vector<std::optional<std::filesystem::path>> folder_starts;
  FolderChosen pending_folder;
  std::vector<std::string> opened;
};

// A piece of JavaScript that the host puts into the bridge script as its way of sending. No test
// runs it; it is only searched for in the injected text.
constexpr std::string_view kTransport = "(message) => fakeTransport(message)";

// Wires a real host, router and event delivery to the fake view and desktop, with the test's own
// thread as the main thread. A message goes in through call() or send(), and its answer is read
// from the view with answer(), which also turns the queue and finishes evaluations. Tests that
// look at the moments in between drive view_ and main_thread_ themselves.
class PageHostTest : public ::testing::Test {
 protected:
  // Members are built in the order of their declaration, and each one here takes references to
  // earlier ones, so that order must not change. The commands capture `this` before the fixture is
  // complete, which works because they are only stored now and run later.
  PageHostTest()
      : events_(main_thread_.poster()),
        context_(BuildSettings{}, std::filesystem::temp_directory_path(), events_),
        router_(context_, test_commands()),
        host_(view_, desktop_, context_, router_, events_, main_thread_.poster(), kTransport) {
    // load() injects the bridge script, and the secret can only be read from there, so it has to
    // come first.
    host_.load();
    const std::string& script = view_.injected.at(0);
    const std::string marker = "const secret = \"";
    const auto start = script.find(marker) + marker.size();
    // Cuts out what stands between the marker's opening quote and the next quote. Calls made
    // through call() carry this secret as the page's own script would.
    secret_ = script.substr(start, script.find('"', start) - start);
  }

  // Three commands for three ways to end: a value at once, an error at once, and an error from a
  // task thread after events. Each entry gives the name, where it runs, the keys it requires and
  // the handler, which receives the values of those keys as text.
  std::vector<CommandSpec> test_commands() {
    return {
        {"echo_path",
         Runs::at_once,
         {"path"},
         [this](AppContext&, const std::vector<std::string>& args) -> Result<Json> {
           // Counts real runs of the handler, so that a test can show that a refused call never
           // got this far.
           ++echo_runs_;
           return Json(args.at(0));
         }},
        {"refuse",
         Runs::at_once,
         {},
         [](AppContext&, const std::vector<std::string>&) -> Result<Json> {
           return Error{"Kein Installationspfad gespeichert"};
         }},
        // Sends progress from its task thread, then fails, as a broken download does.
        {"progress_then_fail",
         Runs::as_task,
         {},
         [](AppContext& context, const std::vector<std::string>&) -> Result<Json> {
           // Three events are sent before the error, so the order between events and answer can be
           // checked.
           for (int i = 1; i <= 3; ++i) context.emit("download-progress", Json{{"step", i}});
           return Error{"Download-Fehler: connection cut"};
         }},
    };
  }

  // Sends one message as the view would hand it over; the call's handle.
  std::uint64_t send(Json body, std::string source_uri = page_start_uri()) {
    // Each message gets a fresh handle, which is the key under which the view keeps its answer.
    const std::uint64_t call = next_call_++;
    view_.receive(PageMessage{std::move(body), std::move(source_uri), call});
    // One turn of the queue. An at-once command is usually answered when this returns, but one
    // waiting behind events or coming from a task is not.
    main_thread_.run();
    return call;
  }

  // A message of the page's own bridge script.
  std::uint64_t call(std::string_view command, Json args = Json::object()) {
    return send(Json{{"secret", secret_}, {"command", command}, {"args", std::move(args)}});
  }

  // Runs the main thread until `call` is answered (task commands answer from a thread of their
  // own), letting the page take the events on the way.
  Result<Json> answer(std::uint64_t call) {
    // The limit of 10 s turns a lost answer into a failed test instead of one that hangs.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!view_.answers.contains(call) && std::chrono::steady_clock::now() < deadline) {
      main_thread_.run();
      // An answer can be held back until the page has taken earlier events, so without finishing
      // evaluations here the loop could wait for it in vain. The events are thrown away, so a test
      // that needs them must collect them itself.
      if (!view_.evaluating.empty()) (void)finish();
      std::this_thread::sleep_for(1ms);
    }
    // A missing answer becomes an error text that shows up in the comparison, where at() would
    // throw.
    if (!view_.answers.contains(call)) return Error{"no answer"};
    return view_.answers.at(call);
  }

  std::vector<Json> finish() {
    std::vector<Json> batch = view_.finish_evaluation();
    // Runs what `done` has queued, so that the next batch or an answer that was held back is
    // visible to the caller.
    main_thread_.run();
    return batch;
  }

  void listen(std::string_view event, std::uint64_t listener) {
    // A failed assertion leaves only this helper; the test that called it goes on and is marked as
    // failed.
    ASSERT_TRUE(answer(call("shell:event.listen", {{"event", event}, {"handler", listener}})).ok());
  }

  // Declared first and so destroyed last, because the functions made by poster() point back to it.
  ManualMainThread main_thread_;
  FakeView view_;
  FakeDesktop desktop_;
  EventDelivery events_;
  ShellContext context_;
  CommandRouter router_;
  PageHost host_;
  std::string secret_;
  std::uint64_t next_call_ = 1;
  int echo_runs_ = 0;
};

// Gives a success a text of its own, so that a call which should have failed shows as "(ok)"
// against the expected error.
std::string error_of(const Result<Json>& result) { return result.ok() ? "(ok)" : result.error(); }

TEST_F(PageHostTest, LoadsThePageWithTheBridgeOverTheViewsTransport) {
  ASSERT_EQ(view_.injected.size(), 1u);
  const std::string& script = view_.injected[0];
  EXPECT_NE(script.find("const send = (message) => fakeTransport(message);"), std::string::npos);
  // No placeholder may be left in the script, which would mean that a part of the bridge was never
  // filled in.
  EXPECT_EQ(script.find("@SELVOR_BRIDGE_"), std::string::npos);
  // The page's start, in its order, made by the bridge as soon as the document starts.
  const std::string marker = "const startCalls = ";
  const auto start = script.find(marker) + marker.size();
  // find() gives npos when the marker is missing, and adding its 19 characters wraps round to 18.
  // Comparing with the same wrapped sum catches that case.
  ASSERT_NE(start, std::string::npos + marker.size());
  // The value runs up to the first semicolon followed by a line feed. JSON arrays compare in
  // order, so the order of events and commands is checked too.
  EXPECT_EQ(Json::parse(script.substr(start, script.find(";\n", start) - start)),
            Json::parse(R"({"events": ["download-progress", "download-status",
                                       "download-complete", "launcher-update-status",
                                       "uninstall-progress"],
                            "commands": ["check_launcher_update", "check_game_installed"]})"));
  EXPECT_EQ(secret_.size(), 32u);
  EXPECT_EQ(view_.navigations, std::vector<std::string>{page_start_uri()});
}

TEST_F(PageHostTest, TheBridgeMakesTheStartCallsThePageAsServedDeclares) {
  // Reads the declaration from the document as it is served and compares it with what the bridge
  // was given, so the two can't drift apart when the page changes.
  const PageResponse document = serve_page_file(page_start_uri());
  ASSERT_EQ(document.status, 200);
  const auto declared = declared_start_calls(document.body);
  ASSERT_TRUE(declared.ok()) << declared.error();
  EXPECT_FALSE(declared->commands.empty());
  const std::string& script = view_.injected.at(0);
  const std::string marker = "const startCalls = ";
  const auto start = script.find(marker) + marker.size();
  ASSERT_NE(start, std::string::npos + marker.size());
  const Json made = Json::parse(script.substr(start, script.find(";\n", start) - start));
  EXPECT_EQ(made["commands"], Json(declared->commands));
  EXPECT_EQ(made["events"], Json(declared->events));
}

// The page subscribes to every event the back end sends, and to nothing else.
TEST(StartCallsTest, ThePageSubscribesToEveryEventTheBackEndSends) {
  const PageResponse document = serve_page_file(page_start_uri());
  ASSERT_EQ(document.status, 200);
  const auto declared = declared_start_calls(document.body);
  ASSERT_TRUE(declared.ok()) << declared.error();
  std::vector<std::string> subscribed = declared->events;
  std::vector<std::string> sent(kPageEventNames.begin(), kPageEventNames.end());
  // Order has no meaning in this comparison, so both lists are sorted first. A name listed twice
  // on one side would still make them differ.
  std::sort(subscribed.begin(), subscribed.end());
  std::sort(sent.begin(), sent.end());
  EXPECT_EQ(subscribed, sent);
}

TEST(StartCallsTest, ReadFromTheDocumentsDataBlockOrRefusedWithWhatIsWrong) {
  // The exact opening tag; the cases vary what surrounds it and what follows it.
  const std::string block = R"(<script type="application/json" id="start-calls">)";
  struct Case {
    std::string document;
    std::vector<std::string> events;
    std::vector<std::string> commands;
    std::string error;
  };
  // The good cases keep the names in the order written, which is why "b" stands before "a", and
  // accept empty lists. The bad ones go from a missing block through an unclosed one and broken
  // JSON to wrong types inside it, each with its own text.
  const std::vector<Case> cases = {
      {"<body><div id=app></div>" + block +
           R"( {"events": ["b", "a"], "commands": ["c2", "c1"]} </script></body>)",
       {"b", "a"},
       {"c2", "c1"},
       ""},
      {block + R"({"events": [], "commands": []}</script>)", {}, {}, ""},
      // The first block is the declaration; what follows it is the page's own business.
      {block + R"({"events": ["x"], "commands": []}</script><script>"{}"</script>)", {"x"}, {}, ""},
      {"<body></body>", {}, {}, "the page declares no start calls"},
      {R"(<script type="application/json" id="other">{"events": [], "commands": []}</script>)",
       {},
       {},
       "the page declares no start calls"},
      {block + R"({"events": [], "commands": []})", {}, {}, "the start calls' block is not closed"},
      {block + R"({"events": [], "commands": [})</script>)",
       {},
       {},
       "the start calls are no JSON object"},
      {block + R"(["c1"]</script>)", {}, {}, "the start calls are no JSON object"},
      {block + R"({"commands": []}</script>)", {}, {}, "the start calls name no list \"events\""},
      {block + R"({"events": [], "commands": "c1"}</script>)",
       {},
       {},
       "the start calls name no list \"commands\""},
      {block + R"({"events": [], "commands": ["c1", 2]}</script>)",
       {},
       {},
       "a name in \"commands\" is no text"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.document);
    const auto declared = declared_start_calls(test.document);
    if (!test.error.empty()) {
      // A case that is wrongly accepted shows as "(ok)" here. Its lists aren't looked at, as a
      // refused declaration has none.
      EXPECT_EQ(declared.ok() ? "(ok)" : declared.error(), test.error);
      continue;
    }
    ASSERT_TRUE(declared.ok()) << declared.error();
    EXPECT_EQ(declared->events, test.events);
    EXPECT_EQ(declared->commands, test.commands);
  }
}

TEST_F(PageHostTest, CallsAreAnsweredWithValuesOrTheirTexts) {
  struct Case {
    std::string command;
    Json args;
    std::optional<Json> value;
    std::string error;
  };
  // Keys a command doesn't ask for are ignored, names are matched by case, so Echo_path is
  // unknown, and a missing key is named in the error. A shell command that isn't offered and a
  // file: address for the opener get the same kind of refusal.
  const std::vector<Case> cases = {
      {"echo_path", {{"path", "C:\\Spiele\\Selvor \u00e4"}}, Json("C:\\Spiele\\Selvor \u00e4"), ""},
      {"echo_path", {{"path", "x"}, {"extra", 1}}, Json("x"), ""},
      {"refuse", Json::object(), std::nullopt, "Kein Installationspfad gespeichert"},
      {"Echo_path", Json::object(), std::nullopt, "Command Echo_path not found"},
      {"echo_path", Json::object(), std::nullopt, "command echo_path missing required key path"},
      {"shell:process.spawn", Json::object(), std::nullopt,
       "Command shell:process.spawn not allowed by ACL"},
      {"shell:opener.open_url",
       {{"url", "file:///etc/passwd"}},
       std::nullopt,
       "Command shell:opener.open_url not allowed by ACL"},
      {"shell:opener.open_url", {{"url", "https://example.com/news"}}, Json(nullptr), ""},
  };
  for (const auto& c : cases) {
    const Result<Json> result = answer(call(c.command, c.args));
    if (c.value) {
      ASSERT_TRUE(result.ok()) << c.command << ": " << result.error();
      EXPECT_EQ(result.value(), *c.value) << c.command;
    } else {
      EXPECT_EQ(error_of(result), c.error) << c.command;
    }
  }
  // Just the https address reached the desktop; the refused file: address must not appear.
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{"https://example.com/news"});

  // Sent through send() because call() always adds "args", while this message marks its payload as
  // bytes and so has no key to read.
  const Result<Json> bytes =
      answer(send(Json{{"secret", secret_}, {"command", "echo_path"}, {"bytes", true}}));
  EXPECT_EQ(error_of(bytes),
            "command echo_path expected a value for key path but the IPC call used a bytes "
            "payload");
}

TEST_F(PageHostTest, OnlyThePagesTopFrameWithTheSecretMayCall) {
  const std::string page = page_start_uri();
  const Json args = {{"path", "x"}};
  struct Case {
    Json body;
    std::string source;
    std::string error;
  };
  // Secret and source are both checked before the command's name. A message failing either is told
  // "not allowed", and the empty name in "Command  not allowed" comes from bodies that carry none.
  // Only the last case passes both checks and so reaches the lookup that says "not found". The
  // source ending in ".evil/" begins with the page's origin, so comparing the beginning alone
  // would let it through.
  const std::vector<Case> cases = {
      // A frame that was never given the secret.
      {{{"command", "echo_path"}, {"args", args}}, page, "Command echo_path not allowed by ACL"},
      {{{"secret", "guessed"}, {"command", "echo_path"}, {"args", args}},
       page,
       "Command echo_path not allowed by ACL"},
      {{{"secret", 42}, {"command", "shell:event.emit"}, {"args", {{"event", "x"}}}},
       page,
       "Command shell:event.emit not allowed by ACL"},
      // The right secret, but the view shows another site.
      {{{"secret", secret_}, {"command", "echo_path"}, {"args", args}},
       "https://example.com/",
       "Command echo_path not allowed by ACL"},
      {{{"secret", secret_}, {"command", "shell:event.listen"}, {"args", args}},
       std::string(kPageOrigin) + ".evil/",
       "Command shell:event.listen not allowed by ACL"},
      {{{"secret", secret_}, {"command", "echo_path"}, {"args", args}},
       "",
       "Command echo_path not allowed by ACL"},
      // Not a message of the bridge at all.
      {Json(), page, "Command  not allowed by ACL"},
      {Json("echo_path"), page, "Command  not allowed by ACL"},
      // From the page, but naming no command.
      {{{"secret", secret_}, {"command", 7}}, page, "Command  not found"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(error_of(answer(send(c.body, c.source))), c.error)
        << c.body.dump() << " from " << c.source;
  }
  // The error texts alone don't prove that nothing ran; this counter does.
  EXPECT_EQ(echo_runs_, 0);
}

TEST_F(PageHostTest, EventsReachTheirListenersInBatchesOneEvaluationAtATime) {
  listen("download-progress", 7);
  listen("download-progress", 9);
  listen("download-status", 8);
  // Has no listener and so must leave no entry behind, which the count further down confirms.
  context_.emit("nobody-listens", 1);
  constexpr int kSenders = 3;
  constexpr int kEach = 2500;
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s) {
    senders.emplace_back([this, s] {
      for (int n = 0; n < kEach; ++n) {
        context_.emit("download-progress", Json{{"sender", s}, {"seq", n}});
      }
    });
  }
  // Joined before the status event is sent, so that event is certain to be the last of all.
  for (auto& sender : senders) sender.join();
  context_.emit("download-status", "Wird entpackt...");
  main_thread_.run();

  std::vector<Json> entries;
  while (!view_.evaluating.empty()) {
    main_thread_.run();  // more work for the main thread must not start a second evaluation
    const std::vector<Json> batch = finish();
    // With 7501 events waiting, delivery has to be split, and each part must keep to the limit.
    EXPECT_LE(batch.size(), EventDelivery::kMaxBatch);
    entries.insert(entries.end(), batch.begin(), batch.end());
  }
  // 3 × 2500 progress events and one status event make 7501. An event with two listeners is still
  // one entry, with both handles in its list.
  ASSERT_EQ(entries.size(), static_cast<std::size_t>(kSenders * kEach + 1));
  std::vector<int> next(kSenders, 0);
  for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
    ASSERT_EQ(entries[i][0], "download-progress");
    ASSERT_EQ(entries[i][1], Json::parse("[7,9]"));
    const int sender = entries[i][2]["sender"];
    // Threads may mix in any way, but each sender's numbers must count up without a gap: entries
    // 0/0, 2/0, 0/1 pass, and 0/1 before 0/0 fails.
    ASSERT_EQ(entries[i][2]["seq"], next[sender]++) << "sender " << sender;
  }
  EXPECT_EQ(entries.back(), Json::parse(R"(["download-status",[8],"Wird entpackt..."])"));
}

TEST_F(PageHostTest, AnAnswerWaitsForTheEventsSentBeforeIt) {
  listen("download-progress", 1);
  const std::uint64_t failing = call("progress_then_fail");
  // Until the page has taken the events, the error text stays back.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  // Stops as soon as the first batch is in flight and leaves it unfinished, unlike answer(), which
  // would finish it at once.
  while (view_.evaluating.empty() && std::chrono::steady_clock::now() < deadline) {
    main_thread_.run();
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(view_.evaluating.size(), 1u);
  std::this_thread::sleep_for(50ms);  // the task has long answered by now
  main_thread_.run();
  // The queue has been run since the task ended, so what holds the answer back is the unfinished
  // batch.
  EXPECT_FALSE(view_.answers.contains(failing));

  std::vector<Json> events;
  while (!view_.answers.contains(failing) && std::chrono::steady_clock::now() < deadline) {
    if (!view_.evaluating.empty()) {
      const auto batch = finish();
      // The three events may come in one batch or several, depending on how far the task was when
      // the first batch left, so they are gathered over all rounds.
      events.insert(events.end(), batch.begin(), batch.end());
    }
    main_thread_.run();
    std::this_thread::sleep_for(1ms);
  }
  // All three were taken by the time the answer appeared, so the page sees the last progress step
  // before the error.
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back()[2], Json({{"step", 3}}));
  EXPECT_EQ(error_of(view_.answers.at(failing)), "Download-Fehler: connection cut");
}

TEST_F(PageHostTest, AnAnswerReadyWhileTakingTheMessageSkipsTheEventLoop) {
  // Given while the view hands the message over, without a turn of the main thread's queue.
  const auto taken_at_once = [this](Json body) {
    // Goes to the view directly, as send() would also run the queue and hide whether the answer
    // needed it.
    const std::uint64_t handle = next_call_++;
    view_.receive(PageMessage{std::move(body), page_start_uri(), handle});
    return view_.answers.contains(handle);
  };
  EXPECT_TRUE(
      taken_at_once({{"secret", secret_}, {"command", "echo_path"}, {"args", {{"path", "p"}}}}));
  EXPECT_TRUE(
      taken_at_once({{"secret", secret_},
                     {"command", "shell:event.listen"},
                     {"args", {{"event", "download-status"}, {"handler", std::uint64_t{1}}}}}));
  EXPECT_TRUE(taken_at_once({{"command", "echo_path"}}));  // refused at once as well

  // Events already on their way still come first.
  context_.emit("download-status", "Wird entpackt...");
  main_thread_.run();
  // One batch is now in flight, which is the state that must hold back the next answer.
  ASSERT_EQ(view_.evaluating.size(), 1u);
  EXPECT_FALSE(
      taken_at_once({{"secret", secret_}, {"command", "echo_path"}, {"args", {{"path", "p"}}}}));
  (void)finish();
  // Three calls answered at once and the fourth, released when finish() completed the batch.
  EXPECT_EQ(view_.answers.size(), 4u);

  // A task's answer comes from its own thread, which hands it to the main thread (nobody listens
  // to its events, so nothing holds it back).
  const std::uint64_t task = next_call_++;
  view_.receive(PageMessage{Json{{"secret", secret_}, {"command", "progress_then_fail"}},
                            page_start_uri(), task});
  EXPECT_EQ(error_of(answer(task)), "Download-Fehler: connection cut");
  // The set holds one thread, the test's own, although the last command ran on a task thread.
  EXPECT_EQ(view_.answering_threads, std::set<std::thread::id>{std::this_thread::get_id()});
}

TEST_F(PageHostTest, ANewDocumentDropsTheOldListenersAndReleasesWaitingAnswers) {
  listen("download-progress", 1);
  context_.emit("download-progress", 1);
  main_thread_.run();
  ASSERT_EQ(view_.evaluating.size(), 1u);
  // With the first event still in flight, this one waits behind it, and the call below waits
  // behind both.
  context_.emit("download-progress", 2);
  const std::uint64_t waiting = call("echo_path", {{"path", "p"}});
  EXPECT_FALSE(view_.answers.contains(waiting));

  // The old document will never take its events, so answers must not go on waiting for them.
  view_.replace_document();
  main_thread_.run();
  EXPECT_TRUE(view_.answers.at(waiting).ok());
  (void)view_.finish_evaluation();  // the old page's batch comes back without effect
  main_thread_.run();
  context_.emit("download-progress", 3);  // nobody listens in the new document
  main_thread_.run();
  // Neither the second event, which was still queued for the old document, nor the third may reach
  // the new one.
  EXPECT_TRUE(view_.evaluating.empty());
}

TEST_F(PageHostTest, ServesThePagesFilesOnItsOriginOnly) {
  const std::string page(kPageOrigin);
  const PageResponse index = view_.request(page_start_uri());
  EXPECT_EQ(index.status, 200);
  EXPECT_EQ(index.content_type, "text/html");
  EXPECT_NE(index.body.find("<html"), std::string::npos);
  // The bare origin, an escaped dot, a name without its ending but with query and fragment, and a
  // file that doesn't exist all lead to the start page with status 200.
  for (const std::string& uri :
       {page, page + "/index%2Ehtml", page + "/index?x=1#top", page + "/assets/missing.js"}) {
    const PageResponse response = view_.request(uri);
    EXPECT_EQ(response.status, 200) << uri;
    EXPECT_EQ(response.body, index.body) << uri;
  }
  // The second address begins with the page's origin but belongs to another host, so the whole
  // origin has to match.
  for (const std::string& uri :
       {std::string("https://example.com/index.html"), page + ".evil/index.html"}) {
    EXPECT_EQ(view_.request(uri).status, 404) << uri;
  }
}

TEST_F(PageHostTest, NavigationStaysOnThePageAndClickedLinksOpenOutside) {
  const std::string page = page_start_uri();
  EXPECT_TRUE(view_.asks_to_go({page, false, false}));
  // The page's own address is refused as well when both flags are set, and it isn't opened outside
  // either, as the last check shows.
  EXPECT_FALSE(view_.asks_to_go({page, true, true}));
  EXPECT_FALSE(view_.asks_to_go({"https://example.com/scripted", false, false}));
  // Refused in the view but handed to the desktop, the one address here for which that happens.
  EXPECT_FALSE(view_.asks_to_go({"https://example.com/clicked", true, true}));
  // Addresses with file: neither load in the window nor go to the desktop.
  EXPECT_FALSE(view_.asks_to_go({"file:///C:/game.zip", false, true}));
  EXPECT_EQ(desktop_.opened, std::vector<std::string>{"https://example.com/clicked"});
}

TEST_F(PageHostTest, TheFolderPickerStartsAtTheNearestFolderAndAnswersTheChoice) {
  test::TempDir home;
  const std::filesystem::path games = home.path() / "Selvor Games";
  std::filesystem::create_directories(games);
  // Two levels that don't exist below one that does. The picker has to walk up from "noch nicht"
  // over "SelvorLite" to "Selvor Games", the first folder on the way that is there.
  const std::string proposed = platform::join_path(
      platform::join_path(reinterpret_cast<const char*>(games.u8string().c_str()), "SelvorLite"),
      "noch nicht");

  const std::uint64_t chosen =
      call("shell:dialog.open_folder",
           {{"title", "Installationsort w\u00e4hlen"}, {"defaultPath", proposed}});
  // The dialog is already open when call() returns, with no answer given yet.
  ASSERT_EQ(desktop_.folder_starts.size(), 1u);
  EXPECT_EQ(desktop_.folder_titles[0], "Installationsort w\u00e4hlen");
  EXPECT_EQ(desktop_.folder_starts[0], games);
  EXPECT_FALSE(view_.answers.contains(chosen));
  // Plays the user's choice. The path goes back to the page as it is, non-ASCII letter included,
  // and isn't looked up on the disk of the machine running the test.
  desktop_.pending_folder("D:\\Spiele \u00e4");
  EXPECT_EQ(answer(chosen).value(), Json("D:\\Spiele \u00e4"));

  const std::uint64_t cancelled = call("shell:dialog.open_folder", Json::object());
  // Without a proposed path no start folder is passed on, and the desktop gets nullopt.
  EXPECT_EQ(desktop_.folder_starts.at(1), std::nullopt);
  desktop_.pending_folder(std::nullopt);
  // Cancelling is a success with the value null, so the page can tell it from an error.
  EXPECT_EQ(answer(cancelled).value(), Json(nullptr));
}

}  // namespace
}  // namespace selvor::shell

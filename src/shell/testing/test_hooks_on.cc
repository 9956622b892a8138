// Test builds only: traces for the window tests and the calls only tests make. Never in a
// shipped launcher.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "shell/test_hooks.h"

namespace selvor::shell::test_hooks {

// True means the call was answered here or will be by the burst's thread, so the caller must not
// answer it again, even after an error.
bool take_call(std::string_view command, const CallArgs& args, AppContext& context,
               const Reply& reply) {
  if (command == "test:trace") {
    // Arguments that are no object give null, which fails the text test below like a missing or
    // non-text `what`.
    const Json what = args.json.is_object() ? args.json.value("what", Json()) : Json();
    if (!what.is_string()) {
      reply(Error{"test:trace needs a text `what`"});
      return true;
    }
    trace(what.get<std::string>());
    reply(Json(nullptr));
    return true;
  }
  if (command != "test:emit_burst") return false;
  std::string event;
  std::uint64_t count = 0;
  std::uint64_t senders = 0;
  std::uint64_t pause_us = 0;
  // Absent keys take their defaults, but a value of the wrong type throws, and so do arguments
  // that are no object; either becomes the error answer.
  try {
    event = args.json.value("event", std::string("test-burst"));
    count = args.json.value("count", std::uint64_t{1000});
    senders = args.json.value("senders", std::uint64_t{1});
    pause_us = args.json.value("pauseMicroseconds", std::uint64_t{0});
  } catch (const Json::exception& error) {
    reply(Error{error.what()});
    return true;
  }
  // Sent from threads of their own, as download tasks do, while the page keeps running.
  std::thread([&context, event, count, senders, pause_us, reply] {
    // Waiting happens on this detached thread so that the caller's thread stays free. `context` is
    // captured by reference and must still exist when the last sender emits.
    std::vector<std::thread> threads;
    // With senders 3 and count 2, each of senders 0 to 2 emits seq 0 and then 1, six events in
    // all, in no fixed order between senders.
    for (std::uint64_t sender = 0; sender < senders; ++sender) {
      threads.emplace_back([&context, event, count, sender, pause_us] {
        for (std::uint64_t seq = 0; seq < count; ++seq) {
          context.emit(event, Json{{"sender", sender}, {"seq", seq}});
          if (pause_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(pause_us));
        }
      });
    }
    // The answer may only go out after every sender has ended, since it tells the test that all
    // events are sent.
    for (auto& thread : threads) thread.join();
    reply(Json(nullptr));
  }).detach();
  return true;
}

void trace(std::string_view what) {
  // One write for the whole line, newline included, keeps traces from different threads apart.
  const std::string line = "selvor-trace: " + std::string(what) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

}  // namespace selvor::shell::test_hooks

/*
 * Checks the browser shell's rules for URIs, permissions and navigation, and the queue that
 * carries events to the page. The rules are run as tables of inputs with expected answers, and the
 * page's own rows are built from the build's origin, so they follow it when it changes. The
 * EventHub tests share one path: add_listener registers an id under a name, publish queues an
 * entry and tells whether a flush is due, and take_batch hands entries out as JSON text until an
 * empty string says that nothing is left.
 */
#include "shell/shell_rules.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "shell/event_hub.h"

namespace selvor::shell {
namespace {

// The page's origin of this build's browser view (page_origin_*.cc).
const std::string kPage(kPageOrigin);

TEST(PageOrigin, TellsThePageFromLookAlikes) {
  const std::string scheme = kPage.substr(0, kPage.find("://"));
  const std::string host = kPage.substr(scheme.size() + 3);
  const std::vector<std::pair<std::string, bool>> cases = {
      {kPage, true},
      {kPage + "/", true},
      {kPage + "/assets/index-AbC1.js", true},
      {kPage + "?x", true},
      {kPage + "#top", true},
      {kPage + ".evil/", false},
      {kPage + "x/", false},
      {kPage + ":8080/", false},
      {kPage + "@evil.example/", false},
      {scheme + "://other/", false},
      {"https://" + host + "/", false},
      {scheme + ":" + host + "/", false},
      {"", false},
  };
  for (const auto& [uri, expected] : cases) EXPECT_EQ(is_page_uri(uri), expected) << uri;
  EXPECT_EQ(page_start_uri(), kPage + "/");
  // The port belongs to the origin, while path, query and fragment are cut off. "about:blank" has
  // no "://" part to cut after and comes back whole.
  EXPECT_EQ(origin_of(kPage + "/index.html"), kPage);
  EXPECT_EQ(origin_of("https://example.com:8443/a?b#c"), "https://example.com:8443");
  EXPECT_EQ(origin_of(kPage), kPage);
  EXPECT_EQ(origin_of("about:blank"), "about:blank");
}

// Window, origin and operation must all fit for a grant. Each refused row spoils just one of the
// three, so a check that ignored that one would fail here.
struct GrantCase {
  std::string window;
  std::string origin;
  std::string operation;
  bool granted;
};

TEST(Permissions, GrantOnlyTheOfferedOperationsToTheMainWindowsPage) {
  const std::string& page = kPage;
  const std::vector<GrantCase> cases = {
      {"main", page, "shell:event.listen", true},
      {"main", page, "shell:event.unlisten", true},
      {"main", page, "shell:event.emit", true},
      {"main", page, "shell:dialog.open_folder", true},
      {"main", page, "shell:opener.open_url", true},
      {"main", page, "shell:process.spawn", false},
      {"main", page, "shell:dialog.message", false},
      {"main", page, "shell:event.listen ", false},
      {"main", page, "Shell:event.listen", false},
      {"main", "https://example.com", "shell:event.listen", false},
      {"main", kPage + ".evil", "shell:event.listen", false},
      {"main", "", "shell:event.listen", false},
      {"other", page, "shell:event.listen", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_granted(c.window, c.origin, c.operation), c.granted)
        << c.window << " " << c.origin << " " << c.operation;
  }
  EXPECT_EQ(not_allowed_text("shell:process.spawn"),
            "Command shell:process.spawn not allowed by ACL");
  // A made-up name with the prefix counts too, so this call sorts names and cannot stand in for
  // is_granted.
  EXPECT_TRUE(is_shell_operation("shell:anything"));
  EXPECT_FALSE(is_shell_operation("get_launcher_version"));
}

TEST(Permissions, ExternalLinkScope) {
  // The scheme is compared as written: "HTTPS:" is refused although "https:" passes, so a caller
  // has to hand in the lower-case form.
  const std::vector<std::pair<std::string, bool>> cases = {
      {"http://example.com/", true},
      {"https://example.com/x", true},
      {"mailto:team@example.com", true},
      {"tel:+49301234", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"selvor://launcher/", false},
      {"ftp://example.com/", false},
      {"about:blank", false},
      {"HTTPS://example.com/", false},
      {"", false},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(is_external_link(url), expected) << url;
}

// Rows are filled by position and the two flags are both bool, so swapping them would compile and
// silently test another case.
struct NavigationCase {
  std::string uri;
  bool new_window;
  bool user_gesture;
  NavigationVerdict verdict;
};

TEST(NavigationPolicy, ThePageStaysAndOnlyClickedLinksLeave) {
  using enum NavigationVerdict;
  // Two conditions must meet before a link leaves: a scheme that may go out and a user gesture.
  // The gesture alone does not help "file:" or "data:", and for links that do leave, new_window
  // changes nothing. For the page itself it is the other way round: new_window decides and the
  // gesture is irrelevant.
  const std::vector<NavigationCase> cases = {
      {kPage + "/", false, false, kAllow},
      {kPage + "/index.html#top", false, true, kAllow},
      {kPage + "/", true, true, kBlock},               // never a second window
      {"https://example.com/", false, false, kBlock},  // a script alone opens nothing
      {"https://example.com/", false, true, kOpenExternally},
      {"https://example.com/", true, true, kOpenExternally},
      {"mailto:team@example.com", true, true, kOpenExternally},
      {"file:///home/user/game.zip", false, false, kBlock},  // a dropped file
      {"file:///home/user/game.zip", false, true, kBlock},
      {"about:blank", false, false, kBlock},
      {"data:text/html,hi", false, true, kBlock},
      {kPage + ".evil/", false, false, kBlock},  // a look-alike of the page, by script
  };
  for (const auto& c : cases) {
    EXPECT_EQ(judge_navigation({c.uri, c.new_window, c.user_gesture}), c.verdict)
        << c.uri << " new_window=" << c.new_window << " user_gesture=" << c.user_gesture;
  }
}

// Every entry of every batch, in the order handed out.
std::vector<Json> drain(EventHub& hub, std::size_t max_events) {
  std::vector<Json> entries;
  // The end is an empty string, not an empty JSON array, so it has to be tested before parsing.
  for (std::string batch = hub.take_batch(max_events); !batch.empty();
       batch = hub.take_batch(max_events)) {
    const Json parsed = Json::parse(batch);
    EXPECT_LE(parsed.size(), max_events);
    for (const auto& entry : parsed) entries.push_back(entry);
  }
  return entries;
}

// A false from publish has two meanings, dropped or queued behind a flush that is already due, so
// it must not be read as a loss.
TEST(EventHub, EventsReachOnlyTheListenersRegisteredWhenSent) {
  EventHub hub;
  EXPECT_FALSE(hub.publish("download-progress", 1));  // nobody listens: dropped
  hub.add_listener("download-progress", 7);
  EXPECT_TRUE(hub.publish("download-progress", 2));   // into an empty queue: flush needed
  EXPECT_FALSE(hub.publish("download-status", "x"));  // other name: dropped
  hub.add_listener("download-progress", 9);
  hub.add_listener("download-progress", 9);           // twice is once
  EXPECT_FALSE(hub.publish("download-progress", 3));  // queue not empty: flush already due
  hub.remove_listener("download-progress", 7);
  EXPECT_FALSE(hub.publish("download-progress", 4));

  // An entry is name, listener ids, payload. The ids are those at the time of sending: payload 3
  // still names 7, which was removed before the drain. Payloads 1 and "x" had no listener and are
  // missing.
  const auto entries = drain(hub, 100);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], Json::parse(R"(["download-progress",[7],2])"));
  EXPECT_EQ(entries[1], Json::parse(R"(["download-progress",[7,9],3])"));
  EXPECT_EQ(entries[2], Json::parse(R"(["download-progress",[9],4])"));
  EXPECT_TRUE(hub.publish("download-progress", 5));  // drained: the next one needs a flush
}

TEST(EventHub, BatchesAreBoundedAndKeepTheOrder) {
  EventHub hub;
  hub.add_listener("tick", 1);
  // With a limit of 2000 the first batch holds 0 to 1999; drain then gets 2000 and 500 entries,
  // which makes 2500, from 2000 to 4499.
  for (int i = 0; i < 4500; ++i) (void)hub.publish("tick", i);
  const std::string first = hub.take_batch(2000);
  EXPECT_EQ(Json::parse(first).size(), 2000u);
  const auto rest = drain(hub, 2000);
  ASSERT_EQ(rest.size(), 2500u);
  EXPECT_EQ(Json::parse(first).front()[2], 0);
  EXPECT_EQ(rest.front()[2], 2000);
  EXPECT_EQ(rest.back()[2], 4499);
}

TEST(EventHub, ANewDocumentStartsWithoutListenersOrQueuedEvents) {
  EventHub hub;
  hub.add_listener("download-complete", 1);
  (void)hub.publish("download-complete", "1.0.0");
  hub.reset();
  EXPECT_TRUE(hub.take_batch(10).empty());
  // The queue is empty here, so a listener that had survived the reset would make this true.
  EXPECT_FALSE(hub.publish("download-complete", "1.0.1"));
}

TEST(EventHub, PayloadsThatAreNotUtf8StillArriveAsJson) {
  EventHub hub;
  hub.add_listener("download-status", 1);
  (void)hub.publish("download-status", Json(std::string("Ordner \xff kaputt")));
  const auto entries = drain(hub, 10);
  ASSERT_EQ(entries.size(), 1u);
  // The byte 0xff cannot occur in UTF-8. It is replaced by U+FFFD and the text around it is kept,
  // so the entry still parses.
  EXPECT_EQ(entries[0][2], "Ordner \ufffd kaputt");
}

TEST(EventHub, ManySendersLoseNothingAndKeepTheirOwnOrder) {
  EventHub hub;
  hub.add_listener("download-progress", 1);
  constexpr int kSenders = 4;
  constexpr int kEach = 10000;
  std::vector<std::thread> senders;
  for (int sender = 0; sender < kSenders; ++sender) {
    // sender is captured by value because the loop changes it while earlier threads run; hub can
    // be a reference since the threads are joined before it goes away.
    senders.emplace_back([&hub, sender] {
      for (int seq = 0; seq < kEach; ++seq) {
        (void)hub.publish("download-progress", Json{{"sender", sender}, {"seq", seq}});
      }
    });
  }
  // The main thread takes batches while the senders are still sending.
  std::vector<Json> entries;
  // Ends at 4 * 10000 = 40000 entries and not at an empty batch, which here just means that the
  // senders are behind. Surplus entries would show in the check after the join.
  while (entries.size() < static_cast<std::size_t>(kSenders * kEach)) {
    const std::string batch = hub.take_batch(2000);
    if (batch.empty()) {
      std::this_thread::yield();
      continue;
    }
    for (const auto& entry : Json::parse(batch)) entries.push_back(entry);
  }
  // Has to come before the first ASSERT, which returns from the test: destroying a thread that is
  // still joinable terminates the program.
  for (auto& sender : senders) sender.join();
  EXPECT_TRUE(hub.take_batch(2000).empty());
  std::map<int, int> next_seq;
  for (const auto& entry : entries) {
    const int sender = entry[2]["sender"];
    // A new map entry starts at 0, so each sender must count 0, 1, 2 and so on. Senders may
    // interleave freely, but a gap, a repeat or a swap within one of them fails.
    ASSERT_EQ(entry[2]["seq"], next_seq[sender]) << "sender " << sender;
    ++next_seq[sender];
  }
  for (int sender = 0; sender < kSenders; ++sender) EXPECT_EQ(next_seq[sender], kEach);
}

}  // namespace
}  // namespace selvor::shell

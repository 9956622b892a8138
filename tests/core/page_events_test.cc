#include "core/page_events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/test_context.h"

namespace selvor {
namespace {

// What the page receives for each sender: the event's name and the payload's bytes, keys in their
// order, integers beyond 32 bits kept whole, UTF-8 left as it is.
TEST(PageEvents, EachSenderSendsItsEventInThePagesForm) {
  test::TestContext context;
  send_download_progress(context, {1500000, 3000000, 2.5});
  send_download_progress(context, {5000000000, 0, 0});
  send_download_status(context, "Wird entpackt...");
  send_download_complete(context, "1.0.7");
  send_launcher_update_status(context, "Launcher wird installiert...");
  send_uninstall_progress(context, {3, 4000});

  const std::vector<std::pair<std::string, std::string>> expected = {
      {"download-progress", R"({"downloaded":1500000,"total":3000000,"speed_mbps":2.5})"},
      {"download-progress", R"({"downloaded":5000000000,"total":0,"speed_mbps":0.0})"},
      {"download-status", R"("Wird entpackt...")"},
      {"download-complete", R"("1.0.7")"},
      {"launcher-update-status", R"("Launcher wird installiert...")"},
      {"uninstall-progress", R"({"removed":3,"total":4000})"},
  };
  const auto events = context.events();
  ASSERT_EQ(events.size(), expected.size());
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].name, expected[i].first) << i;
    EXPECT_EQ(events[i].payload.dump(), expected[i].second) << i;
  }
}

// The page subscribes to every event a sender can send, each name once.
TEST(PageEvents, TheSubscriptionListNamesEverySentEventOnce) {
  test::TestContext context;
  send_download_progress(context, {});
  send_download_status(context, "");
  send_download_complete(context, "");
  send_launcher_update_status(context, "");
  send_uninstall_progress(context, {});
  std::vector<std::string> sent;
  for (const auto& event : context.events()) sent.push_back(event.name);
  std::vector<std::string> listed(kPageEventNames.begin(), kPageEventNames.end());
  std::sort(sent.begin(), sent.end());
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, sent);
}

}  // namespace
}  // namespace selvor

/*
 * Decides, by case-sensitive text comparison and without any state, what the page may call and
 * where it may go. The page's address checks and the grants both compare with kPageOrigin, so they
 * follow whichever view is built in. judge_navigation joins the two address tests, the page's own
 * first and external links second, and blocks what neither lets through.
 */
#include "shell/shell_rules.h"

#include <algorithm>
#include <array>

#include "shell/window_config.h"

namespace selvor::shell {
namespace {

// One grant set: the window, the origin and what they may call.
constexpr std::array kGranted = {operation::kListen, operation::kUnlisten, operation::kEmit,
                                 operation::kOpenFolderDialog, operation::kOpenUrl};

}  // namespace

extern const std::string_view kPageContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; font-src 'self'; "
    "connect-src 'none'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

std::string page_start_uri() { return std::string(kPageOrigin) + "/"; }

bool is_page_uri(std::string_view uri) {
  if (!uri.starts_with(kPageOrigin)) return false;
  const std::string_view rest = uri.substr(kPageOrigin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::string_view origin_of(std::string_view uri) {
  const auto authority = uri.find("://");
  if (authority == std::string_view::npos) return uri;
  const auto path = uri.find_first_of("/?#", authority + 3);
  return path == std::string_view::npos ? uri : uri.substr(0, path);
}

bool is_shell_operation(std::string_view command) { return command.starts_with("shell:"); }

bool is_granted(std::string_view window_label, std::string_view origin,
                std::string_view operation) {
  // The origin must match exactly, so a full address has to go through origin_of first; even a
  // trailing slash would refuse the call.
  return window_label == kMainWindow.label && origin == kPageOrigin &&
         std::find(kGranted.begin(), kGranted.end(), operation) != kGranted.end();
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool is_external_link(std::string_view url) {
  constexpr std::array kPrefixes = {std::string_view("http://"), std::string_view("https://"),
                                    std::string_view("mailto:"), std::string_view("tel:")};
  // Only the start of the text is looked at; the rest of the address is not examined.
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [url](std::string_view prefix) { return url.starts_with(prefix); });
}

NavigationVerdict judge_navigation(const NavigationRequest& request) {
  // The page's own addresses never leave the view, even where they look like web addresses.
  if (is_page_uri(request.uri)) {
    return request.new_window ? NavigationVerdict::kBlock : NavigationVerdict::kAllow;
  }
  // Both conditions are needed: a script opening a web address without a click falls through to
  // the block below.
  if (request.user_gesture && is_external_link(request.uri)) {
    return NavigationVerdict::kOpenExternally;
  }
  return NavigationVerdict::kBlock;
}

}  // namespace selvor::shell

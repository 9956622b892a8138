/*
 * Decides by exact names and plain prefixes what the page may ask of the shell. A command with the
 * shell's prefix is meant to be checked against the grant list together with its window and
 * origin, and a refusal is worded here as well. Link addresses have a separate prefix test.
 */
#include "shell/permissions.h"

#include <algorithm>
#include <array>

#include "shell/page_origin.h"
#include "shell/window_config.h"

namespace selvor::shell {
namespace {

// One grant set: the window, the origin and what they may call.
constexpr std::array kGranted = {operation::kListen, operation::kUnlisten, operation::kEmit,
                                 operation::kOpenFolderDialog, operation::kOpenUrl};

}  // namespace

bool is_shell_operation(std::string_view command) { return command.starts_with("shell:"); }

bool is_granted(std::string_view window_label, std::string_view origin,
                std::string_view operation) {
  // All three must match exactly, so a new operation stays refused until it is added to kGranted.
  return window_label == kMainWindow.label && origin == kPageOrigin &&
         std::find(kGranted.begin(), kGranted.end(), operation) != kGranted.end();
}

std::string not_allowed_text(std::string_view command) {
  return "Command " + std::string(command) + " not allowed by ACL";
}

bool is_external_link(std::string_view url) {
  constexpr std::array kPrefixes = {std::string_view("http://"), std::string_view("https://"),
                                    std::string_view("mailto:"), std::string_view("tel:")};
  return std::any_of(kPrefixes.begin(), kPrefixes.end(),
                     [url](std::string_view prefix) { return url.starts_with(prefix); });
}

}  // namespace selvor::shell

#pragma once

#include <string>
#include <string_view>

namespace selvor::shell {

// The shell's own operations, called by the page like commands. Each is "shell:" followed by the
// facility and the operation; the application commands never start with "shell:".
namespace operation {
inline constexpr std::string_view kListen = "shell:event.listen";
inline constexpr std::string_view kUnlisten = "shell:event.unlisten";
inline constexpr std::string_view kEmit = "shell:event.emit";
inline constexpr std::string_view kOpenFolderDialog = "shell:dialog.open_folder";
inline constexpr std::string_view kOpenUrl = "shell:opener.open_url";
}  // namespace operation

bool is_shell_operation(std::string_view command);

// Whether the permission list lets a page of `origin` in the window `window_label` call
// `operation`. Only the embedded page in the window "main" is granted anything; every shell
// operation not offered above is refused, whoever asks.
bool is_granted(std::string_view window_label, std::string_view origin, std::string_view operation);

// The answer to a call that the permission list refuses.
std::string not_allowed_text(std::string_view command);

// Whether `url` lies in the external-link opener's scope: "http://*", "https://*", "mailto:*" or
// "tel:*".
bool is_external_link(std::string_view url);

}  // namespace selvor::shell

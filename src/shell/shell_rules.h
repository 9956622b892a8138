#pragma once

#include <string>
#include <string_view>

// The shell's rules, the same for every browser view: where the page lives, what it may call and
// where it may go.
namespace selvor::shell {

// The page is served from an origin of its own, so no file on disk and no other site ever shares
// it. Each browser view has its own way to serve it, so the origin is chosen with the view
// (page_origin_gtk.cc: a URI scheme of our own; page_origin_win32.cc: a ".localhost" host).
extern const std::string_view kPageOrigin;

// The Content-Security-Policy header the page's files are served with. Only the page's own files
// run, style it and draw in it: no inline script or style, no eval, no frame, and no request to
// any address at all. The shell's bridge script is put in by the browser view itself, which no
// policy of the page governs.
extern const std::string_view kPageContentSecurityPolicy;

// The address the window loads at start.
std::string page_start_uri();

// True for the origin itself and for every address below it (kPageOrigin + "/...").
bool is_page_uri(std::string_view uri);

// "scheme://host[:port]" of an absolute URI; the URI itself when it has no authority part.
std::string_view origin_of(std::string_view uri);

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

enum class NavigationVerdict {
  kAllow,           // stays on the embedded page
  kOpenExternally,  // ignored here, handed to the user's default handler instead
  kBlock,           // ignored
};

struct NavigationRequest {
  std::string_view uri;
  bool new_window;    // the page asked for a new window (target="_blank", window.open)
  bool user_gesture;  // the user clicked a link; scripts alone never open anything outside
};

// What happens to a navigation or new-window request of the page. The page never leaves its own
// origin and the launcher never opens a second window; a link the user clicks towards the web,
// mail or phone goes to the system's handler for it.
NavigationVerdict judge_navigation(const NavigationRequest& request);

}  // namespace selvor::shell

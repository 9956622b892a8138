#pragma once

// The events the back end sends to the page: their names, their payloads and the payloads' JSON
// form, in one place. The areas that report progress call the senders below and never spell an
// event's name or a payload's key; the shell subscribes the page to `kPageEventNames`.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/app_context.h"
#include "core/json.h"

namespace selvor {

inline constexpr std::string_view kDownloadProgressEvent = "download-progress";
inline constexpr std::string_view kDownloadStatusEvent = "download-status";
inline constexpr std::string_view kDownloadCompleteEvent = "download-complete";
inline constexpr std::string_view kLauncherUpdateStatusEvent = "launcher-update-status";
inline constexpr std::string_view kUninstallProgressEvent = "uninstall-progress";

// Every event the page may subscribe to.
inline constexpr std::array kPageEventNames = {kDownloadProgressEvent, kDownloadStatusEvent,
                                               kDownloadCompleteEvent, kLauncherUpdateStatusEvent,
                                               kUninstallProgressEvent};

// How far a download is; the payload of "download-progress" and what a download reports to its
// listener.
struct DownloadProgress {
  std::uint64_t downloaded = 0;  // bytes in the file so far, a kept part included
  std::uint64_t total = 0;       // the whole file's length; 0 when the response announced none
  double speed_mbps = 0;  // decimal megabytes per second of this attempt's bytes and time alone
};

// How far an uninstallation is: recorded entries removed of all recorded.
struct UninstallProgress {
  std::size_t removed = 0;
  std::size_t total = 0;
};

void to_json(Json& json, const DownloadProgress& progress);
void to_json(Json& json, const UninstallProgress& progress);

void send_download_progress(AppContext& context, const DownloadProgress& progress);
// A line of text under the progress bar: "Wird entpackt...", a retry's countdown.
void send_download_status(AppContext& context, std::string_view text);
// The installation of `version` is complete.
void send_download_complete(AppContext& context, std::string_view version);
// A line of text about the launcher's own update.
void send_launcher_update_status(AppContext& context, std::string_view text);
void send_uninstall_progress(AppContext& context, const UninstallProgress& progress);

}  // namespace selvor

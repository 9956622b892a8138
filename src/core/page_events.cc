/*
 * Turns progress records and status texts into JSON and passes each to the context's emit under
 * its event name, keeping no state of its own.
 */
#include "core/page_events.h"

#include <string>

namespace selvor {

void to_json(Json& json, const DownloadProgress& progress) {
  json = Json::object();
  json["downloaded"] = progress.downloaded;
  // Stays 0 when the length is unknown, so a percentage cannot be taken from it unchecked.
  json["total"] = progress.total;
  json["speed_mbps"] = progress.speed_mbps;
}

void to_json(Json& json, const UninstallProgress& progress) {
  json = Json::object();
  json["removed"] = progress.removed;
  json["total"] = progress.total;
}

void send_download_progress(AppContext& context, const DownloadProgress& progress) {
  // Json(progress) finds the to_json above by argument lookup.
  context.emit(kDownloadProgressEvent, Json(progress));
}

void send_download_status(AppContext& context, std::string_view text) {
  // The payload owns a copy, so `text` need not outlive the call.
  context.emit(kDownloadStatusEvent, Json(std::string(text)));
}

void send_download_complete(AppContext& context, std::string_view version) {
  context.emit(kDownloadCompleteEvent, Json(std::string(version)));
}

void send_launcher_update_status(AppContext& context, std::string_view text) {
  context.emit(kLauncherUpdateStatusEvent, Json(std::string(text)));
}

void send_uninstall_progress(AppContext& context, const UninstallProgress& progress) {
  context.emit(kUninstallProgressEvent, Json(progress));
}

}  // namespace selvor

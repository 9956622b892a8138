#pragma once

// The commands' answers in the form the page reads them: a JSON object with snake_case keys in the
// order written here. The areas that produce them hand over plain structs and never spell a key;
// `Json(record)` gives the page's form (nlohmann finds these functions by argument lookup). The
// events' payloads have theirs beside the events (core/page_events.h).

#include <optional>
#include <string>

#include "core/json.h"
#include "install/verify_game.h"
#include "net/version_check.h"
#include "state/install_queries.h"
#include "state/install_size.h"

namespace selvor {

inline Json text_or_null(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// The answer of check_game_installed.
inline void to_json(Json& json, const InstallInfo& info) {
  json = Json::object();
  json["installed"] = info.installed;
  json["path"] = text_or_null(info.path);
  json["version"] = text_or_null(info.version);
  // Only when there is one, so that the answer stays as it was for every other start.
  if (info.unfinished) {
    json["unfinished"] = Json{{"path", info.unfinished->path},
                              {"downloaded", info.unfinished->downloaded},
                              {"total", info.unfinished->total}};
  }
}

// The answer of verify_game.
inline void to_json(Json& json, const FileCheckOutcome& outcome) {
  json = Json::object();
  json["checked"] = outcome.checked;
  json["repaired"] = outcome.repaired;
}

// The answer of get_install_size.
inline void to_json(Json& json, const InstallSize& size) {
  json = Json::object();
  json["path"] = size.path;
  json["bytes"] = size.bytes;
}

}  // namespace selvor

// Argument lookup searches the record's own namespace, so the network's records get their page
// form there.
namespace selvor::net {

// The answer of check_for_updates and check_launcher_update.
inline void to_json(Json& json, const UpdateInfo& info) {
  json = Json::object();
  json["update_available"] = info.update_available;
  json["current_version"] = info.current_version;
  json["latest_version"] = info.latest_version;
}

}  // namespace selvor::net

/*
 * Finds the start calls' JSON block in a page's HTML by plain text search and turns its two lists
 * of names into StartCalls. declared_start_calls stops at the first thing wrong and returns it as
 * an error. embedded_page_start_calls feeds it the built-in index.html and turns a failure into a
 * log line and empty lists, so the launcher still starts.
 */
#include "shell/start_calls.h"

#include <string>
#include <utility>

#include "assets/asset_lookup.h"
#include "core/json.h"
#include "core/launcher_log.h"

namespace selvor::shell {
namespace {

// Matched character for character: another attribute order or an extra space means the block is
// not found.
constexpr std::string_view kBlockStart = R"(<script type="application/json" id="start-calls">)";
constexpr std::string_view kBlockEnd = "</script>";

// All or nothing: one entry that is no string fails the whole list, while an empty list is valid.
Result<std::vector<std::string>> names(const Json& declaration, const char* key) {
  const auto list = declaration.find(key);
  if (list == declaration.end() || !list->is_array()) {
    return Error{std::string("the start calls name no list \"") + key + "\""};
  }
  std::vector<std::string> names;
  for (const Json& name : *list) {
    if (!name.is_string()) return Error{std::string("a name in \"") + key + "\" is no text"};
    names.push_back(name.get<std::string>());
  }
  return names;
}

}  // namespace

Result<StartCalls> declared_start_calls(std::string_view document) {
  const auto start = document.find(kBlockStart);
  if (start == std::string_view::npos) return Error{"the page declares no start calls"};
  const auto begin = start + kBlockStart.size();
  // Searching from behind the opening tag skips the closing tags of earlier scripts. The first one
  // found ends the block, even inside a JSON string.
  const auto end = document.find(kBlockEnd, begin);
  if (end == std::string_view::npos) return Error{"the start calls' block is not closed"};
  // With exceptions turned off, a syntax error gives a discarded value. That is no object either,
  // so the next test catches it together with valid JSON of another kind, such as a bare array.
  const Json declaration = Json::parse(document.substr(begin, end - begin), nullptr, false);
  if (!declaration.is_object()) return Error{"the start calls are no JSON object"};
  auto events = names(declaration, "events");
  if (!events) return events.failure();
  auto commands = names(declaration, "commands");
  if (!commands) return commands.failure();
  return StartCalls{std::move(events.value()), std::move(commands.value())};
}

StartCalls embedded_page_start_calls() {
  const assets::PageAsset* document = assets::find_page_asset("/index.html", assets::page_assets());
  // A missing document becomes a failed Result like a failed decompression, so one check below
  // handles both.
  auto text = document != nullptr ? assets::decompress(*document)
                                  : Result<std::string>(Error{"the page has no index.html"});
  auto declared = text ? declared_start_calls(text.value()) : Result<StartCalls>(text.failure());
  if (!declared) {
    log_line("shell", "no start calls: " + declared.error());
    return {};
  }
  return std::move(declared.value());
}

}  // namespace selvor::shell

#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace selvor::shell {

// The calls a page makes first at every start, in its order: the events it subscribes to, then
// the commands it invokes without arguments. The bridge makes them as soon as a document starts
// and hands their answers to the page when it asks (bridge.js, "Start calls").
struct StartCalls {
  std::vector<std::string> events;
  std::vector<std::string> commands;
};

// The start calls a page's document declares in its data block
// <script type="application/json" id="start-calls">{"events": [...], "commands": [...]}</script>
// (page/index.html); what is wrong with the block when it is missing or malformed.
Result<StartCalls> declared_start_calls(std::string_view document);

// The start calls of the embedded page, which reads the same block; none when the page as built
// declares none (the page then makes its calls itself, only later).
StartCalls embedded_page_start_calls();

}  // namespace selvor::shell

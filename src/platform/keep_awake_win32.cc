// Holds off sleeping with a power request: unlike the thread's execution state it belongs to no
// thread, so the object may end on another thread than the one that made it, and several
// requests at once each end on their own. The reason shows in "powercfg /requests".

#include <windows.h>

#include <string>

#include "core/launcher_log.h"
#include "platform/keep_awake.h"
#include "platform/platform.h"
#include "platform/utf16_win32.h"

namespace selvor::platform {

struct KeepAwake::Hold {
  HANDLE request;
};

KeepAwake::KeepAwake(std::string_view reason) {
  std::wstring text = to_utf16(reason);
  REASON_CONTEXT context{};
  context.Version = POWER_REQUEST_CONTEXT_VERSION;
  context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
  context.Reason.SimpleReasonString = text.data();
  const HANDLE request = PowerCreateRequest(&context);
  if (request == INVALID_HANDLE_VALUE) {
    log_line("system", "sleep not held off: " + last_os_error_text());
    return;
  }
  if (!PowerSetRequest(request, PowerRequestSystemRequired)) {
    log_line("system", "sleep not held off: " + last_os_error_text());
    CloseHandle(request);
    return;
  }
  hold_ = std::make_unique<Hold>(Hold{request});
  log_line("system", "sleep held off by a power request");
}

KeepAwake::~KeepAwake() {
  if (!hold_) return;
  PowerClearRequest(hold_->request, PowerRequestSystemRequired);
  CloseHandle(hold_->request);
  log_line("system", "sleep no longer held off");
}

}  // namespace selvor::platform

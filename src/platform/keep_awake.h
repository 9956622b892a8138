#pragma once

#include <memory>
#include <string_view>

namespace selvor::platform {

// Asks the system not to go to sleep while the object lives, for work that runs while nobody
// touches the computer (a long download, the unpacking); the request ends with the object.
// On Linux the desktop portal's inhibit interface is asked to hold off suspending, else the login
// manager takes a sleep inhibitor; on Windows a power request keeps the system running. Any
// object may end on any thread, and several may live at once. Should the system say no, or have
// no way to ask, that is logged and the work goes on all the same: sleeping is only not held off.
// The constructor may wait a few seconds for an answer from the system.
class KeepAwake {
 public:
  // `reason` is shown by the system to whoever asks why it stays awake ("Spiel wird
  // heruntergeladen").
  explicit KeepAwake(std::string_view reason);
  ~KeepAwake();
  KeepAwake(const KeepAwake&) = delete;
  KeepAwake& operator=(const KeepAwake&) = delete;

  // Whether the system took the request.
  bool held() const { return hold_ != nullptr; }

 private:
  struct Hold;  // what the system gave for the request, per platform
  std::unique_ptr<Hold> hold_;
};

}  // namespace selvor::platform

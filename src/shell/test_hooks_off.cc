// The shipped launcher: no test hook does anything.
#include "shell/test_hooks.h"

namespace selvor::shell::test_hooks {

bool take_call(std::string_view /*command*/, const CallArgs& /*args*/, AppContext& /*context*/,
               const Reply& /*reply*/) {
  return false;
}
void trace(std::string_view /*what*/) {}

}  // namespace selvor::shell::test_hooks

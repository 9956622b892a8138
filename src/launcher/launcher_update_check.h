#pragma once

#include <string_view>

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"
#include "net/version_check.h"

namespace selvor {

// The launcher's own version against the update server's signed "launcher-version.txt": an
// update only when that names a newer version, and not the one the previous run tried to install
// without getting it (the installer failed, or installed something else), so that a broken
// release cannot make the launcher reinstall itself at every start. Fails with
// "Launcher-Update-Check fehlgeschlagen: " when no response arrives, and as
// sign::fetch_version_statement fails when the statement is refused.
Result<net::UpdateInfo> check_launcher_update(const AppContext& context,
                                              const net::TransferOptions& options = {});

// Notes in the data folder that the installer of `version` is about to be started.
void remember_launcher_update_attempt(const AppContext& context, std::string_view version);

}  // namespace selvor

#pragma once

#include "core/app_context.h"
#include "core/result.h"
#include "net/transfer_options.h"
#include "net/version_check.h"

namespace selvor {

// The installed game's version (from the settings, "0.0.0" when none is recorded) against the
// update server's signed "version.txt": an update only when that names a newer version. Fails
// with "Update-Check fehlgeschlagen: " when no response arrives, and as
// sign::fetch_version_statement fails when the statement is refused.
Result<net::UpdateInfo> check_for_updates(const AppContext& context,
                                          const net::TransferOptions& options = {});

}  // namespace selvor

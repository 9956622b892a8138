/*
 * Compares the version recorded in the settings with the one in the server's signed statement and
 * answers both, so that the caller can show them.
 */
#include "install/game_update_check.h"

#include "core/version_order.h"
#include "net/update_server.h"
#include "sign/version_statement.h"
#include "state/settings_store.h"

namespace selvor {

Result<net::UpdateInfo> check_for_updates(const AppContext& context,
                                          const net::TransferOptions& options) {
  const std::string installed = load_settings(context).installed_version.value_or("0.0.0");
  auto offered =
      sign::fetch_version_statement(context.build_settings(), net::kGameVersionFile,
                                    sign::accepted_statements_file(context.app_data_dir()),
                                    "Update-Check fehlgeschlagen: ", options);
  if (!offered) return offered.failure();
  // Braced initializers run left to right, so the offered version is compared before it is moved
  // from.
  return net::UpdateInfo{is_newer_version(offered->version, installed), installed,
                         std::move(offered->version)};
}

}  // namespace selvor

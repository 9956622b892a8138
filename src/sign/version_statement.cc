/*
 * Fetches the update server's version text and decides whether it may be believed. In a build with
 * a release key, the text passes through its signature, the version bound in that signature, the
 * newest time accepted earlier for the same file name, and the age limit, in that order. The
 * accepted time is recorded only after all of these hold, so a refused statement never raises the
 * bar for later ones.
 */
#include "sign/version_statement.h"

#include <chrono>
#include <cstdio>

#include "net/update_server.h"
#include "net/version_check.h"
#include "sign/accepted_statements.h"
#include "sign/release_check.h"
#include "sign/signature_errors.h"

namespace selvor::sign {
namespace {

// The 64-bit type makes the product with the configured number of days a 64-bit one as well.
constexpr std::int64_t kSecondsPerDay = 24 * 60 * 60;

// "2026-01-31", the day a statement was signed (UTC).
std::string day_of(std::int64_t published) {
  using namespace std::chrono;
  // floor drops the time of day: second 86399 is still 1970-01-01, and 86400 is 1970-01-02.
  const year_month_day day{floor<days>(sys_seconds{seconds{published}})};
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(day.year()),
                static_cast<unsigned>(day.month()), static_cast<unsigned>(day.day()));
  return text;
}

std::int64_t now_seconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

std::filesystem::path accepted_statements_file(const std::filesystem::path& app_data_dir) {
  return app_data_dir / "accepted-versions.json";
}

Result<VersionStatement> fetch_version_statement(const BuildSettings& settings,
                                                 std::string_view file_name,
                                                 const std::filesystem::path& accepted_file,
                                                 std::string_view request_error_prefix,
                                                 const net::TransferOptions& options) {
  const std::string url = net::server_url(settings, std::string(file_name));
  const bool signed_release = !settings.release_public_key.empty();
  auto text = net::fetch_version_text(url, request_error_prefix, signed_release, options);
  if (!text) return text.failure();
  // A build without a release key trusts no download, so the text can only ever be shown.
  if (!signed_release) return VersionStatement{std::move(text->version), 0};

  auto signature = fetch_release_signature(settings, url, options);
  if (!signature) return signature.failure();
  // The signature covers the body exactly as received, so the raw bytes are verified here and not
  // the trimmed version.
  if (Status holds = signature->check.verify_whole(
          {reinterpret_cast<const std::uint8_t*>(text->bytes.data()), text->bytes.size()});
      !holds) {
    return holds.failure();
  }
  if (Status bound = signature->require_version(text->version); !bound) return bound.failure();

  const std::int64_t published = signature->binding.published;
  // An equal time passes, so the same statement can be fetched again and again; only a strictly
  // older one is refused.
  if (published < newest_accepted(accepted_file, file_name)) {
    return fail(kSignatureErrorPrefix, reason::kReplayed);
  }
  // A limit of 0 or less turns the age check off. With 30 days, an age of 2,592,000 seconds still
  // passes and one second more is refused.
  if (settings.release_max_age_days > 0 &&
      now_seconds() - published > settings.release_max_age_days * kSecondsPerDay) {
    return fail(kSignatureErrorPrefix, std::string(reason::kOutOfDate) + day_of(published));
  }
  // A record that cannot be written only weakens the next check; this statement holds.
  (void)remember_accepted(accepted_file, file_name, published);
  return VersionStatement{std::move(text->version), published};
}

}  // namespace selvor::sign

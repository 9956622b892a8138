#include "state/settings_format.h"

#include <cstdint>

#include "core/json.h"

namespace selvor {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kUnfinishedKey = "unfinished_install_path";
constexpr std::string_view kSpeedLimitKey = "download_speed_limit_mbps";
// Far above any offered choice; a larger number is no limit the launcher wrote.
constexpr std::uint64_t kMaxSpeedLimitMbps = 100'000;

std::string value_text(const std::optional<std::string>& field) {
  if (!field) return "null";
  // The library's escaping is the file's: \" \\ \b \t \n \f \r, \u00xx in lower case for the
  // other control characters, everything else as plain UTF-8.
  return Json(*field).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Walks the parser's events instead of building a document, so that the two known keys are seen
// exactly as often as they occur in the top-level object (a document keeps one of a duplicate
// pair) and unknown values of any size are skipped without being stored.
class SettingsReader final : public nlohmann::json_sax<Json> {
 public:
  const Settings& settings() const { return settings_; }

  bool null() override { return take_null(); }
  bool boolean(bool /*value*/) override { return take_other_scalar(); }
  bool number_integer(number_integer_t /*value*/) override { return take_other_scalar(); }
  bool number_unsigned(number_unsigned_t value) override {
    if (depth_ == 1 && speed_field_) {
      speed_field_ = false;
      if (value <= kMaxSpeedLimitMbps)
        settings_.download_speed_limit_mbps = static_cast<int>(value);
      return true;
    }
    return take_other_scalar();
  }
  bool number_float(number_float_t /*value*/, const string_t& /*text*/) override {
    return take_other_scalar();
  }
  bool binary(binary_t& /*value*/) override { return take_other_scalar(); }
  bool string(string_t& value) override {
    if (depth_ == 0) return false;
    if (depth_ == 1 && field_ != nullptr) *field_ = value;
    field_ = nullptr;
    speed_field_ = false;
    return true;
  }

  bool start_object(std::size_t /*elements*/) override { return open(); }
  bool start_array(std::size_t /*elements*/) override { return depth_ > 0 && open(); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& name) override {
    if (depth_ != 1) return true;
    field_ = nullptr;
    speed_field_ = false;
    if (name == "install_path") return claim(seen_install_path_, settings_.install_path);
    if (name == "installed_version") {
      return claim(seen_installed_version_, settings_.installed_version);
    }
    // The newer keys hold what the launcher can do without: a value of another kind is skipped
    // like an unknown key, so that it never costs the player the recorded installation.
    if (name == kUnfinishedKey) field_ = &settings_.unfinished_install_path;
    if (name == kSpeedLimitKey) speed_field_ = true;
    return true;
  }

  bool parse_error(std::size_t /*position*/, const std::string& /*token*/,
                   const nlohmann::detail::exception& /*error*/) override {
    return false;
  }

 private:
  bool claim(bool& seen, std::optional<std::string>& field) {
    if (seen) return false;
    seen = true;
    field_ = &field;
    return true;
  }

  bool take_null() {
    if (depth_ == 0) return false;
    if (depth_ == 1 && field_ != nullptr) field_->reset();
    field_ = nullptr;
    speed_field_ = false;
    return true;
  }

  // A known key may hold only a string or null; at the top a lone value is not a settings file.
  bool take_other_scalar() {
    if (depth_ == 1 && (speed_field_ || field_ == &settings_.unfinished_install_path)) {
      return skip_newer_key();
    }
    return depth_ > 0 && !(depth_ == 1 && field_ != nullptr);
  }

  bool open() {
    if (depth_ == 1 && (speed_field_ || field_ == &settings_.unfinished_install_path)) {
      skip_newer_key();
    }
    if (depth_ == 1 && field_ != nullptr) return false;
    ++depth_;
    return true;
  }

  bool skip_newer_key() {
    field_ = nullptr;
    speed_field_ = false;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  Settings settings_;
  std::optional<std::string>* field_ = nullptr;  // the known field the next value belongs to
  bool speed_field_ = false;                     // the next value is the speed limit
  int depth_ = 0;
  bool seen_install_path_ = false;
  bool seen_installed_version_ = false;
};

}  // namespace

std::string settings_to_text(const Settings& settings) {
  std::string text = "{\n  \"install_path\": " + value_text(settings.install_path) +
                     ",\n  \"installed_version\": " + value_text(settings.installed_version);
  // The newer keys only when they hold something, so that a launcher that never set them writes
  // the file exactly as before.
  if (settings.unfinished_install_path) {
    text += ",\n  \"" + std::string(kUnfinishedKey) +
            "\": " + value_text(settings.unfinished_install_path);
  }
  if (settings.download_speed_limit_mbps > 0) {
    text += ",\n  \"" + std::string(kSpeedLimitKey) +
            "\": " + std::to_string(settings.download_speed_limit_mbps);
  }
  return text + "\n}";
}

std::optional<Settings> settings_from_text(std::string_view text) {
  // The parser would skip a byte-order mark silently and take a NUL byte for the end of the text;
  // neither belongs in the file (inside strings a NUL is written escaped).
  if (text.starts_with(kByteOrderMark) || text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  SettingsReader reader;
  if (!Json::sax_parse(text, &reader, Json::input_format_t::json, /*strict=*/true)) {
    return std::nullopt;
  }
  return reader.settings();
}

}  // namespace selvor

/*
 * Keeps one JSON object of names and publication times on disk, read afresh on each call. Both
 * functions go through read_record, which turns whatever it cannot use into an empty object, and
 * remember_accepted writes the whole object back, so entries under other names survive.
 */
#include "sign/accepted_statements.h"

#include <string>
#include <system_error>

#include "core/json.h"
#include "platform/platform.h"

namespace selvor::sign {
namespace {

Json read_record(const std::filesystem::path& file) {
  const auto text = platform::read_file(file);
  if (!text) return Json::object();
  // With exceptions off, broken JSON yields a discarded value, which is not an object and so
  // counts as empty.
  Json record = Json::parse(text.value(), nullptr, /*allow_exceptions=*/false);
  return record.is_object() ? record : Json::object();
}

}  // namespace

std::int64_t newest_accepted(const std::filesystem::path& file, std::string_view name) {
  const Json record = read_record(file);
  const auto found = record.find(std::string(name));
  if (found == record.end() || !found->is_number_integer()) return 0;
  return found->get<std::int64_t>();
}

Status remember_accepted(const std::filesystem::path& file, std::string_view name,
                         std::int64_t published) {
  Json record = read_record(file);
  const auto found = record.find(std::string(name));
  // An equal time returns here too, which saves a write; a recorded time does not go backwards.
  if (found != record.end() && found->is_number_integer() &&
      found->get<std::int64_t>() >= published) {
    return {};
  }
  record[std::string(name)] = published;
  std::error_code ignored;
  std::filesystem::create_directories(file.parent_path(), ignored);
  return platform::write_file_atomically(file, record.dump());
}

}  // namespace selvor::sign

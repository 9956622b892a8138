/*
 * Turns version texts into comparable values and decides whether an offered version beats the
 * current one. Parsing splits at the first dash, stores the release part as numbers and keeps the
 * pre-release identifiers as text. Comparison goes through the numbers first and looks at the
 * identifiers only on a tie. It leans on what parsing refuses, such as empty identifiers and
 * leading zeros in numeric ones.
 */
#include "core/version_order.h"

#include <algorithm>
#include <charconv>

namespace selvor {
namespace {

bool is_digits(std::string_view part) {
  return !part.empty() && std::ranges::all_of(part, [](char c) { return c >= '0' && c <= '9'; });
}

bool is_identifier(std::string_view part) {
  return !part.empty() && std::ranges::all_of(part, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
  });
}

// Empty parts are kept, so "1..2" gives "1", "" and "2", and an empty text gives one empty part;
// the checks in Version::parse then refuse them. The parts are views into `text`.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string_view::npos ? end : end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

std::optional<unsigned long long> number(std::string_view digits) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for the type is an error here, so such a version is refused rather than
  // wrapped to a small one.
  if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Pre-release identifiers: numbers by value and before words, words in ASCII order.
std::strong_ordering compare_identifier(const std::string& a, const std::string& b) {
  const bool a_number = is_digits(a);
  const bool b_number = is_digits(b);
  if (a_number && b_number) {
    // Comparing lengths first puts "9" before "10" without converting, so identifiers of any
    // number of digits can be ordered.
    if (a.size() != b.size()) return a.size() <=> b.size();  // no leading zeros to worry about
    return a <=> b;
  }
  if (a_number != b_number)
    return a_number ? std::strong_ordering::less : std::strong_ordering::greater;
  return a <=> b;
}

}  // namespace

std::optional<Version> Version::parse(std::string_view text) {
  // Later dashes stay inside identifiers: "1.0-rc-1" has the single identifier "rc-1". Without a
  // dash, the release part is the whole text.
  const std::size_t dash = text.find('-');
  const std::string_view release = text.substr(0, dash);
  Version version;
  for (const std::string_view part : split(release, '.')) {
    if (!is_digits(part)) return std::nullopt;
    const auto value = number(part);
    if (!value) return std::nullopt;
    version.numbers_.push_back(*value);
  }
  // A dash with nothing after it yields an empty identifier and is refused, so an empty
  // pre_release_ in a parsed version means a release, which the comparison relies on.
  if (dash != std::string_view::npos) {
    for (const std::string_view part : split(text.substr(dash + 1), '.')) {
      if (!is_identifier(part)) return std::nullopt;
      // "01" would be equal to "1" as a number but not as a text: refuse it, as a number part.
      if (is_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
      version.pre_release_.emplace_back(part);
    }
  }
  return version;
}

std::strong_ordering Version::operator<=>(const Version& other) const {
  // Missing trailing numbers count as 0: "1.2" is "1.2.0".
  const std::size_t count = std::max(numbers_.size(), other.numbers_.size());
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned long long a = i < numbers_.size() ? numbers_[i] : 0;
    const unsigned long long b = i < other.numbers_.size() ? other.numbers_[i] : 0;
    if (a != b) return a <=> b;
  }
  if (pre_release_.empty() || other.pre_release_.empty()) {
    // A release comes after each of its pre-releases.
    return other.pre_release_.size() == 0 && pre_release_.size() == 0 ? std::strong_ordering::equal
           : pre_release_.empty() ? std::strong_ordering::greater
                                  : std::strong_ordering::less;
  }
  const std::size_t common = std::min(pre_release_.size(), other.pre_release_.size());
  for (std::size_t i = 0; i < common; ++i) {
    const auto order = compare_identifier(pre_release_[i], other.pre_release_[i]);
    if (order != 0) return order;
  }
  // When all shared identifiers are equal, the longer list is newer: "1.0-beta" comes before
  // "1.0-beta.1".
  return pre_release_.size() <=> other.pre_release_.size();
}

bool is_newer_version(std::string_view offered, std::string_view current) {
  const auto offered_version = Version::parse(offered);
  if (!offered_version) return false;
  const auto current_version = Version::parse(current);
  // "1.0-beta.10" is newer than "1.0-beta.2", while "1.2.0" is not newer than "1.2", as the two
  // are equal.
  return !current_version || *offered_version > *current_version;
}

}  // namespace selvor

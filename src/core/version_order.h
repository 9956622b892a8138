#pragma once

// The order of release versions, so that the launcher never installs an older release than the
// one it has: an update server can replay any release it ever served, all of them validly signed.

#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace selvor {

// Dot-separated numbers ("1", "0.2.10"), optionally followed by "-" and a pre-release part of
// dot-separated identifiers ("1.0.0-beta.2"). A pre-release sorts before its release; identifiers
// of digits only compare as numbers and before the others, the others in ASCII order.
class Version {
 public:
  // Nothing for a text that is not a version in this form (white space, a leading "v", a "+" part
  // and empty parts included).
  static std::optional<Version> parse(std::string_view text);

  std::strong_ordering operator<=>(const Version& other) const;
  bool operator==(const Version& other) const { return (*this <=> other) == 0; }

 private:
  std::vector<unsigned long long> numbers_;
  std::vector<std::string> pre_release_;
};

// Whether `offered` is a version strictly newer than `current`. A text that is not a version is
// never newer; an unreadable `current` (an installation from a time before versions were ordered)
// is older than any version.
bool is_newer_version(std::string_view offered, std::string_view current);

}  // namespace selvor

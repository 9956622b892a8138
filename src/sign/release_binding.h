#pragma once

// What a release signature vouches for besides the bytes: the file's name, the version it belongs
// to and when it was published, stamped into the signed trusted comment by tools/sign-file as
//
//   selvor-release name=<file name> version=<version> time=<Unix seconds, UTC>
//
// Without it a validly signed file could be served under another name (an installer as the game
// archive), with another release (an old archive beside a new version text) or long after it was
// replaced (an old version text that keeps players on an old release).

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace selvor::sign {

struct ReleaseBinding {
  std::string name;
  std::string version;
  std::int64_t published = 0;  // Unix seconds
};

// Reads the binding from a verified trusted comment. Fails with a German reason (without the
// signature prefix) when the comment carries none or a malformed one. Fields after the three are
// ignored, so that later releases can add some.
Result<ReleaseBinding> parse_release_binding(std::string_view trusted_comment);

}  // namespace selvor::sign

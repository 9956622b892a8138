#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace selvor::test {

// An error text of the form prefix + the client's or the system's own description.
inline testing::AssertionResult IsPrefixedError(const std::string& error, std::string_view prefix) {
  if (error.starts_with(prefix) && error.size() > prefix.size()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "error text \"" << error << "\" is not \"" << prefix << "\" followed by a description";
}

}  // namespace selvor::test

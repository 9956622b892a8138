/*
 * Creates a uniquely named folder and deletes it with its owner.
 */
#include "tests/support/test_context.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

namespace selvor::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "selvor-test-XXXXXX").string();
  // mkdtemp replaces the X's in `pattern` itself.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  // An exception leaving this destructor would terminate the test program.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace selvor::test

// Windows side of test::TempDir (tests/support/test_context.h).

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <string>

#include "tests/support/test_context.h"

namespace selvor::test {

TempDir::TempDir() {
  // The name holds letters outside ASCII, so every test that works in a temporary folder also
  // proves that paths go to the system as wide characters.
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::wstring name = L"selvor-test-\u00e4\u20ac-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
    if (std::filesystem::create_directory(base / name)) {
      path_ = base / name;
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace selvor::test

// The helpers of tests/state/state_test_support.h that the Windows tests use. Its child-process
// helpers fork, so they exist on Linux only.

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "tests/state/state_test_support.h"

namespace selvor::test {

void write_file(const std::filesystem::path& file, const std::string& content) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << content;
  if (!out.flush()) throw std::runtime_error("cannot write " + file.string());
}

std::string read_file(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream content;
  content << in.rdbuf();
  return content.str();
}

}  // namespace selvor::test

// Prints get_default_install_path(). The documents folder is looked up once per process, so each
// environment the tests try needs a process of its own.

#include <cstdio>
#include <string>

#include "state/install_queries.h"

int main() {
  const std::string path = selvor::get_default_install_path();
  std::fwrite(path.data(), 1, path.size(), stdout);
  return 0;
}

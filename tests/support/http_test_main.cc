// The main of the test programs that make HTTP requests: the client is set up first, as the
// launcher's own main does, before any test starts a thread.

#include <gtest/gtest.h>

#include "net/http_get.h"

int main(int argc, char** argv) {
  selvor::net::init_http_client();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}

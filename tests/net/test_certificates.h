#pragma once

#include <string>

#include "tests/support/test_context.h"

namespace selvor::test {

// A throw-away certificate authority and a server certificate it signed for 127.0.0.1, made
// with the openssl tool in a temporary folder. Nothing outside the tests ever trusts it.
class TestCertificates {
 public:
  TestCertificates();
  std::string ca_file() const { return (folder_.path() / "ca.pem").string(); }
  std::string server_certificate_file() const { return (folder_.path() / "server.pem").string(); }
  std::string server_key_file() const { return (folder_.path() / "server.key").string(); }

 private:
  TempDir folder_;
};

}  // namespace selvor::test

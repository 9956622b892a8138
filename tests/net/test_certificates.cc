/*
 * Makes a certificate authority and a server certificate by running the openssl tool through the
 * shell, inside a temporary folder. The constructor writes the extension file that the signing
 * step reads, then runs all steps as one chained command and throws when that command fails.
 */
#include "tests/net/test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace selvor::test {

TestCertificates::TestCertificates() {
  const std::string dir = folder_.path().string();
  // The unnamed stream is destroyed at the end of this statement, so server.ext is written and
  // closed before openssl reads it.
  std::ofstream(folder_.path() / "server.ext")
      << "basicConstraints=CA:FALSE\nsubjectAltName=IP:127.0.0.1\n";
  const std::string key = " -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  const std::string commands =
      "(cd '" + dir + "' && openssl req -x509" + key +
      " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Selvor Test CA'"
      " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign"
      " && openssl req" +
      key +
      " -keyout server.key -out server.csr -subj '/CN=127.0.0.1'"
      " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial"
      " -days 2 -extfile server.ext -out server.pem) >/dev/null 2>&1";
  if (std::system(commands.c_str()) != 0) {  // NOLINT(concurrency-mt-unsafe)
    throw std::runtime_error("openssl could not make the test certificates");
  }
}

}  // namespace selvor::test

#pragma once

#include <filesystem>

namespace selvor::net {

// How a request trusts its server. The launcher always leaves this at its default, the system's
// trust store; only tests name a certificate authority of their own here.
struct TransferOptions {
  std::filesystem::path ca_file;  // PEM file of the authorities to trust; empty: the system store
};

}  // namespace selvor::net

/*
 * Opens the installer, feeds its bytes through the open handle to the signature check and starts
 * it through that same handle. An installer that fails the check is removed after the handle is
 * gone.
 */
#include "launcher/installer_start.h"

#include <cstdint>
#include <span>
#include <system_error>
#include <vector>

#include "core/failure_texts.h"
#include "platform/held_program.h"
#include "platform/platform.h"

namespace selvor {
namespace {

// Hands every byte of `file` to `signature`, in order.
Status feed(const platform::File& file, sign::SignatureCheck& signature) {
  std::vector<std::uint8_t> buffer(std::size_t{256} << 10);
  // Only a read of zero bytes ends the loop, so short reads do no harm: 600 KiB may come as 256,
  // 256 and 88, then 0.
  for (std::uint64_t offset = 0;;) {
    auto count = file.read_at(offset, buffer);
    if (!count) return count.failure();
    if (*count == 0) return {};
    signature.consume(std::span(buffer).first(*count));
    offset += *count;
  }
}

// Checks the held installer and starts it; answers the signature's failure without starting it.
Status check_and_start(platform::HeldProgram& held, const std::filesystem::path& installer,
                       sign::SignatureCheck& signature, bool& untrusted) {
  // The caller may have fed this check already, as the download does; the bytes must be counted
  // from the start again.
  signature.restart();
  if (Status read = feed(held.file(), signature); !read)
    return fail(kStartInstallerFailed, read.error());
  if (Status trusted = signature.verify(installer); !trusted) {
    // Set for a refused signature alone: a failed open, read or start leaves the installer in
    // place.
    untrusted = true;
    return trusted;
  }
  if (Status started = held.start_detached({"/S"}); !started) {
    return fail(kStartInstallerFailed, started.error());
  }
  return {};
}

}  // namespace

Status start_checked_installer(const std::filesystem::path& installer,
                               sign::SignatureCheck& signature) {
  bool untrusted = false;
  Status done = [&]() -> Status {
    auto held = platform::HeldProgram::open(installer);
    if (!held) return fail(kStartInstallerFailed, held.error());
    return check_and_start(*held, installer, signature, untrusted);
  }();
  if (untrusted) {
    std::error_code ignored;  // no longer held, so it can go
    std::filesystem::remove(installer, ignored);
  }
  return done;
}

}  // namespace selvor

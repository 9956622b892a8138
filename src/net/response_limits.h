#pragma once

// How much the update server may send for each of its files. A server that sends more, whether
// it says so in its Content-Length or just keeps sending, is refused: no response may fill the
// memory or the disk because the server does not stop.

#include <cstdint>
#include <string>

namespace selvor::net {

inline constexpr std::uint64_t kKiB = 1024;
inline constexpr std::uint64_t kMiB = 1024 * kKiB;

// A version text is a few bytes; an error page the server sends in its place is read as one too.
inline constexpr std::uint64_t kMaxVersionTextBytes = 4 * kKiB;
// A minisign signature file is a few hundred bytes.
inline constexpr std::uint64_t kMaxSignatureBytes = 8 * kKiB;
// The list of the archive's files takes about 160 bytes a file: some fifty thousand files.
inline constexpr std::uint64_t kMaxFileListBytes = 8 * kMiB;
// The launcher's installer; today's is a few megabytes.
inline constexpr std::uint64_t kMaxInstallerBytes = 512 * kMiB;

// A download whose length the server does not announce cannot have its room checked up front.
// Before each stretch of this many bytes it asks for the stretch and a margin that must stay free
// afterwards, so that it stops before the disk is full rather than when it is.
inline constexpr std::uint64_t kUnannouncedStretchBytes = 4 * kMiB;
inline constexpr std::uint64_t kFreeSpaceMarginBytes = 64 * kMiB;

// Why a response over its ceiling fails, after the prefix of its request's body:
// "Antwort größer als erlaubt (4096 Bytes)".
inline std::string over_ceiling_reason(std::uint64_t ceiling) {
  return "Antwort größer als erlaubt (" + std::to_string(ceiling) + " Bytes)";
}

}  // namespace selvor::net

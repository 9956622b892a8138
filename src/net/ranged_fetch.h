#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "net/transfer_options.h"

namespace selvor::net {

// A part of a file on the server: `length` bytes from `offset`.
struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;

  std::uint64_t end() const { return offset + length; }
};

// Takes the bytes of a range in order, as they arrive; an Error stops the transfer with it.
using RangeSink = std::function<Status(std::string_view bytes)>;

// Fetches `range` of the file at `url` with a Range request and hands its bytes to `sink`. The
// whole file must be `file_length` bytes long: the server's Content-Range says so, or the range is
// of another file. A transfer that breaks off after bringing bytes is asked again for the rest, up
// to `retries` times, after pauses of 1, 2, 4, ... times TransferOptions::retry_pause; a request
// that brings nothing for the stall time-out breaks off. Fails with the download's texts
// ("Download fehlgeschlagen: ", "Server-Fehler: ", "Download-Fehler: ") or, when the server sends
// anything but that range (a server that ignores Range sends the whole file with 200), with
// kRangeRefused and what it sent.
Status fetch_range(const std::string& url, ByteRange range, std::uint64_t file_length,
                   const RangeSink& sink, const TransferOptions& options, int retries = 0);

inline constexpr std::string_view kRangeRefused = "Server liefert keine Teilbereiche: ";

}  // namespace selvor::net

/*
 * Runs the Deflate64 decoder on fixture files, on streams zlib makes during the test, and on
 * hand-written broken bytes. The tests decode through inflate64(), which cuts the input into
 * pieces and drains the decoder through a buffer of a chosen size. Good streams must give back the
 * expected bytes; truncated and corrupt ones must return an error.
 */
#include "zip/inflate64.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "tests/zip/test_sources.h"

namespace selvor::zip {
namespace {

using test::decode_all;
using test::kFixtures;
using test::PieceSource;
using test::read_bytes;

Result<std::vector<std::uint8_t>> inflate64(const std::vector<std::uint8_t>& stream,
                                            std::size_t piece_size, std::size_t buffer_size) {
  // The source holds a span over stream, not a copy, so stream has to outlive the decoding.
  PieceSource source(stream, piece_size);
  auto decoder = make_inflate64_decoder(source);
  return decode_all(*decoder, buffer_size);
}

// Stream, piece size and buffer size: whole, byte by byte, odd sizes.
TEST(Inflate64, DecodesAtEveryInputAndOutputBoundary) {
  const std::vector<std::pair<std::string, std::string>> streams{
      {"7z.deflate64", "payload.bin"},  // written by 7-Zip: dynamic blocks, distances past 32 KiB
      {"long-codes.deflate64",
       "long-codes.bin"},  // length code 285 with 16 extra bits, distance codes 30/31
  };
  const std::vector<std::pair<std::size_t, std::size_t>> sizes{
      {1 << 20, 1 << 20}, {1, 4096}, {7, 777}, {65536, 1}};
  for (const auto& [stream_name, expected_name] : streams) {
    // A fixture that can't be opened reads as empty, so it shows up below as a failed decode or a
    // mismatch.
    const auto stream = read_bytes(kFixtures / stream_name);
    const auto expected = read_bytes(kFixtures / expected_name);
    for (const auto& [piece, buffer] : sizes) {
      if (buffer == 1 && stream_name != "long-codes.deflate64")
        continue;  // slow, and once is enough
      auto decoded = inflate64(stream, piece, buffer);
      ASSERT_TRUE(decoded.ok()) << stream_name << " " << piece << "/" << buffer << ": "
                                << decoded.error();
      EXPECT_TRUE(*decoded == expected) << stream_name << " " << piece << "/" << buffer;
    }
  }
}

std::vector<std::uint8_t> zlib_raw_deflate(const std::string& text) {
  z_stream stream{};
  // Negative window bits select raw Deflate: a 32 KiB window with no zlib header or checksum
  // around it.
  EXPECT_EQ(deflateInit2(&stream, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
  // With deflateBound() bytes of room, a single Z_FINISH call can complete the stream.
  std::vector<std::uint8_t> out(deflateBound(&stream, text.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  stream.avail_in = static_cast<uInt>(text.size());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  return out;
}

// Plain Deflate without length-258 matches is also Deflate64: dynamic blocks as zlib writes them.
std::string short_text() {
  std::string text;
  // The 300 numbers all differ (0, 919, 838, ...), so no repeat can span a whole one and matches
  // stay near 30 bytes, far below 258, where the two formats part.
  for (int i = 0; i < 300; ++i)
    text += "entry " + std::to_string(i * 7919 % 1000) + " of the launcher test; ";
  return text;
}

TEST(Inflate64, ReadsDeflateThatAvoidsTheLongestLength) {
  const std::string text = short_text();
  auto decoded = inflate64(zlib_raw_deflate(text), 3, 100);
  ASSERT_TRUE(decoded.ok()) << decoded.error();
  EXPECT_EQ(std::string(decoded->begin(), decoded->end()), text);
}

TEST(Inflate64, EveryTruncationFails) {
  const auto stream = zlib_raw_deflate(short_text());
  // Stops one byte short of the full stream. Even that cut must fail, since the last byte holds
  // the end of the final block.
  for (std::size_t length = 0; length < stream.size(); ++length) {
    const std::vector<std::uint8_t> cut(stream.begin(),
                                        stream.begin() + static_cast<std::ptrdiff_t>(length));
    EXPECT_FALSE(inflate64(cut, 5, 4096).ok()) << "cut at " << length;
  }
}

TEST(Inflate64, CorruptStreamsFailWithAReason) {
  // Bits are read from the lowest up: 0x07 is a final block of type 3, and 0xfd a final dynamic
  // block whose count field 31 means 257 + 31 = 288 codes. In the 0x4b case a literal 'a' comes
  // before symbol 286.
  const std::vector<std::pair<std::vector<std::uint8_t>, std::string>> cases{
      {{0x07}, "unknown block type"},
      {{0x01, 0x05, 0x00, 0x00, 0x00}, "complement"},
      {{0x03, 0x02, 0x00}, "before the start"},           // a match before any output
      {{0xfd, 0x00, 0x00}, "too many length codes"},      // 288 literal/length codes declared
      {{0x4b, 0x1c, 0x03, 0x00}, "invalid length code"},  // symbol 286
      {{}, "ends early"},
  };
  for (const auto& [stream, reason] : cases) {
    auto decoded = inflate64(stream, 1, 64);
    ASSERT_FALSE(decoded.ok());
    EXPECT_NE(decoded.error().find(reason), std::string::npos) << decoded.error();
  }
}

}  // namespace
}  // namespace selvor::zip

/*
 * Checks the decoders on their own, below the extraction of whole archives. A helper cuts the
 * packed bytes of an archive's first entry out of the file, and the tests feed them through a
 * source that hands them on in pieces of a chosen size. The decoded result is compared with the
 * one payload file that every method's archive was made from. The running CRC-32 is checked
 * against zlib's, and an unknown method against its error text.
 */
#include "zip/decoder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "tests/zip/test_sources.h"
#include "zip/archive_file.h"
#include "zip/byte_order.h"
#include "zip/crc32.h"
#include "zip/zip_archive.h"

namespace selvor::zip {
namespace {

using test::decode_all;
using test::kFixtures;
using test::PieceSource;
using test::read_bytes;

// The first entry of a fixture archive and its compressed bytes, found through its local header.
struct PackedEntry {
  // A copy, so it outlives the archive it was read from.
  ZipEntry entry;
  std::vector<std::uint8_t> packed;
};

PackedEntry first_entry(const std::string& archive_name) {
  auto file = ArchiveFile::open(kFixtures / archive_name);
  EXPECT_TRUE(file.ok()) << file.error();
  auto archive = ZipArchive::open(*file);
  EXPECT_TRUE(archive.ok()) << archive.error();
  const ZipEntry& entry = archive->entry(0);
  std::array<std::uint8_t, 30> header{};
  EXPECT_TRUE(file->read_at(entry.local_header_offset, header).ok());
  // The name and the extra field follow the 30 fixed bytes, with their lengths at 26 and 28. The
  // local extra field may differ in length from the directory's, so the data can only be found
  // from here. A header at 0 with an 11-byte name and no extra field puts the data at 41.
  const std::uint64_t data = entry.local_header_offset + 30 + le16(header, 26) + le16(header, 28);
  std::vector<std::uint8_t> packed(entry.compressed_size);
  EXPECT_TRUE(file->read_at(data, packed).ok());
  return {entry, std::move(packed)};
}

const std::vector<std::string> kMethodArchives{
    "method-stored.zip",
    "method-deflate.zip",
    "method-deflate64.zip",
    "method-bzip2.zip",
    "method-lzma.zip",
    "method-lzma-python.zip",
    "method-lzma-no-end-marker.zip",
    "method-zstd.zip",
    "method-xz.zip",
};

TEST(Decoder, EveryMethodDecodesWithInputInTinyPieces) {
  const auto payload = read_bytes(kFixtures / "payload.bin");
  for (const auto& name : kMethodArchives) {
    const auto [entry, packed] = first_entry(name);
    // With three bytes at a time, headers and codes are split between reads, so a decoder has to
    // keep its state from one read to the next.
    PieceSource source(packed, 3);
    auto decoder = make_decoder(entry, source);
    ASSERT_TRUE(decoder.ok()) << name << ": " << decoder.error();
    auto decoded = decode_all(**decoder, 1000);
    ASSERT_TRUE(decoded.ok()) << name << ": " << decoded.error();
    EXPECT_TRUE(*decoded == payload) << name;
  }
}

TEST(Decoder, CompressedDataCutShortFails) {
  for (const auto& name : kMethodArchives) {
    if (name == "method-stored.zip") continue;  // stored data ends where the input ends: sizes tell
    const auto [entry, packed] = first_entry(name);
    // Only a view: packed must stay alive as long as the source reads from it.
    const std::span<const std::uint8_t> half = std::span(packed).first(packed.size() / 2);
    PieceSource source(half, 4096);
    auto decoder = make_decoder(entry, source);
    ASSERT_TRUE(decoder.ok()) << name;
    auto decoded = decode_all(**decoder, 65536);
    ASSERT_FALSE(decoded.ok()) << name;
    EXPECT_NE(decoded.error().find("ends early"), std::string::npos)
        << name << ": " << decoded.error();
  }
}

TEST(Crc32, PiecesOfAnySizeContinueToZlibsValueForTheWhole) {
  const auto payload = read_bytes(kFixtures / "payload.bin");
  const auto whole = static_cast<std::uint32_t>(crc32_z(0, payload.data(), payload.size()));
  for (const std::size_t piece :
       {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{65537}, payload.size()}) {
    // An empty piece must leave a start value from which the first real piece continues correctly.
    std::uint32_t crc = crc32(0, {});
    for (std::size_t at = 0; at < payload.size(); at += piece) {
      // The last piece is cut to what is left, since a subspan must not reach past the end.
      crc = crc32(crc, std::span(payload).subspan(at, std::min(piece, payload.size() - at)));
    }
    EXPECT_EQ(crc, whole) << "pieces of " << piece;
  }
}

TEST(Decoder, UnknownMethodIsNamedByNumber) {
  ZipEntry entry;
  entry.method = 98;
  // The source is empty: the refusal has to come from make_decoder, before any data is read.
  PieceSource source({}, 1);
  auto decoder = make_decoder(entry, source);
  ASSERT_FALSE(decoder.ok());
  EXPECT_EQ(decoder.error(), "unsupported compression method 98");
}

}  // namespace
}  // namespace selvor::zip

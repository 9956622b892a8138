#include "zip/inflate64.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>

namespace selvor::zip {
namespace {

constexpr std::size_t kWindowSize = 65536;
constexpr std::size_t kMaxMatchLength = 3 + 65535;
// One window of history plus room for fresh output. A symbol is decoded only while the longest
// match still fits behind the output, so a match never has to be split between two reads.
constexpr std::size_t kBufferSize = 3 * kWindowSize;
constexpr std::size_t kDecodeLimit = kBufferSize - kMaxMatchLength;

constexpr unsigned kMaxCodeLength = 15;
constexpr std::size_t kLiteralLengthSymbols = 288;
constexpr std::size_t kMaxLiteralLengthCodes = 286;
constexpr std::size_t kDistanceSymbols = 32;
constexpr std::size_t kCodeLengthSymbols = 19;
constexpr unsigned kEndOfBlock = 256;

// Index: length symbol - 257. The last one is where Deflate64 differs: 3 plus 16 extra bits.
constexpr std::array<std::uint16_t, 29> kLengthBase{3,  4,  5,  6,   7,   8,   9,   10,  11, 13,
                                                    15, 17, 19, 23,  27,  31,  35,  43,  51, 59,
                                                    67, 83, 99, 115, 131, 163, 195, 227, 3};
constexpr std::array<std::uint8_t, 29> kLengthExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16};
// Distance codes 30 and 31 exist only in Deflate64.
constexpr std::array<std::uint32_t, kDistanceSymbols> kDistanceBase{
    1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
    49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
    2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::array<std::uint8_t, kDistanceSymbols> kDistanceExtraBits{
    0, 0, 0, 0, 1, 1, 2,  2,  3,  3,  4,  4,  5,  5,  6,  6,
    7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};
constexpr std::array<std::uint8_t, kCodeLengthSymbols> kCodeLengthOrder{
    16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Corrupt or truncated data, thrown deep inside the decoding and turned into an error by read().
struct DecodeError {
  std::string text;
};

[[noreturn]] void corrupt(const char* what) {
  throw DecodeError{std::string("invalid Deflate64 data: ") + what};
}

// A canonical Huffman code as lookup tables. The next kRootBits input bits index the root table;
// a code longer than that continues in a sub-table indexed by the following bits. An entry holds
// the symbol and the code's length; a zero entry is a bit pattern the code leaves unused.
template <std::size_t kSymbols>
class HuffmanTable {
 public:
  // False when the lengths over-subscribe the code space. An incomplete code is accepted; its
  // unused patterns fail when the data uses them.
  bool build(std::span<const std::uint8_t> lengths) {
    std::array<unsigned, kMaxCodeLength + 1> count{};
    for (const std::uint8_t length : lengths) ++count[length];
    count[0] = 0;
    int left = 1;
    unsigned longest = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      left = left * 2 - static_cast<int>(count[length]);
      if (left < 0) return false;
      if (count[length] != 0) longest = length;
    }
    std::array<unsigned, kMaxCodeLength + 1> next_code{};
    unsigned code = 0;
    for (unsigned length = 1; length <= kMaxCodeLength; ++length) {
      code = (code + count[length - 1]) << 1;
      next_code[length] = code;
    }

    std::fill_n(entries_.begin(), kRootSize, 0);
    const unsigned sub_bits = longest > kRootBits ? longest - kRootBits : 0;
    std::size_t next_sub_table = kRootSize;
    for (std::size_t symbol = 0; symbol < lengths.size(); ++symbol) {
      const unsigned length = lengths[symbol];
      if (length == 0) continue;
      // Deflate sends a code's bits starting with its most significant one, and the bit reader
      // takes the stream's bits from the least significant end: index by the reversed code.
      const unsigned reversed = reverse(next_code[length]++, length);
      const std::uint32_t entry = static_cast<std::uint32_t>(symbol) | (length << 16);
      if (length <= kRootBits) {
        for (std::size_t i = reversed; i < kRootSize; i += std::size_t{1} << length)
          entries_[i] = entry;
        continue;
      }
      std::uint32_t& root = entries_[reversed & (kRootSize - 1)];
      if (root == 0) {
        root = static_cast<std::uint32_t>(next_sub_table) | (sub_bits << 16) | kSubTableFlag;
        std::fill_n(entries_.begin() + static_cast<std::ptrdiff_t>(next_sub_table),
                    std::size_t{1} << sub_bits, 0);
        next_sub_table += std::size_t{1} << sub_bits;
      }
      const std::size_t base = root & 0xFFFF;
      for (std::size_t i = reversed >> kRootBits; i < (std::size_t{1} << sub_bits);
           i += std::size_t{1} << (length - kRootBits)) {
        entries_[base + i] = entry;
      }
    }
    return true;
  }

  // The entry for the code at the bottom of `bits`; 0 when no code matches.
  std::uint32_t lookup(std::uint64_t bits) const {
    std::uint32_t entry = entries_[bits & (kRootSize - 1)];
    if ((entry & kSubTableFlag) != 0) {
      const unsigned sub_bits = (entry >> 16) & 0xFF;
      entry = entries_[(entry & 0xFFFF) + ((bits >> kRootBits) & ((1u << sub_bits) - 1))];
    }
    return entry;
  }

 private:
  static constexpr unsigned kRootBits = 10;
  static constexpr std::size_t kRootSize = std::size_t{1} << kRootBits;
  static constexpr std::uint32_t kSubTableFlag = 1u << 24;

  static unsigned reverse(unsigned code, unsigned length) {
    unsigned reversed = 0;
    for (unsigned i = 0; i < length; ++i) {
      reversed = (reversed << 1) | (code & 1);
      code >>= 1;
    }
    return reversed;
  }

  // At most one sub-table per symbol, each of at most 2^(15 - kRootBits) entries.
  std::array<std::uint32_t, kRootSize + kSymbols*(std::size_t{1} << (kMaxCodeLength - kRootBits))>
      entries_{};
};

class Inflate64Decoder final : public Decoder {
 public:
  explicit Inflate64Decoder(ByteSource& source)
      : source_(source), window_(std::make_unique_for_overwrite<std::uint8_t[]>(kBufferSize)) {}

  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (failure_) return Error{*failure_};
    try {
      std::size_t produced = 0;
      while (produced < out.size()) {
        if (delivered_ < pos_) {
          const std::size_t count = std::min(pos_ - delivered_, out.size() - produced);
          std::memcpy(out.data() + produced, window_.get() + delivered_, count);
          delivered_ += count;
          produced += count;
          continue;
        }
        if (state_ == State::done) break;
        if (pos_ > kDecodeLimit) slide();
        decode();
      }
      return produced;
    } catch (const DecodeError& error) {
      failure_ = error.text;
      return Error{error.text};
    }
  }

 private:
  enum class State { block_header, stored, huffman, done };

  // Keeps the last window of output as history and makes room behind it.
  void slide() {
    std::memmove(window_.get(), window_.get() + pos_ - kWindowSize, kWindowSize);
    pos_ = kWindowSize;
    delivered_ = kWindowSize;
  }

  // Decodes some output or moves to the next block.
  void decode() {
    switch (state_) {
      case State::block_header:
        read_block_header();
        break;
      case State::stored:
        copy_stored();
        break;
      case State::huffman:
        decode_huffman();
        break;
      case State::done:
        break;
    }
  }

  void end_block() { state_ = final_block_ ? State::done : State::block_header; }

  void read_block_header() {
    final_block_ = take(1) == 1;
    switch (take(2)) {
      case 0: {
        drop(bit_count_ % 8);  // stored data starts at a byte boundary
        const std::uint32_t length = take(16);
        if (length != (~take(16) & 0xFFFF))
          corrupt("stored block length does not match its complement");
        stored_left_ = length;
        state_ = State::stored;
        break;
      }
      case 1:
        use_fixed_tables();
        state_ = State::huffman;
        break;
      case 2:
        read_dynamic_tables();
        state_ = State::huffman;
        break;
      default:
        corrupt("unknown block type");
    }
  }

  void use_fixed_tables() {
    if (fixed_tables_loaded_) return;
    std::array<std::uint8_t, kLiteralLengthSymbols> literal_lengths{};
    std::fill_n(literal_lengths.begin(), 144, 8);
    std::fill(literal_lengths.begin() + 144, literal_lengths.begin() + 256, 9);
    std::fill(literal_lengths.begin() + 256, literal_lengths.begin() + 280, 7);
    std::fill(literal_lengths.begin() + 280, literal_lengths.end(), 8);
    std::array<std::uint8_t, kDistanceSymbols> distance_lengths{};
    distance_lengths.fill(5);
    literal_length_table_.build(literal_lengths);
    distance_table_.build(distance_lengths);
    fixed_tables_loaded_ = true;
  }

  void read_dynamic_tables() {
    fixed_tables_loaded_ = false;
    const std::size_t literal_count = take(5) + 257;
    const std::size_t distance_count = take(5) + 1;
    const std::size_t code_length_count = take(4) + 4;
    if (literal_count > kMaxLiteralLengthCodes) corrupt("too many length codes");

    std::array<std::uint8_t, kCodeLengthSymbols> code_length_lengths{};
    for (std::size_t i = 0; i < code_length_count; ++i) {
      code_length_lengths[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(take(3));
    }
    if (!code_length_table_.build(code_length_lengths)) corrupt("invalid code length code");

    // Literal/length and distance lengths form one sequence; a repeat may cross from one to the
    // other.
    std::array<std::uint8_t, kMaxLiteralLengthCodes + kDistanceSymbols> lengths{};
    const std::size_t total = literal_count + distance_count;
    std::size_t filled = 0;
    while (filled < total) {
      const unsigned symbol = decode_symbol(code_length_table_);
      if (symbol < 16) {
        lengths[filled++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      std::uint8_t value = 0;
      std::size_t repeat = 0;
      if (symbol == 16) {
        if (filled == 0) corrupt("repeat without a previous length");
        value = lengths[filled - 1];
        repeat = 3 + take(2);
      } else if (symbol == 17) {
        repeat = 3 + take(3);
      } else {
        repeat = 11 + take(7);
      }
      if (repeat > total - filled) corrupt("code lengths overflow");
      std::fill_n(lengths.begin() + static_cast<std::ptrdiff_t>(filled), repeat, value);
      filled += repeat;
    }
    if (lengths[kEndOfBlock] == 0) corrupt("no end-of-block code");
    const std::span<const std::uint8_t> all(lengths.data(), total);
    if (!literal_length_table_.build(all.first(literal_count)))
      corrupt("invalid literal/length code");
    if (!distance_table_.build(all.subspan(literal_count))) corrupt("invalid distance code");
  }

  void copy_stored() {
    while (stored_left_ > 0 && pos_ < kBufferSize) {
      if (bit_count_ >= 8) {  // whole bytes the bit reader has taken in already
        window_[pos_++] = static_cast<std::uint8_t>(take(8));
        --stored_left_;
        continue;
      }
      if (input_.empty()) {
        if (input_ended_) throw DecodeError{"the compressed data ends early"};
        pull();
        continue;
      }
      bits_ = 0;  // bytes read ahead into the bit buffer are copied from the input instead
      const std::size_t count = std::min({stored_left_, kBufferSize - pos_, input_.size()});
      std::memcpy(window_.get() + pos_, input_.data(), count);
      input_ = input_.subspan(count);
      pos_ += count;
      stored_left_ -= count;
    }
    if (stored_left_ == 0) end_block();
  }

  void decode_huffman() {
    while (pos_ <= kDecodeLimit) {
      const unsigned symbol = decode_symbol(literal_length_table_);
      if (symbol < 256) {
        window_[pos_++] = static_cast<std::uint8_t>(symbol);
        continue;
      }
      if (symbol == kEndOfBlock) {
        end_block();
        return;
      }
      const std::size_t length_index = symbol - 257;
      if (length_index >= kLengthBase.size()) corrupt("invalid length code");
      const std::size_t length = kLengthBase[length_index] + take(kLengthExtraBits[length_index]);
      const unsigned distance_symbol = decode_symbol(distance_table_);
      const std::size_t distance =
          kDistanceBase[distance_symbol] + take(kDistanceExtraBits[distance_symbol]);
      if (distance > pos_) corrupt("a match reaches back before the start of the data");
      copy_match(distance, length);
    }
  }

  void copy_match(std::size_t distance, std::size_t length) {
    std::uint8_t* to = window_.get() + pos_;
    const std::uint8_t* from = to - distance;
    if (distance >= length) {
      std::memcpy(to, from, length);
    } else if (distance == 1) {
      std::memset(to, *from, length);
    } else {
      for (std::size_t i = 0; i < length; ++i) to[i] = from[i];  // overlapping: repeats the pattern
    }
    pos_ += length;
  }

  // --- Bits, least significant first, as Deflate packs them.

  void pull() {
    auto piece = source_.next();
    if (!piece) throw DecodeError{piece.error()};
    input_ = *piece;
    input_ended_ = input_.empty();
  }

  // Tops the bit buffer up to at least 56 bits. Past the end of the input it adds zero bits and
  // counts them: consuming one of them means the data ended early.
  void refill() {
    while (bit_count_ < 56) {
      if (input_.size() >= 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, input_.data(), sizeof word);
        if constexpr (std::endian::native == std::endian::big) word = byteswap(word);
        // Bits beyond the counted bytes are the true next bits; the next refill puts them again.
        bits_ |= word << bit_count_;
        const unsigned bytes = (63 - bit_count_) / 8;
        input_ = input_.subspan(bytes);
        bit_count_ += bytes * 8;
        continue;
      }
      if (!input_.empty()) {
        bits_ |= std::uint64_t{input_[0]} << bit_count_;
        input_ = input_.subspan(1);
        bit_count_ += 8;
        continue;
      }
      if (!input_ended_) {
        pull();
        continue;
      }
      bit_count_ += 8;
      padding_bits_ += 8;
    }
  }

  static std::uint64_t byteswap(std::uint64_t value) {
    std::uint64_t swapped = 0;
    for (int i = 0; i < 8; ++i) swapped = (swapped << 8) | ((value >> (8 * i)) & 0xFF);
    return swapped;
  }

  void drop(unsigned count) {
    bits_ >>= count;
    bit_count_ -= count;
    if (bit_count_ < padding_bits_) throw DecodeError{"the compressed data ends early"};
  }

  std::uint32_t take(unsigned count) {
    if (bit_count_ < count) refill();
    const auto value = static_cast<std::uint32_t>(bits_ & ((std::uint64_t{1} << count) - 1));
    drop(count);
    return value;
  }

  template <std::size_t kSymbols>
  unsigned decode_symbol(const HuffmanTable<kSymbols>& table) {
    if (bit_count_ < kMaxCodeLength) refill();
    const std::uint32_t entry = table.lookup(bits_);
    if (entry == 0) corrupt("invalid Huffman code");
    drop((entry >> 16) & 0xFF);
    return entry & 0xFFFF;
  }

  ByteSource& source_;
  std::span<const std::uint8_t> input_;
  bool input_ended_ = false;
  std::uint64_t bits_ = 0;
  unsigned bit_count_ = 0;
  unsigned padding_bits_ = 0;

  State state_ = State::block_header;
  bool final_block_ = false;
  std::size_t stored_left_ = 0;
  bool fixed_tables_loaded_ = false;
  HuffmanTable<kLiteralLengthSymbols> literal_length_table_;
  HuffmanTable<kDistanceSymbols> distance_table_;
  HuffmanTable<kCodeLengthSymbols> code_length_table_;

  std::unique_ptr<std::uint8_t[]> window_;
  std::size_t pos_ = 0;        // end of the output decoded so far
  std::size_t delivered_ = 0;  // end of the output handed to the caller
  std::optional<std::string> failure_;
};

}  // namespace

std::unique_ptr<Decoder> make_inflate64_decoder(ByteSource& source) {
  return std::make_unique<Inflate64Decoder>(source);
}

}  // namespace selvor::zip

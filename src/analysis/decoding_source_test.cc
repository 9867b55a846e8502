#include "analysis/decoding_source.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/read_ahead_source.h"
#include "compress.h"

#ifdef QUARN_WITH_XZ
#include <lzma.h>
#endif
#include "test_support.h"

namespace {

using quarn_test::StringSource;

struct DecoderKind {
  const char* name;
  CompressedFormat format;
  TestFormat test_format;
  std::unique_ptr<Decoder> (*make)();
};

std::vector<DecoderKind> built_decoders() {
  std::vector<DecoderKind> kinds;
#ifdef QUARN_WITH_ZLIB
  kinds.push_back({"Zlib", CompressedFormat::kGzip, TestFormat::kGzip, make_zlib_decoder});
#endif
#ifdef QUARN_WITH_ISAL
  kinds.push_back({"Isal", CompressedFormat::kGzip, TestFormat::kGzip, make_isal_decoder});
#endif
#ifdef QUARN_WITH_ZSTD
  kinds.push_back({"Zstd", CompressedFormat::kZstd, TestFormat::kZstd, make_zstd_decoder});
#endif
#ifdef QUARN_WITH_XZ
  kinds.push_back({"Xz", CompressedFormat::kXz, TestFormat::kXz, make_xz_decoder});
#endif
#ifdef QUARN_WITH_BZIP2
  kinds.push_back({"Bzip2", CompressedFormat::kBzip2, TestFormat::kBzip2, make_bzip2_decoder});
#endif
  return kinds;
}

struct Decoded {
  bool ok;
  std::string bytes;
  Damage damage;
  const char* failure;
};

// Reads |source| to its end in reads of |read_size| bytes.
Decoded read_all(BlockSource& source, std::size_t read_size) {
  Decoded result{true, "", Damage::kNone, nullptr};
  std::string buffer(read_size, '\0');
  for (;;) {
    const std::int64_t got = source.read(&buffer[0], buffer.size());
    if (got == 0) return result;
    if (got < 0) {
      result.ok = false;
      result.failure = source.failure();
      return result;
    }
    result.bytes.append(buffer, 0, static_cast<std::size_t>(got));
  }
}

// Some megabytes of log lines, none alike for long, so that they make
// several blocks of every format.
std::string sample_log(std::size_t lines) {
  std::string log;
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < lines; ++i) {
    state = state * 1103515245u + 12345u;
    log += "000000 " + std::to_string(state % 100000) + " new messages in AREA" +
           std::to_string((state >> 8) % 977) + " at " + std::to_string(i) + "\n";
  }
  return log;
}

class DecodingSourceTest : public testing::TestWithParam<DecoderKind> {
 protected:
  void SetUp() override {
    if (!test_format_available(GetParam().test_format)) {
      GTEST_SKIP() << "this build cannot compress " << test_format_name(GetParam().test_format);
    }
  }

  std::string pack(std::string_view bytes) { return compress(GetParam().test_format, bytes); }

  Decoded decode(std::string compressed, std::size_t piece = 1 << 20,
                 std::size_t read_size = 1 << 16) {
    StringSource raw(std::move(compressed), piece);
    DecodingSource source(raw, GetParam().format, GetParam().make());
    EXPECT_TRUE(source.allocated());
    Decoded result = read_all(source, read_size);
    result.damage = source.damage();
    return result;
  }
};

TEST_P(DecodingSourceTest, GivesTheBytesBackInAnyPieces) {
  const std::string log = sample_log(60000);
  const std::string packed = pack(log);
  for (std::size_t piece : {std::size_t{1} << 20, std::size_t{4093}, std::size_t{1}}) {
    if (piece == 1 && packed.size() > 200000) continue;
    const Decoded decoded = decode(packed, piece, 65521);
    ASSERT_TRUE(decoded.ok) << piece << ": " << (decoded.failure ? decoded.failure : "");
    EXPECT_TRUE(decoded.bytes == log) << "pieces of " << piece;
  }
}

TEST_P(DecodingSourceTest, ReadsAnEmptyMember) {
  const Decoded decoded = decode(pack(""));
  EXPECT_TRUE(decoded.ok);
  EXPECT_EQ(decoded.bytes, "");
}

TEST_P(DecodingSourceTest, ReadsConcatenatedMembersToTheEnd) {
  const std::string a = sample_log(100);
  const std::string b = "000000 5 new messages in LAST\n";
  const Decoded decoded = decode(pack(a) + pack(b) + pack(""), 977);
  ASSERT_TRUE(decoded.ok);
  EXPECT_TRUE(decoded.bytes == a + b);
}

TEST_P(DecodingSourceTest, TakesZeroPaddingAfterTheLastMember) {
  const std::string a = sample_log(100);
  for (std::size_t zeros : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{300000}}) {
    const Decoded decoded = decode(pack(a) + std::string(zeros, '\0'), 4096);
    EXPECT_TRUE(decoded.ok) << zeros << " zeros: " << (decoded.failure ? decoded.failure : "");
    EXPECT_TRUE(decoded.bytes == a) << zeros << " zeros";
  }
}

TEST_P(DecodingSourceTest, TrailingBytesAreDamage) {
  const std::string a = sample_log(10);
  for (const std::string& tail :
       {std::string("x"), std::string("\0\0\0x", 4), std::string("000000 1 new messages in A\n")}) {
    const Decoded decoded = decode(pack(a) + tail);
    EXPECT_FALSE(decoded.ok);
    EXPECT_EQ(decoded.damage, Damage::kTrailing);
    EXPECT_STREQ(decoded.failure, damage_message(GetParam().format, Damage::kTrailing));
  }
}

TEST_P(DecodingSourceTest, EveryCutIsDamage) {
  const std::string packed = pack("000000 17 new messages in ALPHA\n000000 3 new messages in B\n");
  for (std::size_t size = 1; size < packed.size(); ++size) {
    const Decoded decoded = decode(packed.substr(0, size));
    EXPECT_FALSE(decoded.ok) << "cut at " << size << " of " << packed.size();
    EXPECT_NE(decoded.failure, nullptr) << "cut at " << size;
  }
  EXPECT_EQ(decode(packed.substr(0, packed.size() - 1)).damage, Damage::kTruncated);
}

TEST_P(DecodingSourceTest, AFlippedByteIsDamageOrChangesNothing) {
  const std::string log = "000000 17 new messages in ALPHA\n000000 3 new messages in B\n";
  const std::string packed = pack(log);
  for (std::size_t at = 0; at < packed.size(); ++at) {
    for (unsigned bit : {0x01u, 0x80u}) {
      std::string flipped = packed;
      flipped[at] = static_cast<char>(static_cast<unsigned char>(flipped[at]) ^ bit);
      const Decoded decoded = decode(flipped);
      if (decoded.ok) {
        EXPECT_TRUE(decoded.bytes == log) << "a flip at " << at << " went unseen";
      } else {
        EXPECT_NE(decoded.failure, nullptr) << "a flip at " << at;
      }
    }
  }
}

// Bytes of a member's check of its data (and of its length, for gzip) as
// the tests' compression writes them, for a member that decodes to more
// than nothing.
std::vector<std::size_t> check_bytes(CompressedFormat format, const std::string& packed) {
  const std::size_t size = packed.size();
  switch (format) {
    case CompressedFormat::kGzip:
      // The trailer: the CRC-32, then the length.
      return {size - 8, size - 5, size - 4, size - 1};
    case CompressedFormat::kZstd:
      // The frame's checksum closes it.
      return {size - 4, size - 1};
    case CompressedFormat::kXz: {
      // The block's CRC-64 stands just before the index, whose size the
      // stream footer holds (in 4-byte units, less one) after its CRC-32.
      const std::size_t index_size =
          (static_cast<std::size_t>(static_cast<unsigned char>(packed[size - 8])) + 1) * 4;
      const std::size_t index_start = size - 12 - index_size;
      return {index_start - 8, index_start - 1};
    }
    case CompressedFormat::kBzip2:
      // The stream's CRC is in the last bytes, after the end-of-stream
      // magic, with at most 7 bits of padding after it.
      return {size - 2};
    case CompressedFormat::kPlain:
      break;
  }
  return {};
}

TEST_P(DecodingSourceTest, AWrongCheckIsDamage) {
  const std::string packed = pack(sample_log(50));
  // A check that does not match is told as such where the library tells it
  // apart; liblzma and libbz2 call it corrupt data.
  const Damage expected = GetParam().format == CompressedFormat::kXz ||
                                  GetParam().format == CompressedFormat::kBzip2
                              ? Damage::kCorrupt
                              : Damage::kBadCheck;
  for (const std::size_t at : check_bytes(GetParam().format, packed)) {
    std::string damaged = packed;
    damaged[at] = static_cast<char>(static_cast<unsigned char>(damaged[at]) ^ 0x10u);
    const Decoded decoded = decode(damaged);
    EXPECT_FALSE(decoded.ok) << "a changed check byte at " << at << " of " << packed.size();
    EXPECT_EQ(decoded.damage, expected) << at;
  }
}

TEST_P(DecodingSourceTest, ReadAheadGivesTheSameBytesAndTheSameEnd) {
  const std::string log = sample_log(100000);
  const std::string packed = pack(log);
  {
    StringSource raw(packed, 1 << 16);
    DecodingSource decoded(raw, GetParam().format, GetParam().make());
    ReadAheadSource ahead(decoded);
    EXPECT_TRUE(ahead.threaded());
    const Decoded read = read_all(ahead, 100003);
    EXPECT_TRUE(read.ok);
    EXPECT_TRUE(read.bytes == log);
    // The end is given again.
    char byte;
    EXPECT_EQ(ahead.read(&byte, 1), 0);
  }
  {
    StringSource raw(packed.substr(0, packed.size() - 2), 1 << 16);
    DecodingSource decoded(raw, GetParam().format, GetParam().make());
    ReadAheadSource ahead(decoded);
    const Decoded read = read_all(ahead, 4096);
    EXPECT_FALSE(read.ok);
    EXPECT_STREQ(read.failure, damage_message(GetParam().format, Damage::kTruncated));
    EXPECT_TRUE(log.compare(0, read.bytes.size(), read.bytes) == 0);
  }
  {
    // Left before its end: the thread stops.
    StringSource raw(packed, 1 << 16);
    DecodingSource decoded(raw, GetParam().format, GetParam().make());
    ReadAheadSource ahead(decoded);
    char some[100];
    EXPECT_EQ(ahead.read(some, sizeof some), 100);
  }
}

std::string kind_name(const testing::TestParamInfo<DecoderKind>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Decoders, DecodingSourceTest, testing::ValuesIn(built_decoders()),
                         kind_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(DecodingSourceTest);

#ifdef QUARN_WITH_ZSTD
// A frame header with no content size and a window of 2^(10 + exponent)
// bytes, then one empty last block.
std::string zstd_frame_with_window(unsigned exponent) {
  return std::string("\x28\xb5\x2f\xfd\x00", 5) + static_cast<char>(exponent << 3) +
         std::string("\x01\x00\x00", 3);
}

TEST(ZstdLimitTest, AWindowPast128MiBIsRefused) {
  StringSource raw(zstd_frame_with_window(18), 1 << 16);
  DecodingSource source(raw, CompressedFormat::kZstd);
  const Decoded decoded = read_all(source, 4096);
  EXPECT_FALSE(decoded.ok);
  EXPECT_EQ(source.damage(), Damage::kMemoryLimit);
  EXPECT_STREQ(decoded.failure, "zstd data whose window exceeds 128 MiB");

  StringSource at_limit(zstd_frame_with_window(17), 1 << 16);
  DecodingSource accepted(at_limit, CompressedFormat::kZstd);
  EXPECT_TRUE(read_all(accepted, 4096).ok);
}
#endif

#ifdef QUARN_WITH_XZ
TEST(XzLimitTest, ADictionaryPastTheLimitIsRefused) {
  // The one block's header follows the 12 bytes of the stream header: its
  // size byte (12 bytes in all), flags with both sizes present, the sizes,
  // then LZMA2 (0x21) with its one properties byte, the dictionary size,
  // then padding to 8 bytes and the CRC32 of those 8.
  std::string packed = compress(TestFormat::kXz, "000000 1 new messages in A\n");
  ASSERT_EQ(packed.substr(12, 2), std::string("\x02\xc0", 2));
  ASSERT_EQ(packed.substr(16, 2), std::string("\x21\x01", 2));
  packed[18] = 40;  // a dictionary of 4 GiB
  const std::uint32_t crc =
      lzma_crc32(reinterpret_cast<const std::uint8_t*>(packed.data()) + 12, 8, 0);
  for (std::size_t i = 0; i < 4; ++i) packed[20 + i] = static_cast<char>((crc >> (8 * i)) & 0xFFu);
  StringSource raw(packed, 1 << 16);
  DecodingSource source(raw, CompressedFormat::kXz);
  const Decoded decoded = read_all(source, 4096);
  EXPECT_FALSE(decoded.ok);
  EXPECT_EQ(source.damage(), Damage::kMemoryLimit);
  EXPECT_STREQ(decoded.failure, "xz data that needs more than 128 MiB of memory to decode");
}
#endif

}  // namespace

/*
 * Checks how a log's compressed format is told from its first bytes. One table drives
 * recognise_format through whole, wrong and partial magics, and further tests cover
 * format_cut_short, for files that end inside a magic, and the printed names.
 */
#include "analysis/compressed_format.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct FirstBytes {
  const char* what;
  std::string bytes;
  Recognition recognition;
  CompressedFormat format;
};

// Passes the string's own length, so NUL bytes within a magic count as data.
RecognitionResult recognise(const std::string& bytes) {
  return recognise_format(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

TEST(CompressedFormatTest, TellsFormatsByTheirFirstBytes) {
  using R = Recognition;
  using F = CompressedFormat;
  // Rows come in near pairs around a limit: flag byte 0x1f is gzip and 0x20 is plain, 0x5f is a
  // skippable frame and 0x60 is not. BZh9 alone matches in all its 4 bytes and stays undecided,
  // while the same bytes followed by a space are decided as plain. Literals that end in a NUL give
  // their length, or the last byte would be lost.
  const FirstBytes table[] = {
      {"gzip, no flags", std::string("\x1f\x8b\x08\x00", 4), R::kDecided, F::kGzip},
      {"gzip, every defined flag", std::string("\x1f\x8b\x08\x1f", 4), R::kDecided, F::kGzip},
      {"gzip, a reserved flag", std::string("\x1f\x8b\x08\x20", 4), R::kDecided, F::kPlain},
      {"gzip magic, method not deflate", std::string("\x1f\x8b\x07\x00", 4), R::kDecided,
       F::kPlain},
      {"zstd frame", "\x28\xb5\x2f\xfd", R::kDecided, F::kZstd},
      {"skippable zstd frame, first", "\x50\x2a\x4d\x18", R::kDecided, F::kZstd},
      {"skippable zstd frame, last", "\x5f\x2a\x4d\x18", R::kDecided, F::kZstd},
      {"not quite skippable", "\x60\x2a\x4d\x18", R::kDecided, F::kPlain},
      {"xz", std::string("\xfd\x37\x7a\x58\x5a\x00", 6), R::kDecided, F::kXz},
      {"xz magic, last byte wrong", "\xfd\x37\x7a\x58\x5a\x01", R::kDecided, F::kPlain},
      {"bzip2, a block", "BZh91AY&SY", R::kDecided, F::kBzip2},
      {"bzip2, an empty stream", "BZh1\x17\x72\x45\x38\x50\x90", R::kDecided, F::kBzip2},
      // A text log that begins with these ten bytes is damaged bzip2 data.
      {"text that begins as bzip2", "BZh91AY&SY 17 new messages in A\n", R::kDecided, F::kBzip2},
      {"bzip2, block size 0", "BZh01AY&SY", R::kDecided, F::kPlain},
      {"text that begins with BZh9", "BZh9 new messages in A\n", R::kDecided, F::kPlain},
      {"a plain log", "000000 17 new messages in A\n", R::kDecided, F::kPlain},
      {"half a gzip magic", "\x1f\x8b", R::kUndecided, F::kPlain},
      {"the start of bzip2", "BZh9", R::kUndecided, F::kPlain},
      {"nothing yet", "", R::kUndecided, F::kPlain},
  };
  for (const FirstBytes& row : table) {
    const RecognitionResult seen = recognise(row.bytes);
    EXPECT_EQ(seen.recognition, row.recognition) << row.what;
    EXPECT_EQ(seen.format, row.format) << row.what;
  }
}

TEST(CompressedFormatTest, BytesCutShortTellWhichFormatTheyBegan) {
  const auto cut = [](const std::string& bytes) {
    return format_cut_short(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  };
  EXPECT_EQ(cut("\x1f"), CompressedFormat::kGzip);
  EXPECT_EQ(cut("\x28\xb5\x2f"), CompressedFormat::kZstd);
  // 0x55 lies within the range 0x50 to 0x5f of a skippable frame's first byte, so two bytes are
  // enough to name zstd.
  EXPECT_EQ(cut("\x55\x2a"), CompressedFormat::kZstd);
  EXPECT_EQ(cut("\xfd\x37\x7a\x58\x5a"), CompressedFormat::kXz);
  EXPECT_EQ(cut("BZh91AY&S"), CompressedFormat::kBzip2);
  // No bytes at all would match the start of every magic, so the empty file needs its own answer,
  // plain.
  EXPECT_EQ(cut(""), CompressedFormat::kPlain);
  EXPECT_EQ(cut("AB"), CompressedFormat::kPlain);
}

TEST(CompressedFormatTest, NamesEachFormat) {
  EXPECT_STREQ(format_name(CompressedFormat::kGzip), "gzip");
  EXPECT_STREQ(format_name(CompressedFormat::kZstd), "zstd");
  EXPECT_STREQ(format_name(CompressedFormat::kXz), "xz");
  EXPECT_STREQ(format_name(CompressedFormat::kBzip2), "bzip2");
}

}  // namespace

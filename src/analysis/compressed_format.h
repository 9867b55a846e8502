#ifndef QUARN_ANALYSIS_COMPRESSED_FORMAT_H_
#define QUARN_ANALYSIS_COMPRESSED_FORMAT_H_

// Which compressed format a log is in, told by its first bytes alone, never
// by its name: rotated logs often carry no suffix. Any file that does not
// begin like one of these formats is a plain text log.

#include <cstddef>

enum class CompressedFormat {
  kPlain,  // not compressed: read as text
  kGzip,
  kZstd,
  kXz,
  kBzip2,
};

// The most first bytes that recognise_format ever needs.
inline constexpr std::size_t kFormatMagicSize = 10;

enum class Recognition {
  kDecided,     // |format| is the file's format
  kUndecided,   // the bytes so far begin like a format: more are needed
};

struct RecognitionResult {
  Recognition recognition;
  CompressedFormat format;
};

// The format of a file whose first |size| bytes are |bytes|. kUndecided
// only while |size| is below kFormatMagicSize and the bytes are the start
// of some format's magic; format_cut_short tells what such bytes are when
// the file has no more.
RecognitionResult recognise_format(const unsigned char* bytes, std::size_t size);

// The format that a file of exactly |size| bytes that recognise_format
// left undecided begins like: such a file is that format's data cut short.
CompressedFormat format_cut_short(const unsigned char* bytes, std::size_t size);

// "gzip", "zstd", "xz", "bzip2".
const char* format_name(CompressedFormat format);

#endif  // QUARN_ANALYSIS_COMPRESSED_FORMAT_H_

#ifndef QUARN_ANALYSIS_DECODING_SOURCE_H_
#define QUARN_ANALYSIS_DECODING_SOURCE_H_

// The decompressed bytes of a compressed log, read from the source of its
// compressed bytes through the format's decoder, in steps: the log is
// never held whole, only an input block and the decoder's own window.
//
// Members (gzip members, zstd frames, xz and bzip2 streams) follow one
// another to the end of the file, as the format's own tool reads them;
// zero bytes after the last one are padding. Anything else is damage, and
// the read that meets it gives -1 with failure() telling what is wrong: a
// member cut short, bytes the decoder refuses, a checksum that does not
// match, trailing bytes that are not a member. A read of the compressed
// source that fails gives -1 with its errno, and failure() null.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/block_source.h"
#include "analysis/compressed_format.h"
#include "analysis/decoder.h"

class DecodingSource final : public BlockSource {
 public:
  // |raw| gives the compressed bytes from the first; it must outlive this.
  DecodingSource(BlockSource& raw, CompressedFormat format);
  // With a decoder of the caller's choice (tests try each gzip library).
  DecodingSource(BlockSource& raw, CompressedFormat format, std::unique_ptr<Decoder> decoder);

  // False when the decoder or the input block could not be had (memory
  // ran out, or the build has no decoder of the format); the source must
  // then not be read.
  bool allocated() const { return decoder_ != nullptr && input_ != nullptr; }

  std::int64_t read(char* buffer, std::size_t size) override;
  const char* failure() const override { return failure_; }
  bool reads_may_wait() const override { return raw_.reads_may_wait(); }
  void set_read_stop(const ReadStop* stop) override { raw_.set_read_stop(stop); }
  // The damage after a read that gave -1, kNone for a failed read of the
  // compressed bytes.
  Damage damage() const { return damage_; }

 private:
  enum class Phase { kBetweenMembers, kInMember, kPadding, kEnded, kFailed };

  // Moves the unread input to the front of the block and reads more after
  // it; false when the read failed.
  bool refill();
  std::int64_t fail(Damage damage);
  std::int64_t fail_read(int error);
  std::size_t available() const { return input_end_ - input_start_; }

  BlockSource& raw_;
  CompressedFormat format_;
  std::unique_ptr<Decoder> decoder_;
  std::unique_ptr<unsigned char[]> input_;
  std::size_t input_start_ = 0;
  std::size_t input_end_ = 0;
  bool raw_ended_ = false;
  Phase phase_ = Phase::kBetweenMembers;
  Damage damage_ = Damage::kNone;
  const char* failure_ = nullptr;
  int error_ = 0;
};

#endif  // QUARN_ANALYSIS_DECODING_SOURCE_H_

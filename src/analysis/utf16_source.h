#ifndef QUARN_ANALYSIS_UTF16_SOURCE_H_
#define QUARN_ANALYSIS_UTF16_SOURCE_H_

// The UTF-8 of a UTF-16 text, read from the source of its UTF-16 bytes (the
// byte order mark already passed over) in blocks: the text is never held
// whole. The line rules then apply to the UTF-8 as to any log, so U+0000,
// U+000D, U+000A and U+001A become the bytes they always were.
//
// What is no UTF-16 becomes U+FFFD (EF BF BD): a low surrogate without a
// high one before it, and a high surrogate without a low one after it,
// each give one; a text that ends inside a character (after an odd byte, a
// high surrogate, or both) gives one more at its end. Every other code
// point is written as its UTF-8.
//
// A read of the UTF-16 bytes that fails gives -1 with its errno, after
// the UTF-8 of every byte before it has been given; failure() is the
// source's own.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "analysis/block_source.h"
#include "analysis/text_encoding.h"
#include "base/code_point.h"

enum class ByteOrder { kLittleEndian, kBigEndian };

class Utf16Source final : public BlockSource {
 public:
  // The UTF-16 bytes from |utf16| on a block of |input_size|; it must
  // outlive this.
  static constexpr std::size_t kDefaultInputSize = 256 << 10;
  Utf16Source(BlockSource& utf16, ByteOrder order, std::size_t input_size = kDefaultInputSize);
  Utf16Source(const Utf16Source&) = delete;
  Utf16Source& operator=(const Utf16Source&) = delete;

  // False when the input block could not be had; the source must then not
  // be read.
  bool allocated() const { return input_ != nullptr; }

  std::int64_t read(char* buffer, std::size_t size) override;
  const char* failure() const override { return utf16_.failure(); }
  bool reads_may_wait() const override { return utf16_.reads_may_wait(); }
  void set_read_stop(const ReadStop* stop) override { utf16_.set_read_stop(stop); }

 private:
  // Converts what the input holds into |out|, up to |room| bytes; how many
  // it wrote. |at_end|: no more input comes, so what is held is the end.
  std::size_t convert(unsigned char* out, std::size_t room, bool at_end);
  // Writes |code_point| as UTF-8 at |out| when |room| allows, else into
  // pending_ for the reads after; how many bytes went to |out|.
  std::size_t put(std::uint32_t code_point, unsigned char* out, std::size_t room);

  BlockSource& utf16_;
  bool big_endian_;
  std::size_t input_size_;
  std::unique_ptr<unsigned char[]> input_;
  std::size_t input_start_ = 0;
  std::size_t input_end_ = 0;
  // A high surrogate waiting for its low one, or 0.
  std::uint32_t high_surrogate_ = 0;
  // The UTF-8 bytes of a character that did not fit the caller's buffer.
  unsigned char pending_[kMostUtf8Bytes] = {};
  std::size_t pending_start_ = 0;
  std::size_t pending_end_ = 0;
  enum class Phase { kReading, kEnded, kFailed } phase_ = Phase::kReading;
  int error_ = 0;
};

// The UTF-8 of |text|, whose mark |start| told and which stands after it:
// |text| itself, or, for UTF-16, |utf16| made on it with an input block of
// |input_size|. Null when memory ran out.
BlockSource* utf8_text(BlockSource& text, const TextStart& start,
                       std::optional<Utf16Source>& utf16,
                       std::size_t input_size = Utf16Source::kDefaultInputSize);

#endif  // QUARN_ANALYSIS_UTF16_SOURCE_H_

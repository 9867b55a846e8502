/*
 * Turns blocks of UTF-16 bytes into UTF-8 for reads of any size. read() first hands out what is
 * left in pending_, then lets convert() work through the input block, and refills that block only
 * when convert() gave nothing. A character may be cut at any edge: an odd byte stays in the input
 * block, a high surrogate in high_surrogate_, and UTF-8 that did not fit in pending_. phase_ keeps
 * the end or a failure, after which the source is not read again.
 */
#include "analysis/utf16_source.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "base/code_point.h"

namespace {

bool host_is_little_endian() {
  const std::uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

}  // namespace

Utf16Source::Utf16Source(BlockSource& utf16, ByteOrder order, std::size_t input_size)
    : utf16_(utf16),
      big_endian_(order == ByteOrder::kBigEndian),
      // Room for a code unit and the odd byte before it, whatever asked.
      input_size_(input_size < 4 ? 4 : input_size),
      input_(new (std::nothrow) unsigned char[input_size_]) {}

// Overwrites pending_, so that must be empty: read() drains it before convert(), and a cut
// character fills |out|, which ends convert()'s loop. With room for 1, F0 9F 98 80 gives F0 and
// leaves three bytes pending.
std::size_t Utf16Source::put(std::uint32_t code_point, unsigned char* out, std::size_t room) {
  unsigned char bytes[kMostUtf8Bytes];
  const std::size_t size = encode_utf8(code_point, bytes);
  const std::size_t now = size < room ? size : room;
  std::memcpy(out, bytes, now);
  pending_start_ = 0;
  pending_end_ = size - now;
  std::memcpy(pending_, bytes + now, pending_end_);
  return now;
}

std::size_t Utf16Source::convert(unsigned char* out, std::size_t room, bool at_end) {
  const unsigned char* const in = input_.get();
  const int first_shift = big_endian_ ? 8 : 0;
  const int second_shift = big_endian_ ? 0 : 8;
  std::size_t n = 0;
  // Most of a log is ASCII: four code units are taken at once where all
  // four are, as one mask tells: each has a zero high byte and a low byte
  // below 0x80.
  const std::uint64_t not_ascii = big_endian_ ? 0x80FF80FF80FF80FFu : 0xFF80FF80FF80FF80u;
  // With the first byte lowest in the word, 'A' is 0x0041 from little-endian text and 0x4100 from
  // big-endian.
  const int ascii_shift = big_endian_ ? 8 : 0;
  while (n < room && input_end_ - input_start_ >= 2) {
    // A waiting high surrogate has to meet the very next unit, so it rules out the step of four.
    if (high_surrogate_ == 0 && room - n >= 4 && input_end_ - input_start_ >= 8) {
      std::uint64_t units;
      std::memcpy(&units, in + input_start_, sizeof units);
      if (!host_is_little_endian()) units = __builtin_bswap64(units);
      if ((units & not_ascii) == 0) {
        for (int i = 0; i < 4; ++i) {
          out[n++] = static_cast<unsigned char>(units >> (16 * i + ascii_shift));
        }
        input_start_ += 8;
        continue;
      }
    }
    const std::uint32_t unit =
        static_cast<std::uint32_t>(in[input_start_]) << first_shift |
        static_cast<std::uint32_t>(in[input_start_ + 1]) << second_shift;
    if (high_surrogate_ != 0) {
      const std::uint32_t high = high_surrogate_;
      high_surrogate_ = 0;
      if (is_low_surrogate(unit)) {
        input_start_ += 2;
        n += put(code_point_of_pair(high, unit), out + n, room - n);
      } else {
        // The unit itself is taken in the next round.
        n += put(kReplacementCharacter, out + n, room - n);
      }
      continue;
    }
    input_start_ += 2;
    if (unit < 0x80) {
      out[n++] = static_cast<unsigned char>(unit);
    } else if (is_high_surrogate(unit)) {
      // Writes nothing yet, so convert() may take input and still return 0; read() then asks for
      // more input.
      high_surrogate_ = unit;
    } else {
      n += put(is_low_surrogate(unit) ? kReplacementCharacter : unit, out + n, room - n);
    }
  }
  if (at_end && n < room && input_end_ - input_start_ < 2 &&
      (high_surrogate_ != 0 || input_end_ != input_start_)) {
    // Both leftovers are cleared together: they give one U+FFFD, and the next call gives none.
    high_surrogate_ = 0;
    input_start_ = input_end_;
    n += put(kReplacementCharacter, out + n, room - n);
  }
  return n;
}

std::int64_t Utf16Source::read(char* buffer, std::size_t size) {
  if (size == 0) return 0;
  auto* const out = reinterpret_cast<unsigned char*>(buffer);
  std::size_t written = 0;
  while (pending_start_ < pending_end_ && written < size) {
    out[written++] = pending_[pending_start_++];
  }
  if (pending_start_ < pending_end_) return static_cast<std::int64_t>(written);
  for (;;) {
    written += convert(out + written, size - written, phase_ == Phase::kEnded);
    // One read of the UTF-16 bytes a call: a pipe may have no more yet.
    if (written > 0 || phase_ != Phase::kReading) break;
    // At most one byte is held here, since convert() had room and wrote nothing. The read below
    // thus asks for at least 3 bytes, and a 0 from it means the end.
    const std::size_t held = input_end_ - input_start_;
    std::memmove(input_.get(), input_.get() + input_start_, held);
    input_start_ = 0;
    input_end_ = held;
    const std::int64_t got =
        utf16_.read(reinterpret_cast<char*>(input_.get()) + held, input_size_ - held);
    if (got > 0) {
      input_end_ += static_cast<std::size_t>(got);
    } else if (got == 0) {
      phase_ = Phase::kEnded;
    } else {
      phase_ = Phase::kFailed;
      error_ = errno != 0 ? errno : EIO;
    }
  }
  if (written > 0) return static_cast<std::int64_t>(written);
  if (phase_ == Phase::kFailed) {
    // Set again on each call, as errno may have changed since the failure.
    errno = error_;
    return -1;
  }
  return 0;
}

BlockSource* utf8_text(BlockSource& text, const TextStart& start,
                       std::optional<Utf16Source>& utf16, std::size_t input_size) {
  if (!is_utf16(start.encoding)) return &text;
  utf16.emplace(text,
                start.encoding == TextEncoding::kUtf16Be ? ByteOrder::kBigEndian
                                                         : ByteOrder::kLittleEndian,
                input_size);
  // The result points into |utf16|, which must stay in place while it is read.
  return utf16->allocated() ? &*utf16 : nullptr;
}

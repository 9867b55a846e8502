/*
 * Turns compressed input into plain bytes with a state machine: read() goes from phase to phase
 * until the caller's buffer is full, the input ends or something fails. refill() tops up the input
 * block, whose unread bytes lie from input_start_ up to input_end_, and each decoder step moves
 * input_start_ on. A failure is final: fail() and fail_read() store the errno that later reads
 * give again.
 */
#include "analysis/decoding_source.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <utility>

namespace {

// The compressed bytes are read in blocks of this size: large enough that
// the reads cost little beside the decoding.
constexpr std::size_t kInputBlockSize = 256 << 10;

}  // namespace

DecodingSource::DecodingSource(BlockSource& raw, CompressedFormat format)
    : DecodingSource(raw, format, make_decoder(format)) {}

DecodingSource::DecodingSource(BlockSource& raw, CompressedFormat format,
                               std::unique_ptr<Decoder> decoder)
    : raw_(raw),
      format_(format),
      decoder_(std::move(decoder)),
      input_(new (std::nothrow) unsigned char[kInputBlockSize]) {}

bool DecodingSource::refill() {
  if (input_start_ > 0) {
    // The two ranges may overlap, hence memmove. With start 100 and end 300, 200 bytes move to the
    // front and the end becomes 200.
    std::memmove(input_.get(), input_.get() + input_start_, available());
    input_end_ -= input_start_;
    input_start_ = 0;
  }
  // With a full block or an ended source nothing is read and the result is still true, so callers
  // must check for both or loop forever.
  while (input_end_ < kInputBlockSize && !raw_ended_) {
    const std::int64_t got =
        raw_.read(reinterpret_cast<char*>(input_.get()) + input_end_, kInputBlockSize - input_end_);
    if (got < 0) {
      error_ = errno;
      failure_ = raw_.failure();
      return false;
    }
    if (got == 0) {
      raw_ended_ = true;
    } else {
      input_end_ += static_cast<std::size_t>(got);
      // One read at a time: the decoder starts on what has come.
      break;
    }
  }
  return true;
}

std::int64_t DecodingSource::fail(Damage damage) {
  phase_ = Phase::kFailed;
  damage_ = damage;
  failure_ = damage_message(format_, damage);
  error_ = EIO;
  errno = error_;
  return -1;
}

// Leaves damage_ at kNone, which tells a failed read from bad data.
std::int64_t DecodingSource::fail_read(int error) {
  phase_ = Phase::kFailed;
  error_ = error;
  errno = error_;
  return -1;
}

std::int64_t DecodingSource::read(char* buffer, std::size_t size) {
  std::size_t produced = 0;
  while (produced < size) {
    switch (phase_) {
      case Phase::kFailed:
        errno = error_;
        return -1;
      case Phase::kEnded:
        return static_cast<std::int64_t>(produced);
      case Phase::kBetweenMembers: {
        // Enough bytes to tell another member from padding and trailing bytes.
        while (available() < kFormatMagicSize && !raw_ended_) {
          if (!refill()) return fail_read(error_);
        }
        // A source with no bytes at all ends here too, without damage.
        if (available() == 0) {
          phase_ = Phase::kEnded;
          break;
        }
        const unsigned char* next = input_.get() + input_start_;
        if (next[0] == 0) {
          phase_ = Phase::kPadding;
          break;
        }
        const RecognitionResult seen = recognise_format(next, available());
        if (seen.recognition == Recognition::kUndecided) {
          return fail(format_cut_short(next, available()) == format_ ? Damage::kTruncated
                                                                      : Damage::kTrailing);
        }
        if (seen.format != format_) return fail(Damage::kTrailing);
        if (!decoder_->start_member()) return fail(Damage::kOutOfMemory);
        phase_ = Phase::kInMember;
        break;
      }
      case Phase::kInMember: {
        // Once the source has ended the decoder is still called with no input, as it may hold
        // output that did not fit before.
        if (available() == 0 && !raw_ended_ && !refill()) return fail_read(error_);
        const DecodeStep step = decoder_->step(input_.get() + input_start_, available(),
                                               buffer + produced, size - produced);
        input_start_ += step.consumed;
        produced += step.produced;
        if (step.damage != Damage::kNone) return fail(step.damage);
        if (step.member_end) {
          phase_ = Phase::kBetweenMembers;
        } else if (step.consumed == 0 && step.produced == 0) {
          // The decoder needs more input than there is.
          if (raw_ended_) return fail(Damage::kTruncated);
          // The block is full and the decoder took nothing, so a refill could add nothing and the
          // loop would never end.
          if (available() == kInputBlockSize) return fail(Damage::kCorrupt);
          if (!refill()) return fail_read(error_);
        }
        break;
      }
      case Phase::kPadding: {
        const unsigned char* next = input_.get() + input_start_;
        for (std::size_t i = 0; i < available(); ++i) {
          if (next[i] != 0) return fail(Damage::kTrailing);
        }
        // The whole block was zeros and is dropped: 300000 zeros need at least two rounds, as a
        // block holds 262144. No path leads back to members, so any later nonzero byte is trailing
        // damage.
        input_start_ = input_end_;
        if (raw_ended_) {
          phase_ = Phase::kEnded;
        } else if (!refill()) {
          return fail_read(error_);
        }
        break;
      }
    }
  }
  return static_cast<std::int64_t>(produced);
}

#include "base/utf16_conversion.h"

#include <cstring>

#include "base/code_point.h"

namespace {

constexpr char16_t kReplacement = static_cast<char16_t>(kReplacementCharacter);

enum class Decoded { kCharacter, kInvalid, kIncomplete };

struct Step {
  Decoded kind;
  std::size_t length;  // the bytes taken: the character, or the invalid part
  char32_t code_point;
};

// The character that begins at |p|, of the |size| (more than 0) bytes
// there. Only the second byte's range depends on the first: it is what
// rules out overlong forms, surrogates and values beyond U+10FFFF.
Step decode_one(const unsigned char* p, std::size_t size) {
  const unsigned char lead = p[0];
  if (lead < 0x80) return {Decoded::kCharacter, 1, lead};
  std::size_t length;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  char32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return {Decoded::kInvalid, 1, 0};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= size) return {Decoded::kIncomplete, i, 0};
    if (p[i] < low || p[i] > high) return {Decoded::kInvalid, i, 0};
    value = value << 6 | (p[i] & 0x3Fu);
    low = 0x80;
    high = 0xBF;
  }
  return {Decoded::kCharacter, length, value};
}

std::size_t put(const Step& step, char16_t* out) {
  if (step.kind != Decoded::kCharacter) {
    out[0] = kReplacement;
    return 1;
  }
  if (step.code_point < 0x10000) {
    out[0] = static_cast<char16_t>(step.code_point);
    return 1;
  }
  const SurrogatePair pair = surrogate_pair_of(step.code_point);
  out[0] = pair.high;
  out[1] = pair.low;
  return 2;
}

}  // namespace

std::size_t Utf16Conversion::convert(const char* data, std::size_t size, char16_t* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(data);
  std::size_t written = 0;
  std::size_t i = 0;
  if (held_size_ != 0) {
    // The held bytes and as many of the new ones as a character can take.
    unsigned char joined[4];
    std::memcpy(joined, held_, held_size_);
    const std::size_t added = size < sizeof joined - held_size_ ? size : sizeof joined - held_size_;
    std::memcpy(joined + held_size_, bytes, added);
    const Step step = decode_one(joined, held_size_ + added);
    if (step.kind == Decoded::kIncomplete) {
      // Still short of its last byte: every new byte joined the held ones.
      std::memcpy(held_, joined, held_size_ + added);
      held_size_ += added;
      return 0;
    }
    // The held bytes were a valid start, so the step takes all of them.
    written += put(step, out);
    i = step.length - held_size_;
    held_size_ = 0;
  }
  while (i < size) {
    if (bytes[i] < 0x80) {
      out[written++] = bytes[i++];
      continue;
    }
    const Step step = decode_one(bytes + i, size - i);
    if (step.kind == Decoded::kIncomplete) {
      held_size_ = size - i;
      std::memcpy(held_, bytes + i, held_size_);
      break;
    }
    written += put(step, out + written);
    i += step.length;
  }
  return written;
}

std::size_t Utf16Conversion::finish(char16_t* out) {
  if (held_size_ == 0) return 0;
  held_size_ = 0;
  out[0] = kReplacement;
  return 1;
}

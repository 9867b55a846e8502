#include "base/byte_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

const char* naive_first(const char* begin, const char* end, bool (*wanted)(char)) {
  for (; begin < end; ++begin) {
    if (wanted(*begin)) return begin;
  }
  return nullptr;
}

// Every pair of boundaries in random texts of the bytes that matter.
TEST(ByteSearchTest, AgreesWithByteLoopsAtEveryBoundary) {
  const char alphabet[] = {'a', 'b', '\n', '\r', '\x1a', '\0', ' ', '\x80', '\x20', '\x21'};
  std::mt19937 random(3);
  for (int round = 0; round < 300; ++round) {
    std::string text(static_cast<std::size_t>(random() % 70), 'a');
    for (char& c : text) c = alphabet[random() % sizeof alphabet];
    const char* const data = text.data();
    for (std::size_t from = 0; from <= text.size(); ++from) {
      for (std::size_t to = from; to <= text.size(); ++to) {
        const char* begin = data + from;
        const char* end = data + to;
        const char* blank = naive_first(
            begin, end, [](char c) { return static_cast<unsigned char>(c) <= 0x20; });
        ASSERT_EQ(blank != nullptr ? blank : end, find_blank_or_control(begin, end));
        const char* stop = naive_first(
            begin, end, [](char c) { return c == '\r' || c == '\n' || c == '\x1a'; });
        // Bytes before |begin| may be read, and a stop byte there must not count.
        ASSERT_EQ(stop, find_any_of(begin, end, '\r', '\n', '\x1a', data)) << from << " " << to;
        ASSERT_EQ(stop, find_any_of(begin, end, '\r', '\n', '\x1a', begin)) << from << " " << to;
        const char* last = nullptr;
        for (const char* p = begin; p < end; ++p) {
          if (*p == '\n') last = p;
        }
        // Bytes before |begin| may be read, and a line feed there must not count.
        ASSERT_EQ(last, find_last_byte(begin, end, '\n', data)) << from << " " << to;
        ASSERT_EQ(last, find_last_byte(begin, end, '\n', begin)) << from << " " << to;
      }
    }
  }
}

// Names of every length up to 80 bytes, ended by each kind of byte of 0x20
// or less or by the end of the range, with more bytes after them: long runs
// of name bytes, which the random texts above rarely hold, cross every chunk
// of the search.
TEST(ByteSearchTest, FindsTheEndOfEveryLengthOfName) {
  const char enders[] = {' ', '\t', '\n', '\0', '\x01', '\x1f'};
  for (std::size_t length = 0; length <= 80; ++length) {
    std::string name(length, 'n');
    // Every name byte from 0x21 to 0xFF in turn.
    for (std::size_t i = 0; i < length; ++i) name[i] = static_cast<char>(0x21 + (i * 37) % 0xDF);
    for (const char ender : enders) {
      const std::string text = name + ender + std::string(40, 'x');
      EXPECT_EQ(text.data() + length, find_blank_or_control(text.data(), text.data() + text.size()))
          << length << " bytes, then 0x" << std::hex << static_cast<int>(ender);
    }
    const std::string text = name + std::string(40, 'x');
    EXPECT_EQ(text.data() + length, find_blank_or_control(text.data(), text.data() + length))
        << length << " bytes to the end";
  }
}

}  // namespace

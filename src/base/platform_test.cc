#include "base/platform.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "memory_file.h"
#include "temp_dir.h"

namespace {

struct SearchCase {
  const char* name;
  std::string data;
  std::string needle;
  long expected;  // offset of the result; -1 for none
};

long offset_of(const char* found, const std::string& data) {
  return found == nullptr ? -1 : static_cast<long>(found - data.data());
}

TEST(PlatformTest, FindsBytesAsMemmem) {
  const SearchCase cases[] = {
      {"empty needle", "abc", "", 0},
      {"empty data", "", "a", -1},
      {"needle longer than data", "ab", "abc", -1},
      {"at the start", "abcabc", "abc", 0},
      {"at the very end", "xxxxab", "ab", 4},
      {"first of two", "xabxab", "ab", 1},
      {"first byte repeats", "aaab", "aab", 1},
      {"prefix only at the end", "xxxa", "ab", -1},
      {"high bytes", std::string("a\xff\x80z"), std::string("\xff\x80"), 1},
      {"NUL bytes", std::string("a\0b\0c", 5), std::string("\0c", 2), 3},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(c.expected, offset_of(find_bytes(c.data.data(), c.data.size(), c.needle.data(),
                                               c.needle.size()),
                                    c.data))
        << c.name;
    EXPECT_EQ(c.expected, offset_of(platform_detail::own_find_bytes(c.data.data(), c.data.size(),
                                                                    c.needle.data(),
                                                                    c.needle.size()),
                                    c.data))
        << c.name << " (own)";
  }
}

TEST(PlatformTest, FindsTheLastByteAsMemrchr) {
  const SearchCase cases[] = {
      {"empty", "", "\n", -1},
      {"none", "abc", "\n", -1},
      {"only byte", "\n", "\n", 0},
      {"last of several", "a\nb\nc", "\n", 3},
      {"at the end", "ab\n", "\n", 2},
      {"high byte", std::string("\xff" "a\xff" "b"), std::string("\xff"), 2},
  };
  for (const SearchCase& c : cases) {
    EXPECT_EQ(c.expected,
              offset_of(find_last_byte_in(c.data.data(), c.data.size(), c.needle[0]), c.data))
        << c.name;
    EXPECT_EQ(c.expected, offset_of(platform_detail::own_find_last_byte_in(
                                        c.data.data(), c.data.size(), c.needle[0]),
                                    c.data))
        << c.name << " (own)";
  }
}

TEST(PlatformTest, TextWritesEndLinesAsThePlatformDoes) {
  MemoryFile raw;
  MemoryFile text;
  const std::string bytes = std::string("a\n\rb\r\n\n\x1a") + std::string(20000, '\n') + "z";
  ASSERT_EQ(0, write_all(raw.fd(), bytes.data(), bytes.size()));
  ASSERT_EQ(0, write_text(text.fd(), bytes.data(), bytes.size()));
  EXPECT_EQ(bytes, raw.bytes());
#ifdef _WIN32
  std::string expected;
  for (const char c : bytes) expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(expected, text.bytes());
#else
  EXPECT_EQ(bytes, text.bytes());
#endif
}

TEST(PlatformTest, ReadsRawBytesAtAnyOffset) {
  // A carriage return, a Ctrl-Z and a NUL reach the reader as they are.
  const std::string bytes("a\r\nb\x1a" "c\0d\r", 9);
  MemoryFile file(bytes);
  char buffer[16];
  EXPECT_EQ(4, read_at(file.fd(), buffer, 4, 5));
  EXPECT_EQ(0, std::memcmp(buffer, bytes.data() + 5, 4));
  EXPECT_EQ(0, read_at(file.fd(), buffer, sizeof buffer, bytes.size()));
  EXPECT_EQ(0, read_at(file.fd(), buffer, sizeof buffer, std::uint64_t{1} << 40));

  const ThreadReadDescriptor own(file.fd());
  EXPECT_EQ(static_cast<std::int64_t>(bytes.size()), read_at(own.fd(), buffer, sizeof buffer, 0));
  EXPECT_EQ(bytes, std::string(buffer, bytes.size()));
}

TEST(PlatformTest, OpensAUtf8NameAndDescribesTheFile) {
  TempDir dir;
  // "日本.log" in UTF-8.
  const std::string name = dir.file("\xe6\x97\xa5\xe6\x9c\xac.log");
  {
    std::ofstream out(std::filesystem::u8path(name), std::ios::binary);
    out << "one\r\n";
  }
  const int fd = open_for_reading(name.c_str());
  ASSERT_GE(fd, 0);
  char buffer[16];
  EXPECT_EQ(5, read_some(fd, buffer, sizeof buffer));
  EXPECT_EQ("one\r\n", std::string(buffer, 5));
  EXPECT_EQ(0, read_some(fd, buffer, sizeof buffer));
  FileInfo info{};
  ASSERT_TRUE(describe_file(fd, &info));
  EXPECT_TRUE(info.regular);
  EXPECT_EQ(5u, info.size);
  close_descriptor(fd);

  EXPECT_EQ(-1, open_for_reading(dir.file("missing").c_str()));
  EXPECT_EQ(-1, open_for_reading(""));
}

TEST(PlatformTest, RandomBytesDifferFromCallToCall) {
  unsigned char first[32] = {};
  unsigned char second[32] = {};
  ASSERT_TRUE(fill_random(first, sizeof first));
  ASSERT_TRUE(fill_random(second, sizeof second));
  EXPECT_NE(0, std::memcmp(first, second, sizeof first));
}

void add_one(void* counter) { static_cast<std::atomic<int>*>(counter)->fetch_add(1); }

TEST(PlatformTest, ThreadsRunOnASmallStackAndAreJoined) {
  std::atomic<int> counter{0};
  NativeThread threads[4];
  for (NativeThread& thread : threads) {
    ASSERT_TRUE(start_thread(&thread, 64 << 10, add_one, &counter));
  }
  for (NativeThread thread : threads) join_thread(thread);
  EXPECT_EQ(4, counter.load());
  EXPECT_GE(cpus_in_affinity(), 1u);
  EXPECT_NE(0u, process_id());
}

}  // namespace

#include "analysis/phrase_finder.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

constexpr std::string_view kPhrase = "new messages in";

// The offset that a plain search gives, or npos.
std::size_t expected_offset(const std::string& text, std::size_t from, std::size_t to) {
  const std::size_t at = text.substr(from, to - from).find(kPhrase);
  return at == std::string::npos ? at : from + at;
}

std::size_t found_offset(const PhraseFinder& finder, const std::string& text, std::size_t from,
                         std::size_t to) {
  const char* hit = finder.find(text.data() + from, text.data() + to);
  return hit == nullptr ? std::string::npos : static_cast<std::size_t>(hit - text.data());
}

class PhraseFinderTest : public ::testing::TestWithParam<bool> {};

TEST_P(PhraseFinderTest, AgreesWithPlainSearchAtEveryBoundary) {
  const PhraseFinder finder(kPhrase, GetParam());
  // Near misses share the two bytes the finder looks for first.
  const std::string pieces[] = {"new messages in", "new message in", "New messages in", "g",
                                "w", "xxxxxxxxxxxxxxx", "new messages i", " ", "\n", "\xff"};
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    for (std::size_t from = 0; from <= text.size() && from < 40; from += 1 + random() % 5) {
      for (std::size_t to = from; to <= text.size(); to += 1 + random() % 9) {
        ASSERT_EQ(expected_offset(text, from, to), found_offset(finder, text, from, to))
            << '"' << text << "\" from " << from << " to " << to;
      }
    }
  }
}

TEST_P(PhraseFinderTest, FindsThePhraseAtEveryOffsetOfALongBlock) {
  const PhraseFinder finder(kPhrase, GetParam());
  for (std::size_t at = 0; at < 200; ++at) {
    std::string text(256, 'g');
    text.replace(at, kPhrase.size(), kPhrase);
    text.resize(std::max(text.size(), at + kPhrase.size()));
    EXPECT_EQ(at, found_offset(finder, text, 0, text.size()));
    // Cut one byte short, the phrase is not wholly inside.
    EXPECT_EQ(std::string::npos, found_offset(finder, text, 0, at + kPhrase.size() - 1)) << at;
  }
}

// The earlier of the first phrase and the first stop byte before it; with
// |pass_crlf| a carriage return that a line feed follows within the range is
// no stop.
SearchHit expected_hit(const std::string& text, std::size_t from, std::size_t to,
                       bool pass_crlf) {
  const std::size_t phrase_at = expected_offset(text, from, to);
  const std::size_t limit = phrase_at == std::string::npos ? to : phrase_at;
  for (std::size_t i = from; i < limit; ++i) {
    if (pass_crlf && text[i] == '\r' && i + 1 < to && text[i + 1] == '\n') continue;
    if (text[i] == '\r' || text[i] == '\x1a' || text[i] == '\0') {
      return {text.data() + i, false, nullptr};
    }
  }
  if (phrase_at == std::string::npos) return {nullptr, false, nullptr};
  return {text.data() + phrase_at, true, nullptr};
}

TEST_P(PhraseFinderTest, StopsAtTheFirstStopByteBeforeThePhrase) {
  const PhraseFinder finder(kPhrase, GetParam());
  const std::string pieces[] = {"new messages in", "new message in", "\r", "\x1a",
                                std::string(1, '\0'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                                "w", "\n", "\r\n"};
  std::mt19937 random(11);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 10);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    for (std::size_t from = 0; from <= text.size() && from < 40; from += 1 + random() % 7) {
      const bool pass_crlf = random() % 2 == 0;
      const SearchHit expected = expected_hit(text, from, text.size(), pass_crlf);
      const SearchHit found = finder.find_or_stop(text.data() + from, text.data() + text.size(),
                                                  '\r', '\x1a', '\0', pass_crlf);
      ASSERT_EQ(expected.position, found.position)
          << "round " << round << " from " << from << (pass_crlf ? " past CR LF" : "");
      if (expected.position != nullptr) {
        ASSERT_EQ(expected.is_phrase, found.is_phrase);
      }
      if (expected.is_phrase) {
        // After a phrase: the first line feed or stop byte behind it.
        const char* line_end = nullptr;
        for (const char* p = expected.position + kPhrase.size(); p < text.data() + text.size(); ++p) {
          if (*p == '\n' || *p == '\r' || *p == '\x1a' || *p == '\0') {
            line_end = p;
            break;
          }
        }
        ASSERT_EQ(line_end, found.line_end) << "round " << round << " from " << from;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, PhraseFinderTest, ::testing::Values(true, false),
                         [](const auto& path) { return path.param ? "Widest" : "Sse2"; });

}  // namespace

#include "analysis/phrase_finder.h"

#include "analysis/line_rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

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

// What find_lines gives, from a plain walk over the lines: each line with
// the phrase, and each line with a stop byte, marked with its first stop
// byte, its line feed and its first phrase; until the batch is full or a line holds the phrase
// and no stop byte, but a text longer than |max_text|.
struct ExpectedBatch {
  std::vector<std::pair<std::size_t, std::size_t>> lines;  // start, phrase offset
  std::vector<std::size_t> text_lengths;
  std::vector<std::string> texts;  // of the lines not marked
  std::size_t resume;
  bool walk_bytes;
};

// With |rules_in_walk|, as the bit walk does:
// - a Ctrl-Z that is a line's first stop byte, but not its first byte,
//   ends that line as a line feed without its CR LF rule would, and the
//   bytes after it are a line of their own; but where the piece before it
//   is longer than |max_text| and holds no phrase, the line is marked;
// - a line whose one stop byte is a carriage return, not the last of its
//   text, short enough and far enough from the end, comes with that
//   carriage return dropped, when the text then holds the phrase.
ExpectedBatch expected_batch(const std::string& text, std::string_view phrase, std::size_t from,
                             bool pass_crlf, std::size_t max_text, bool rules_in_walk) {
  ExpectedBatch batch{{}, {}, {}, text.size(), false};
  const auto add = [&](std::size_t start, std::size_t at, std::size_t length, std::string line) {
    batch.lines.emplace_back(start, at);
    batch.text_lengths.push_back(length);
    batch.texts.push_back(std::move(line));
  };
  for (std::size_t start = from; start < text.size();) {
    std::size_t line_feed = text.find('\n', start);
    std::size_t stop = std::string::npos;
    for (std::size_t i = start; i < line_feed; ++i) {
      if (pass_crlf && i + 1 == line_feed && text[i] == '\r') break;
      if (text[i] == '\r' || text[i] == '\x1a' || text[i] == '\0') {
        stop = i;
        break;
      }
    }
    const std::size_t head_phrase =
        stop != std::string::npos ? text.substr(start, stop - start).find(phrase) : 0;
    if (rules_in_walk && stop != std::string::npos && stop != start && text[stop] == '\x1a' &&
        (head_phrase != std::string::npos || stop - start <= max_text)) {
      const std::size_t at = head_phrase;
      if (at != std::string::npos) {
        if (stop - start > max_text) {
          batch.resume = start;
          batch.walk_bytes = true;
          return batch;
        }
        add(start, at, stop - start, text.substr(start, stop - start));
      }
      start = stop + 1;
      if (batch.lines.size() == LineBatch::kCapacity) {
        batch.resume = start;
        return batch;
      }
      continue;
    }
    const std::size_t at = text.substr(start, line_feed - start).find(phrase);
    const bool odd_pair_end =
        stop != std::string::npos && line_feed - start <= max_text &&
        ((stop + 1 == line_feed && text[stop] == '\0') ||
         (stop + 2 == line_feed && text[stop] == '\r' && text[stop + 1] == '\r'));
    bool one_stop = true;
    for (std::size_t i = stop + 1; stop != std::string::npos && i < line_feed; ++i) {
      if (pass_crlf && i + 1 == line_feed && text[i] == '\r') break;
      if (text[i] == '\r' || text[i] == '\x1a' || text[i] == '\0') one_stop = false;
    }
    const bool crlf_end = pass_crlf && line_feed > start && text[line_feed - 1] == '\r';
    const std::size_t text_end = line_feed - (crlf_end ? 1 : 0);
    const bool lone_carriage_return =
        rules_in_walk && !odd_pair_end && stop != std::string::npos && one_stop &&
        text[stop] == '\r' && stop + 1 < text_end &&
        text_end - start <= BitWalk::kLongestFixedLine && text_end - start <= max_text &&
        text.size() - start >= BitWalk::kFixedLineReach;
    if (lone_carriage_return) {
      const std::string fixed =
          text.substr(start, stop - start) + text.substr(stop + 1, text_end - stop - 1);
      const std::size_t fixed_at = fixed.find(phrase);
      if (fixed_at != std::string::npos) add(start, fixed_at, fixed.size(), fixed);
    } else if (odd_pair_end) {
      if (at != std::string::npos) {
        add(start, at, line_feed - 1 - start, text.substr(start, line_feed - 1 - start));
      }
    } else if (stop != std::string::npos) {
      add(start, at != std::string::npos ? at : FoundLine::kNoPhrase,
          unruled_line(stop - start, line_feed - start, one_stop), "");
    } else if (at != std::string::npos) {
      const std::size_t text_length = text_end - start;
      if (text_length > max_text) {
        batch.resume = start;
        batch.walk_bytes = true;
        return batch;
      }
      add(start, at, text_length, text.substr(start, text_length));
    }
    start = line_feed + 1;
    if (batch.lines.size() == LineBatch::kCapacity) {
      batch.resume = start;
      return batch;
    }
  }
  return batch;
}

// Where there is no vector unit, the bit walk searches as the skip search.
#ifdef QUARN_X86_VECTOR
constexpr bool kHasBitWalk = true;
#else
constexpr bool kHasBitWalk = false;
#endif

struct LinesPath {
  const char* name;
  std::string phrase;
  bool use_avx2;
  bool bit_walk;
  // Whether the finder rules a line cut by a Ctrl-Z, or with a lone
  // carriage return, itself: where the bit walk runs, not where it
  // searches as the skip search does.
  bool rules_in_walk;
};

void PrintTo(const LinesPath& path, std::ostream* out) { *out << path.name; }

class FindLinesTest : public ::testing::TestWithParam<LinesPath> {};

TEST_P(FindLinesTest, AgreesWithAPlainWalkOverTheLines) {
  const std::string& phrase = GetParam().phrase;
  const PhraseFinder finder(phrase, GetParam().use_avx2);
  // Lines long enough to cross chunks, carriage returns before and away
  // from line feeds, and the phrase cut short.
  const std::string pieces[] = {phrase,
                                phrase.substr(0, phrase.size() - 1),
                                phrase.substr(1),
                                phrase.substr(0, phrase.size() / 2),
                                phrase.substr(phrase.size() / 2),
                                "\n",
                                "\n",
                                "\r\n",
                                "\r",
                                "\x1a",
                                std::string(1, '\0'),
                                " 17 ",
                                std::string(40, 'x'),
                                std::string(70, 'y')};
  std::mt19937 random(23);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 40);
    for (int i = 0; i < count; ++i) {
      // Keep stop bytes rare, so that lines of the phrase alone fill the
      // batch too.
      std::size_t pick = random() % std::size(pieces);
      if (pick >= 8 && pick <= 10 && random() % 3 != 0) pick = 0;
      text += pieces[pick];
    }
    text += '\n';
    const std::size_t from = random() % 3 == 0 ? 0 : text.find('\n', random() % text.size()) + 1;
    const bool pass_crlf = random() % 2 == 0;
    const std::size_t max_text = random() % 2 == 0 ? 509 : 60;
    const ExpectedBatch expected =
        expected_batch(text, phrase, from, pass_crlf, max_text, GetParam().rules_in_walk);
    // The bit walk fixes some lines in place.
    const std::string original = text;
    LineBatch found;
    if (GetParam().bit_walk) {
      BitWalk(finder).find_lines(text.data() + from, text.data() + text.size(), pass_crlf,
                                 max_text, &found);
    } else {
      SkipSearch(finder).find_lines(text.data() + from, text.data() + text.size(), pass_crlf,
                                    max_text, &found);
    }
    const std::string where =
        "round " + std::to_string(round) + " from " + std::to_string(from) +
        (pass_crlf ? " past CR LF" : "") + " max " + std::to_string(max_text) + " in " +
        ::testing::PrintToString(original);
    ASSERT_EQ(expected.lines.size(), found.count) << where;
    for (std::size_t i = 0; i < found.count; ++i) {
      const FoundLine& line = found.lines[i];
      ASSERT_EQ(expected.lines[i].first, static_cast<std::size_t>(line.start - text.data()))
          << where << " line " << i;
      ASSERT_EQ(expected.lines[i].second, line.phrase_offset) << where << " line " << i;
      ASSERT_EQ(expected.text_lengths[i], line.text_length) << where << " line " << i;
      if (line.text_length < FoundLine::kUnruled) {
        ASSERT_EQ(expected.texts[i], std::string(line.start, line.text_length))
            << where << " line " << i;
      }
    }
    ASSERT_EQ(expected.resume, static_cast<std::size_t>(found.resume - text.data())) << where;
    ASSERT_EQ(expected.walk_bytes, found.walk_bytes) << where;
    ASSERT_EQ(expected.text_lengths.end() !=
                  std::find_if(expected.text_lengths.begin(), expected.text_lengths.end(),
                               [](std::size_t length) { return length >= FoundLine::kUnruled; }),
              found.has_unruled)
        << where;
  }
}

// The bit walk on both vector paths, with a phrase as long as its masks
// allow; beyond that, and for a phrase of two bytes, the search from hit to
// hit fills the batch. The skip search on both paths.
INSTANTIATE_TEST_SUITE_P(
    Paths, FindLinesTest,
    ::testing::Values(LinesPath{"Widest", std::string(kPhrase), true, true, kHasBitWalk},
                      LinesPath{"Sse2", std::string(kPhrase), false, true, kHasBitWalk},
                      LinesPath{"LongestWalkedPhrase", std::string(63, 'p') + "q", true, true,
                                kHasBitWalk},
                      LinesPath{"TooLongToWalk", std::string(64, 'p') + "q", true, true, false},
                      LinesPath{"TooShortToWalk", "pq", true, true, false},
                      LinesPath{"SkipSearchWidest", std::string(kPhrase), true, false, false},
                      LinesPath{"SkipSearchSse2", std::string(kPhrase), false, false, false}),
    [](const auto& path) { return std::string(path.param.name); });

}  // namespace

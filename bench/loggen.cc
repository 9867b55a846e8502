// quarn_loggen: writes a reproducible message-processing log for the
// benchmark. The same options and seed give the same bytes.
//
//   quarn_loggen --size 1G [--match-share 20] [--areas 1000] [--crlf]
//                [--odd-byte lone-cr|cr-cr-lf|nul-lf|ctrl-z]
//                [--huge-line | --nul-stretch] [--seed 1] [--out FILE]
//
// --odd-byte puts into every line what a reader of lines must treat on its
// own: a lone carriage return at a random place (never right before the line
// end), two carriage returns before the line feed, a NUL right before the
// line end, or a Ctrl-Z at a random place but never first. The lines are
// otherwise those of the log without the option (the same seed gives the
// same lines), and the odd bytes do not count against --size, so the two
// logs hold the same lines and, for all kinds but ctrl-z, give the same
// report.
//
// --huge-line writes one line of about --size bytes: noise without a line
// feed, then one matching line's text at its end, starting at a multiple of
// 510 bytes so that a reader that cuts long lines into pieces of 510 meets it
// as a piece of its own. --nul-stretch writes --size NUL bytes, a line feed
// and one matching line.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "area_picker.h"
#include "buffered_writer.h"
#include "log_lines.h"
#include "random.h"

namespace {

enum class OddByte { kNone, kLoneCr, kCrCrLf, kNulLf, kCtrlZ };

enum class Shape {
  kLines,       // ordinary lines, matching or noise
  kHugeLine,    // one line of --size bytes, the phrase at its end
  kNulStretch,  // --size NUL bytes, then one line
};

struct LogOptions {
  std::uint64_t size = 0;
  double match_share = 20;  // percent of the lines
  std::uint32_t areas = 1000;
  bool crlf = false;
  OddByte odd_byte = OddByte::kNone;
  Shape shape = Shape::kLines;
  std::uint64_t seed = 1;
  const char* out = nullptr;  // standard output when null
};

constexpr char kUsage[] =
    "usage: quarn_loggen --size BYTES[K|M|G] [--match-share PERCENT] [--areas N]\n"
    "                    [--crlf] [--odd-byte lone-cr|cr-cr-lf|nul-lf|ctrl-z]\n"
    "                    [--huge-line | --nul-stretch] [--seed N] [--out FILE]\n";

// A reader of lines cuts a longer line into pieces of this many bytes.
constexpr std::uint64_t kPieceSize = 510;

bool parse_unsigned(const char* text, std::uint64_t* value, const char** rest) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text, &end, 10);
  if (errno != 0) return false;
  *value = parsed;
  *rest = end;
  return true;
}

// BYTES with an optional binary suffix: 64M is 64 MiB.
bool parse_size(const char* text, std::uint64_t* size) {
  std::uint64_t value = 0;
  const char* rest = nullptr;
  if (!parse_unsigned(text, &value, &rest)) return false;
  unsigned shift = 0;
  switch (*rest) {
    case '\0': break;
    case 'k': case 'K': shift = 10; break;
    case 'm': case 'M': shift = 20; break;
    case 'g': case 'G': shift = 30; break;
    default: return false;
  }
  if (*rest != '\0' && rest[1] != '\0') return false;
  if (value > (UINT64_MAX >> shift)) return false;
  *size = value << shift;
  return true;
}

bool parse_percent(const char* text, double* percent) {
  char* end = nullptr;
  const double value = std::strtod(text, &end);
  if (end == text || *end != '\0' || !(value >= 0 && value <= 100)) return false;
  *percent = value;
  return true;
}

bool parse_count(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t* count) {
  const char* rest = nullptr;
  return parse_unsigned(text, count, &rest) && *rest == '\0' && *count >= low && *count <= high;
}

bool parse_odd_byte(std::string_view text, OddByte* odd_byte) {
  if (text == "lone-cr") {
    *odd_byte = OddByte::kLoneCr;
  } else if (text == "cr-cr-lf") {
    *odd_byte = OddByte::kCrCrLf;
  } else if (text == "nul-lf") {
    *odd_byte = OddByte::kNulLf;
  } else if (text == "ctrl-z") {
    *odd_byte = OddByte::kCtrlZ;
  } else {
    return false;
  }
  return true;
}

// Returns 0 when the options fit together, else 2 with a message.
int check_combination(const LogOptions& options) {
  const char* problem = nullptr;
  if (options.odd_byte == OddByte::kCrCrLf && options.crlf) {
    problem = "--odd-byte cr-cr-lf already ends every line in CR LF: drop --crlf";
  } else if (options.odd_byte != OddByte::kNone && options.shape != Shape::kLines) {
    problem = "--odd-byte goes with ordinary lines only, not with --huge-line or --nul-stretch";
  } else if (options.shape == Shape::kHugeLine && options.size < 2 * kPieceSize) {
    problem = "--huge-line needs a --size of at least 1020 bytes";
  }
  if (problem == nullptr) return 0;
  std::fprintf(stderr, "quarn_loggen: %s\n", problem);
  return 2;
}

// Returns 0 when the options are usable, else the exit status.
int parse_options(int argc, char** argv, LogOptions* options) {
  bool have_size = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--crlf") {
      options->crlf = true;
      continue;
    }
    if (option == "--huge-line" || option == "--nul-stretch") {
      const Shape shape = option == "--huge-line" ? Shape::kHugeLine : Shape::kNulStretch;
      if (options->shape != Shape::kLines && options->shape != shape) {
        std::fprintf(stderr, "quarn_loggen: --huge-line and --nul-stretch exclude each other\n");
        return 2;
      }
      options->shape = shape;
      continue;
    }
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 1;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "quarn_loggen: %s needs a value\n%s", argv[i], kUsage);
      return 2;
    }
    const char* value = argv[++i];
    std::uint64_t number = 0;
    bool ok = true;
    if (option == "--size") {
      ok = have_size = parse_size(value, &options->size);
    } else if (option == "--match-share") {
      ok = parse_percent(value, &options->match_share);
    } else if (option == "--areas") {
      ok = parse_count(value, 1, 100000000, &number);
      options->areas = static_cast<std::uint32_t>(number);
    } else if (option == "--odd-byte") {
      ok = parse_odd_byte(value, &options->odd_byte);
    } else if (option == "--seed") {
      ok = parse_count(value, 0, UINT64_MAX, &options->seed);
    } else if (option == "--out") {
      options->out = value;
    } else {
      std::fprintf(stderr, "quarn_loggen: unknown option %s\n%s", argv[i - 1], kUsage);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "quarn_loggen: bad value for %s: %s\n", argv[i - 1], value);
      return 2;
    }
  }
  if (!have_size) {
    std::fprintf(stderr, "quarn_loggen: --size is required\n%s", kUsage);
    return 2;
  }
  return check_combination(*options);
}

struct LogSummary {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::uint64_t matching_lines = 0;
  std::uint32_t areas_used = 0;
};

constexpr std::uint32_t kShortestNoise = 20;
constexpr std::uint32_t kLongestNoise = 200;

// Puts the odd byte into |line|, whose last |end_size| bytes are its line
// end. The places are drawn from a source of their own, so that the lines
// stay those of the same seed without the option.
void add_odd_byte(std::string& line, std::size_t end_size, OddByte odd_byte, Random& places) {
  const std::size_t text_size = line.size() - end_size;
  switch (odd_byte) {
    case OddByte::kNone:
      return;
    case OddByte::kLoneCr:
      // Never right before the line end: CR LF is no lone CR.
      line.insert(next_below(places, static_cast<std::uint32_t>(text_size)), 1, '\r');
      return;
    case OddByte::kCrCrLf:
      line.insert(text_size, "\r\r");  // before the LF
      return;
    case OddByte::kNulLf:
      line.insert(text_size, 1, '\0');
      return;
    case OddByte::kCtrlZ:
      // Never first: a Ctrl-Z that starts a line ends the log for a reader.
      line.insert(1 + next_below(places, static_cast<std::uint32_t>(text_size - 1)), 1, '\x1a');
      return;
  }
}

LogSummary write_lines(const LogOptions& options, BufferedWriter& writer) {
  Random random{options.seed};
  Random places{mix(options.seed ^ 0x0DDB17E5ull)};
  LogClock clock{static_cast<std::uint32_t>(next_below(random, 86400))};
  AreaPicker picker{options.areas, 0};
  const NoiseFiller filler = make_noise_filler(random);
  const std::string_view line_end = options.crlf ? "\r\n" : "\n";
  const double share = options.match_share / 100.0;
  LogSummary summary;
  std::uint64_t plain_bytes = 0;  // the odd bytes left out
  std::string line;
  line.reserve(2 * kLongestNoise);
  // The log ends before the first line that would pass the size, so that
  // every line stays of its kind.
  for (;;) {
    line.clear();
    const bool matching = chance(random, options.match_share);
    if (matching) {
      const double mean_line = summary.lines == 0 ? 100.0
                                                  : static_cast<double>(plain_bytes) /
                                                        static_cast<double>(summary.lines);
      const double matches_left =
          1.0 + static_cast<double>(options.size - plain_bytes) / mean_line * share;
      append_matching_line(line, pick_area(picker, matches_left, random), line_end, clock,
                           random);
    } else {
      append_noise_line(line, next_between(random, kShortestNoise, kLongestNoise), line_end,
                        filler, clock, random);
    }
    if (line.size() > options.size - plain_bytes) break;
    plain_bytes += line.size();
    add_odd_byte(line, line_end.size(), options.odd_byte, places);
    writer.write(line);
    summary.bytes += line.size();
    ++summary.lines;
    if (matching) ++summary.matching_lines;
    summary.areas_used = picker.first_unseen;
  }
  return summary;
}

// One line: noise with its line feeds turned into blanks, up to a multiple
// of the piece size, then the text of one matching line and the line end.
LogSummary write_huge_line(const LogOptions& options, BufferedWriter& writer) {
  Random random{options.seed};
  LogClock clock{static_cast<std::uint32_t>(next_below(random, 86400))};
  const NoiseFiller filler = make_noise_filler(random);
  std::string tail;
  append_matching_line(tail, 0, options.crlf ? "\r\n" : "\n", clock, random);
  const std::uint64_t room = options.size > tail.size() ? options.size - tail.size() : 0;
  const std::uint64_t noise_bytes = room / kPieceSize * kPieceSize;
  std::string line;
  for (std::uint64_t written = 0; written < noise_bytes;) {
    line.clear();
    append_noise_line(line, next_between(random, kShortestNoise, kLongestNoise), "\n", filler,
                      clock, random);
    // A noise line may end in the phrase cut short; the blank after it and
    // the digits of the next line keep the phrase from forming.
    line.back() = ' ';
    const std::uint64_t left = noise_bytes - written;
    if (line.size() > left) line.resize(static_cast<std::size_t>(left));
    writer.write(line);
    written += line.size();
  }
  writer.write(tail);
  LogSummary summary;
  summary.bytes = noise_bytes + tail.size();
  summary.lines = 1;
  summary.matching_lines = 1;
  summary.areas_used = 1;
  return summary;
}

// A stretch of NUL bytes without a line feed, then one matching line.
LogSummary write_nul_stretch(const LogOptions& options, BufferedWriter& writer) {
  Random random{options.seed};
  LogClock clock{static_cast<std::uint32_t>(next_below(random, 86400))};
  const std::string_view line_end = options.crlf ? "\r\n" : "\n";
  const std::string zeros(std::size_t{1} << 16, '\0');
  for (std::uint64_t left = options.size; left > 0;) {
    const std::size_t size = left < zeros.size() ? static_cast<std::size_t>(left) : zeros.size();
    writer.write(std::string_view(zeros.data(), size));
    left -= size;
  }
  std::string line(line_end);
  append_matching_line(line, 0, line_end, clock, random);
  writer.write(line);
  LogSummary summary;
  summary.bytes = options.size + line.size();
  summary.lines = 2;
  summary.matching_lines = 1;
  summary.areas_used = 1;
  return summary;
}

LogSummary write_log(const LogOptions& options, BufferedWriter& writer) {
  switch (options.shape) {
    case Shape::kHugeLine:
      return write_huge_line(options, writer);
    case Shape::kNulStretch:
      return write_nul_stretch(options, writer);
    case Shape::kLines:
      break;
  }
  return write_lines(options, writer);
}

const char* describe(const LogOptions& options) {
  switch (options.shape) {
    case Shape::kHugeLine: return ", one huge line";
    case Shape::kNulStretch: return ", a stretch of NUL bytes before one line";
    case Shape::kLines: break;
  }
  switch (options.odd_byte) {
    case OddByte::kLoneCr: return ", a lone CR in every line";
    case OddByte::kCrCrLf: return ", every line ends in CR CR LF";
    case OddByte::kNulLf: return ", a NUL before every line end";
    case OddByte::kCtrlZ: return ", a Ctrl-Z in every line";
    case OddByte::kNone: break;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  LogOptions options;
  const int status = parse_options(argc, argv, &options);
  if (status != 0) return status == 1 ? 0 : status;

  int fd = STDOUT_FILENO;
  if (options.out != nullptr) {
    fd = ::open(options.out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "quarn_loggen: cannot create %s: %s\n", options.out,
                   std::strerror(errno));
      return 1;
    }
  }
  BufferedWriter writer(fd, options.out != nullptr);
  const LogSummary summary = write_log(options, writer);
  writer.finish();
  if (writer.error() != 0) {
    std::fprintf(stderr, "quarn_loggen: cannot write %s: %s\n",
                 options.out != nullptr ? options.out : "the log", std::strerror(writer.error()));
    return 1;
  }
  std::fprintf(stderr,
               "quarn_loggen: %llu bytes, %llu lines, %llu matching, %lu of %lu areas used%s%s\n",
               static_cast<unsigned long long>(summary.bytes),
               static_cast<unsigned long long>(summary.lines),
               static_cast<unsigned long long>(summary.matching_lines),
               static_cast<unsigned long>(summary.areas_used),
               static_cast<unsigned long>(options.shape == Shape::kLines ? options.areas : 1),
               options.crlf ? ", CR LF" : "", describe(options));
  return 0;
}

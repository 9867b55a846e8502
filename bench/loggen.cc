// quarn_loggen: writes a reproducible message-processing log for the
// benchmark. The same options and seed give the same bytes.
//
//   quarn_loggen --size 1G [--match-share 20] [--areas 1000] [--crlf]
//                [--seed 1] [--out FILE]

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

struct LogOptions {
  std::uint64_t size = 0;
  double match_share = 20;  // percent of the lines
  std::uint32_t areas = 1000;
  bool crlf = false;
  std::uint64_t seed = 1;
  const char* out = nullptr;  // standard output when null
};

constexpr char kUsage[] =
    "usage: quarn_loggen --size BYTES[K|M|G] [--match-share PERCENT] [--areas N]\n"
    "                    [--crlf] [--seed N] [--out FILE]\n";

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

// Returns 0 when the options are usable, else the exit status.
int parse_options(int argc, char** argv, LogOptions* options) {
  bool have_size = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--crlf") {
      options->crlf = true;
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
  return 0;
}

struct LogSummary {
  std::uint64_t bytes = 0;
  std::uint64_t lines = 0;
  std::uint64_t matching_lines = 0;
  std::uint32_t areas_used = 0;
};

constexpr std::uint32_t kShortestNoise = 20;
constexpr std::uint32_t kLongestNoise = 200;

LogSummary write_log(const LogOptions& options, BufferedWriter& writer) {
  Random random{options.seed};
  LogClock clock{static_cast<std::uint32_t>(next_below(random, 86400))};
  AreaPicker picker{options.areas, 0};
  const NoiseFiller filler = make_noise_filler(random);
  const std::string_view line_end = options.crlf ? "\r\n" : "\n";
  const double share = options.match_share / 100.0;
  LogSummary summary;
  std::string line;
  line.reserve(2 * kLongestNoise);
  // The log ends before the first line that would pass the size, so that
  // every line stays of its kind.
  for (;;) {
    line.clear();
    const bool matching = chance(random, options.match_share);
    if (matching) {
      const double mean_line = summary.lines == 0 ? 100.0
                                                  : static_cast<double>(summary.bytes) /
                                                        static_cast<double>(summary.lines);
      const double matches_left =
          1.0 + static_cast<double>(options.size - summary.bytes) / mean_line * share;
      append_matching_line(line, pick_area(picker, matches_left, random), line_end, clock,
                           random);
    } else {
      append_noise_line(line, next_between(random, kShortestNoise, kLongestNoise), line_end,
                        filler, clock, random);
    }
    if (line.size() > options.size - summary.bytes) break;
    writer.write(line);
    summary.bytes += line.size();
    ++summary.lines;
    if (matching) ++summary.matching_lines;
    summary.areas_used = picker.first_unseen;
  }
  return summary;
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
               "quarn_loggen: %llu bytes, %llu lines, %llu matching, %lu of %lu areas used%s\n",
               static_cast<unsigned long long>(summary.bytes),
               static_cast<unsigned long long>(summary.lines),
               static_cast<unsigned long long>(summary.matching_lines),
               static_cast<unsigned long>(summary.areas_used),
               static_cast<unsigned long>(options.areas), options.crlf ? ", CR LF" : "");
  return 0;
}

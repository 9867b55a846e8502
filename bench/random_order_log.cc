// quarn_random_order_log: writes a log of N area names and R rounds in which
// every line matches: each round reports every name once, in an order of its
// own, shuffled with a fixed seed, and no count of 0. It measures a tally
// that meets every area everywhere in the log, with no hot areas, as a scan
// in chunks does at its worst. Optionally it also writes an area list of
// some of the names.
//
//   quarn_random_order_log [--names 1000000] [--rounds 15] [--seed 1]
//                          [--out FILE] [--list FILE [--list-names 1000]]
//
// The lines and names are those of quarn_loggen (log_lines.h); the list
// holds every (N / K)-th name, one per line, in area number order, and
// depends on N and K alone: --rounds 0 makes the list of a log made before.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "buffered_writer.h"
#include "log_lines.h"
#include "random.h"

namespace {

struct RandomOrderOptions {
  std::uint64_t names = 1000000;
  std::uint64_t rounds = 15;
  std::uint64_t seed = 1;
  std::uint64_t list_names = 1000;
  const char* out = nullptr;   // standard output when null
  const char* list = nullptr;  // no list when null
};

constexpr char kUsage[] =
    "usage: quarn_random_order_log [--names N] [--rounds R] [--seed S] [--out FILE]\n"
    "                              [--list FILE [--list-names K]]\n";

// Area numbers are 32-bit and the shuffle draws below 2^32.
constexpr std::uint64_t kMostNames = 100000000;

bool parse_count(const char* text, std::uint64_t low, std::uint64_t high, std::uint64_t* count) {
  if (*text < '0' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < low || value > high) return false;
  *count = value;
  return true;
}

// Returns 0 when the options are usable, 1 after --help, else 2.
int parse_options(int argc, char** argv, RandomOrderOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 1;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "quarn_random_order_log: %s needs a value\n%s", argv[i], kUsage);
      return 2;
    }
    const char* value = argv[++i];
    bool ok = true;
    if (option == "--names") {
      ok = parse_count(value, 1, kMostNames, &options->names);
    } else if (option == "--rounds") {
      ok = parse_count(value, 0, 1000000, &options->rounds);
    } else if (option == "--seed") {
      ok = parse_count(value, 0, UINT64_MAX, &options->seed);
    } else if (option == "--list-names") {
      ok = parse_count(value, 1, kMostNames, &options->list_names);
    } else if (option == "--out") {
      options->out = value;
    } else if (option == "--list") {
      options->list = value;
    } else {
      std::fprintf(stderr, "quarn_random_order_log: unknown option %s\n%s", argv[i - 1], kUsage);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "quarn_random_order_log: bad value for %s: %s\n", argv[i - 1], value);
      return 2;
    }
  }
  if (options->list != nullptr && options->list_names > options->names) {
    std::fprintf(stderr, "quarn_random_order_log: --list-names exceeds --names\n");
    return 2;
  }
  return 0;
}

// A descriptor for |path|, or standard output when it is null; -1 with a
// message when the file cannot be made.
int create_output(const char* path) {
  if (path == nullptr) return STDOUT_FILENO;
  const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::fprintf(stderr, "quarn_random_order_log: cannot create %s: %s\n", path,
                 std::strerror(errno));
  }
  return fd;
}

bool finish(BufferedWriter& writer, const char* path) {
  writer.finish();
  if (writer.error() == 0) return true;
  std::fprintf(stderr, "quarn_random_order_log: cannot write %s: %s\n",
               path != nullptr ? path : "the log", std::strerror(writer.error()));
  return false;
}

// Fisher-Yates: every order of the names is as likely as every other.
void shuffle(std::vector<std::uint32_t>& order, Random& random) {
  for (std::size_t i = order.size(); i > 1; --i) {
    const std::size_t j = next_below(random, static_cast<std::uint32_t>(i));
    std::swap(order[i - 1], order[j]);
  }
}

// No line reports 0: with an area list, only the listed areas are tallied,
// and the tally stays as small as the list.
constexpr bool kNeverZero = true;

std::uint64_t write_log(const RandomOrderOptions& options, BufferedWriter& writer) {
  Random random{options.seed};
  LogClock clock{next_below(random, 86400)};
  std::vector<std::uint32_t> order(options.names);
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<std::uint32_t>(i);
  std::string line;
  std::uint64_t bytes = 0;
  for (std::uint64_t round = 0; round < options.rounds; ++round) {
    shuffle(order, random);
    for (const std::uint32_t area : order) {
      line.clear();
      append_matching_line(line, area, "\n", clock, random, kNeverZero);
      writer.write(line);
      bytes += line.size();
    }
  }
  return bytes;
}

void write_list(const RandomOrderOptions& options, BufferedWriter& writer) {
  const std::uint64_t step = options.names / options.list_names;
  std::string line;
  for (std::uint64_t k = 0; k < options.list_names; ++k) {
    line.clear();
    append_area_name(line, static_cast<std::uint32_t>(k * step));
    line.push_back('\n');
    writer.write(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  RandomOrderOptions options;
  const int status = parse_options(argc, argv, &options);
  if (status != 0) return status == 1 ? 0 : status;

  if (options.list != nullptr) {
    const int fd = create_output(options.list);
    if (fd < 0) return 1;
    BufferedWriter writer(fd, true);
    write_list(options, writer);
    if (!finish(writer, options.list)) return 1;
  }

  const int fd = create_output(options.out);
  if (fd < 0) return 1;
  BufferedWriter writer(fd, options.out != nullptr);
  const std::uint64_t bytes = write_log(options, writer);
  if (!finish(writer, options.out)) return 1;
  std::fprintf(stderr, "quarn_random_order_log: %llu bytes, %llu names x %llu rounds in random order\n",
               static_cast<unsigned long long>(bytes),
               static_cast<unsigned long long>(options.names),
               static_cast<unsigned long long>(options.rounds));
  return 0;
}

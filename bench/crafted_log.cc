// quarn_crafted_log: writes a log in which each of N area names is reported
// R times, all N names in turn, R rounds. It measures what a lookup of the
// tally costs when the names are chosen by someone who knows the name hash.
//
//   quarn_crafted_log [--crafted] [--names 20000] [--repeat 100] [--out FILE]
//
// The names are "AREA." and eight digits in base 32. Without --crafted they
// are the first N of them; with --crafted only those whose fixed-seed hash
// (fixed_seed_hash.h) falls in one slot of an index that holds N names, found
// by trying them in order. The two logs have the same size and shape.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "buffered_writer.h"
#include "fixed_seed_hash.h"

namespace {

struct CraftedLogOptions {
  bool crafted = false;
  std::uint64_t names = 20000;
  std::uint64_t repeat = 100;
  const char* out = nullptr;  // standard output when null
};

constexpr char kUsage[] =
    "usage: quarn_crafted_log [--crafted] [--names N] [--repeat R] [--out FILE]\n";

bool parse_count(const char* text, std::uint64_t* count) {
  if (*text < '1' || *text > '9') return false;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || value > 100000000) return false;
  *count = value;
  return true;
}

// Returns 0 when the options are usable, 1 after --help, else 2.
int parse_options(int argc, char** argv, CraftedLogOptions* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--crafted") {
      options->crafted = true;
      continue;
    }
    if (option == "--help" || option == "-h") {
      std::fputs(kUsage, stdout);
      return 1;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "quarn_crafted_log: %s needs a value\n%s", argv[i], kUsage);
      return 2;
    }
    const char* value = argv[++i];
    bool ok = true;
    if (option == "--names") {
      ok = parse_count(value, &options->names);
    } else if (option == "--repeat") {
      ok = parse_count(value, &options->repeat);
    } else if (option == "--out") {
      options->out = value;
    } else {
      std::fprintf(stderr, "quarn_crafted_log: unknown option %s\n%s", argv[i - 1], kUsage);
      return 2;
    }
    if (!ok) {
      std::fprintf(stderr, "quarn_crafted_log: bad value for %s: %s\n", argv[i - 1], value);
      return 2;
    }
  }
  return 0;
}

constexpr std::string_view kNamePrefix = "AREA.";
constexpr std::size_t kNameDigits = 8;
constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// The candidate names in order, counted up in place: a search tries about a
// billion of them.
class CandidateName {
 public:
  CandidateName() : text_(kNamePrefix) { text_.append(kNameDigits, kDigits[0]); }

  std::string_view text() const { return text_; }

  void next() {
    for (std::size_t i = text_.size(); i-- > kNamePrefix.size();) {
      char& digit = text_[i];
      if (digit != kDigits[31]) {
        digit = digit == '9' ? 'A' : static_cast<char>(digit + 1);
        return;
      }
      digit = kDigits[0];
    }
  }

 private:
  std::string text_;
};

// The table size that the tally's index reaches for |names| names: a power
// of two, at least 64, at least twice the number of names.
std::uint64_t index_capacity(std::uint64_t names) {
  std::uint64_t capacity = 64;
  while (capacity < names * 2) capacity *= 2;
  return capacity;
}

std::vector<std::string> choose_names(const CraftedLogOptions& options) {
  std::vector<std::string> names;
  names.reserve(options.names);
  const std::uint64_t mask = index_capacity(options.names) - 1;
  CandidateName candidate;
  const std::uint64_t slot = fixed_seed_hash(candidate.text()) & mask;
  for (; names.size() < options.names; candidate.next()) {
    // Every smaller table on the way there takes fewer of the same bits, so
    // the names collide from the first insert on.
    if (!options.crafted || (fixed_seed_hash(candidate.text()) & mask) == slot) {
      names.emplace_back(candidate.text());
    }
  }
  return names;
}

void append_line(std::string& line, std::uint64_t round, std::string_view name) {
  char prefix[32];
  const unsigned count = static_cast<unsigned>(round % 20 + 1);
  const int size = std::snprintf(prefix, sizeof prefix, "%06u %u new messages in ",
                                 static_cast<unsigned>(round % 240000), count);
  line.append(prefix, static_cast<std::size_t>(size));
  line.append(name);
  line.push_back('\n');
}

}  // namespace

int main(int argc, char** argv) {
  CraftedLogOptions options;
  const int status = parse_options(argc, argv, &options);
  if (status != 0) return status == 1 ? 0 : status;

  const std::vector<std::string> names = choose_names(options);
  int fd = STDOUT_FILENO;
  if (options.out != nullptr) {
    fd = ::open(options.out, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "quarn_crafted_log: cannot create %s: %s\n", options.out,
                   std::strerror(errno));
      return 1;
    }
  }
  BufferedWriter writer(fd, options.out != nullptr);
  std::string line;
  std::uint64_t bytes = 0;
  for (std::uint64_t round = 0; round < options.repeat; ++round) {
    for (const std::string& name : names) {
      line.clear();
      append_line(line, round, name);
      writer.write(line);
      bytes += line.size();
    }
  }
  writer.finish();
  if (writer.error() != 0) {
    std::fprintf(stderr, "quarn_crafted_log: cannot write %s: %s\n",
                 options.out != nullptr ? options.out : "the log", std::strerror(writer.error()));
    return 1;
  }
  std::fprintf(stderr, "quarn_crafted_log: %llu bytes, %llu names%s x %llu lines\n",
               static_cast<unsigned long long>(bytes),
               static_cast<unsigned long long>(names.size()),
               options.crafted ? " crafted to collide under the fixed-seed hash" : "",
               static_cast<unsigned long long>(options.repeat));
  return 0;
}

#include "analysis/parallel_scan.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>

#include "analysis/line_reader.h"
#include "analysis/phrase_finder.h"
#include "base/platform.h"
#include "base/run_settings.h"
#include "tally/share_tally.h"
#include "tally/tally.h"

namespace {

// A thread's block: large enough that a read costs little per byte, small
// enough that a block per thread keeps a run with every CPU lean.
constexpr std::size_t kShareBlockSize = 256 << 10;
// The search for a share's first line feed; the lines of a log are short.
constexpr std::size_t kProbeSize = 4 << 10;
// A share's thread needs little stack: its block and its tally are on the
// heap. Set explicitly, since the default follows the stack limit of the
// process, which may be far smaller or far larger.
constexpr std::size_t kThreadStackSize = 256 << 10;
// With many areas, where nearly every line of a share names an area new to
// the share, the merge repeats most of the work of one pass, and few threads
// do not win it back. Measured on log B of the benchmark (a million areas):
// one pass 1.24 s; 2 threads 2.5 s, 4 threads 1.08 s, 6 threads 0.78 s, 15
// threads 0.63 s. So a scan of up to kFewShares shares gives up for one
// pass when a share finds more than 3 new areas in 4 lines over its first
// kDistinctCheckLines matching lines.
constexpr std::size_t kFewShares = 4;
constexpr std::int64_t kDistinctCheckLines = 1 << 16;
// How often a share looks whether another one gave up.
constexpr std::int64_t kGiveUpPollLines = 1 << 12;

enum class ProbeStatus { kFound, kNone, kError };

struct Probe {
  ProbeStatus status;
  std::uint64_t offset;  // the line feed, for kFound
};

// The first line feed at or after |from|.
Probe find_line_feed(int fd, std::uint64_t from) {
  char buffer[kProbeSize];
  for (;;) {
    const std::int64_t got = read_at(fd, buffer, sizeof buffer, from);
    if (got < 0) return Probe{ProbeStatus::kError, 0};
    if (got == 0) return Probe{ProbeStatus::kNone, 0};
    if (const void* lf = std::memchr(buffer, '\n', static_cast<std::size_t>(got))) {
      return Probe{ProbeStatus::kFound,
                   from + static_cast<std::uint64_t>(static_cast<const char*>(lf) - buffer)};
    }
    from += static_cast<std::uint64_t>(got);
  }
}

// Each share on cache lines of its own: its thread writes the tally's
// counters on every matching line, and a neighbour's thread reading the same
// line would take it away each time.
struct alignas(64) Share {
  Share(int file, std::uint64_t from, std::uint64_t to, bool filter, const NameIndex& list_index)
      : fd(file), start(from), limit(to), tally(filter, list_index) {}

  int fd;
  std::uint64_t start;
  std::uint64_t limit;  // LineReader::kToEndOfFile for the last share
  ShareTally tally;

  // Set by scan_share.
  std::int64_t matched_lines = 0;
  bool out_of_memory = false;
  bool read_failed = false;
  int read_errno = 0;
  // The share ended before its limit: the file ends there for one pass too.
  bool ended_file = false;

  // For a scan of few shares: set by the share that finds too many areas,
  // after which the others stop too and one pass scans the log.
  std::atomic<bool>* give_up = nullptr;
};

void scan_share(Share& share) {
  const ThreadReadDescriptor file(share.fd);
  LineReader reader(file.fd(), share.start, share.limit, kShareBlockSize);
  if (!reader.allocated()) {
    share.out_of_memory = true;
    return;
  }
  const PhraseFinder phrase(kMessagesPhrase);
  Line line;
  std::size_t phrase_offset = 0;
  ReadResult read;
  while ((read = reader.read_line_containing(phrase, &line, &phrase_offset)) ==
         ReadResult::kLine) {
    ++share.matched_lines;
    const LogRecord record = parse_log_line(line.text, phrase_offset);
    if (!share.tally.add(record.area, record.count)) {
      share.out_of_memory = true;
      return;
    }
    if (share.give_up != nullptr && share.matched_lines % kGiveUpPollLines == 0) {
      if (share.matched_lines == kDistinctCheckLines &&
          share.tally.size() * 4 > static_cast<std::size_t>(kDistinctCheckLines) * 3) {
        share.give_up->store(true, std::memory_order_relaxed);
      }
      if (share.give_up->load(std::memory_order_relaxed)) return;
    }
  }
  if (read == ReadResult::kError) {
    share.read_failed = true;
    share.read_errno = reader.error() != 0 ? reader.error() : EIO;
    return;
  }
  share.ended_file = reader.offset() != share.limit;
}

void run_share(void* share) { scan_share(*static_cast<Share*>(share)); }

// The threads of the shares after the first; the calling thread scans the
// first itself, and any share whose thread could not be started. Every
// thread started is joined, on every path.
class ShareThreads {
 public:
  ShareThreads() = default;
  ~ShareThreads() { join_all(); }
  ShareThreads(const ShareThreads&) = delete;
  ShareThreads& operator=(const ShareThreads&) = delete;

  // False when the thread could not be started.
  bool start(Share& share) {
    const bool started = start_thread(&threads_[count_], kThreadStackSize, run_share, &share);
    if (started) ++count_;
    return started;
  }

  void join_all() {
    for (; count_ > 0; --count_) join_thread(threads_[count_ - 1]);
  }

 private:
  NativeThread threads_[kMaxShares];
  std::size_t count_ = 0;
};

ScanResult scan_in_one_pass(int fd, TallyList& list, OutputStream& diagnostic) {
  LineReader reader(fd, 0, LineReader::kToEndOfFile);
  if (!reader.allocated()) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  return scan_log(reader, list, diagnostic);
}

// The starts of the non-empty shares; 0 when a boundary cannot be read.
std::size_t find_share_starts(int fd, const std::uint64_t* nominal_starts, std::size_t share_count,
                              std::uint64_t* starts) {
  starts[0] = 0;
  std::size_t count = 1;
  for (std::size_t i = 1; i < share_count; ++i) {
    // A line running past this nominal start from the one before has its
    // line feed after it: the share before ends there too.
    if (starts[count - 1] > nominal_starts[i]) continue;
    const Probe probe = find_line_feed(fd, nominal_starts[i]);
    if (probe.status == ProbeStatus::kError) return 0;
    if (probe.status == ProbeStatus::kNone) break;
    if (probe.offset + 1 > starts[count - 1]) starts[count++] = probe.offset + 1;
  }
  return count;
}

}  // namespace

ScanResult scan_log_in_shares(int fd, const std::uint64_t* nominal_starts, std::size_t share_count,
                              TallyList& list, OutputStream& diagnostic) {
  // With the filter on, the first line of an empty list creates its entry
  // whatever its count, which only one pass decides.
  if (run_settings.debug_trace || (run_settings.area_filter && list.head == nullptr) ||
      share_count < 2 || share_count > kMaxShares) {
    return scan_in_one_pass(fd, list, diagnostic);
  }
  std::uint64_t starts[kMaxShares];
  const std::size_t count = find_share_starts(fd, nominal_starts, share_count, starts);
  if (count < 2) return scan_in_one_pass(fd, list, diagnostic);

  std::atomic<bool> give_up{false};
  std::unique_ptr<Share> shares[kMaxShares];
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint64_t limit = i + 1 < count ? starts[i + 1] : LineReader::kToEndOfFile;
    shares[i].reset(
        new (std::nothrow) Share(fd, starts[i], limit, run_settings.area_filter, list.index));
    if (shares[i] == nullptr) {
      for (std::size_t j = 0; j < i; ++j) shares[j].reset();
      return scan_in_one_pass(fd, list, diagnostic);
    }
    if (count <= kFewShares) shares[i]->give_up = &give_up;
  }
  {
    ShareThreads threads;
    bool own[kMaxShares] = {};
    for (std::size_t i = 1; i < count; ++i) own[i] = !threads.start(*shares[i]);
    scan_share(*shares[0]);
    for (std::size_t i = 1; i < count; ++i) {
      if (own[i]) scan_share(*shares[i]);
    }
  }

  if (give_up.load(std::memory_order_relaxed)) {
    for (std::size_t i = 0; i < count; ++i) shares[i].reset();
    return scan_in_one_pass(fd, list, diagnostic);
  }

  // The shares that one pass would have read, and how it would have ended.
  std::size_t used = 0;
  bool fall_back = false;
  ScanResult result{ScanStatus::kDone, 0, 0};
  while (used < count) {
    const Share& share = *shares[used++];
    if (share.read_failed) {
      result.status = ScanStatus::kReadError;
      result.read_errno = share.read_errno;
      return result;
    }
    if (share.out_of_memory) {
      fall_back = true;
      break;
    }
    result.matched_lines += share.matched_lines;
    if (share.ended_file) break;
  }
  const ShareTally* tallies[kMaxShares];
  for (std::size_t i = 0; i < used; ++i) tallies[i] = &shares[i]->tally;
  if (fall_back || !sums_stay_below_limits(list, tallies, used)) {
    for (std::size_t i = 0; i < count; ++i) shares[i].reset();
    return scan_in_one_pass(fd, list, diagnostic);
  }
  for (std::size_t i = 0; i < used; ++i) {
    if (!merge_share(list, shares[i]->tally)) {
      result.status = ScanStatus::kOutOfMemory;
      return result;
    }
    // Each share's memory goes as soon as the list holds its areas.
    shares[i].reset();
  }
  return result;
}

// Feeds arbitrary bytes as a log, and optionally as an area list, through the
// real reader, scan, tally list, report and teardown, and checks every stage
// against the program's own invariants and against a plain model of the same
// rules (scan_model.h).
//
// Input layout:
//   byte 0  run flags: bit 0 debug_trace, bit 1 right_layout, bit 2
//           show_totals, bit 3 area_filter; bit 4: an area list follows;
//           bit 5: the second phrase search keeps off AVX2;
//           bit 6: the report goes to a full device (/dev/full);
//           bit 7 (without bit 6): both streams share one file, as under 2>&1
//   byte 1  block sizes of the readers, two 4-bit choices from kBlockSizes;
//           also, without debug_trace, the size of the chunks of the scan on
//           several threads (1 + byte % 97) and their threads (2 + byte % 7),
//           which must match one pass
//   then, with bit 4: a 2-byte little-endian length and the area list bytes
//           (cut short where the input ends)
//   rest    the log

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <fcntl.h>

#include "analysis/area_list.h"
#include "analysis/line_reader.h"
#include "analysis/log_scan.h"
#include "analysis/parallel_scan.h"
#include "analysis/phrase_finder.h"
#include "analysis/report.h"
#include "base/output_stream.h"
#include "base/platform.h"
#include "base/run_settings.h"
#include "fuzz_support.h"
#include "memory_file.h"
#include "scan_model.h"
#include "tally/tally.h"

namespace {

// Tiny blocks put block boundaries inside lines, phrases and CR LF pairs;
// the large ones are what the program itself uses.
constexpr std::size_t kBlockSizes[16] = {64,  128, 192,  256,  320,  384,  448,     512,
                                         576, 640, 1000, 1024, 1088, 4096, 1 << 16, 1 << 20};

struct FuzzInput {
  ModelFlags flags;
  bool has_area_list;
  bool use_avx2;
  bool report_to_full_device;
  bool shared_stream_file;
  std::size_t scan_block;
  std::size_t second_block;
  std::size_t plain_block;
  std::size_t share_size;
  std::size_t share_threads;
  std::string_view area_list;
  std::string_view log;
};

bool split_input(const std::uint8_t* data, std::size_t size, FuzzInput* input) {
  if (size < 2) return false;
  const std::uint8_t flags = data[0];
  input->flags = ModelFlags{(flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0,
                            (flags & 8) != 0};
  input->has_area_list = (flags & 16) != 0;
  input->use_avx2 = (flags & 32) == 0;
  input->report_to_full_device = (flags & 64) != 0;
  input->shared_stream_file = (flags & 128) != 0 && !input->report_to_full_device;
  const unsigned low = data[1] & 15u;
  const unsigned high = data[1] >> 4;
  input->scan_block = kBlockSizes[low];
  input->second_block = kBlockSizes[high];
  input->plain_block = kBlockSizes[low ^ high];
  input->share_size = 1 + data[1] % 97u;
  input->share_threads = 2 + data[1] % 7u;

  const char* rest = reinterpret_cast<const char*>(data) + 2;
  std::size_t left = size - 2;
  input->area_list = std::string_view();
  if (input->has_area_list) {
    std::size_t length = 0;
    if (left >= 2) {
      length = static_cast<std::size_t>(rest[0] & 0xFF) |
               static_cast<std::size_t>(rest[1] & 0xFF) << 8;
      rest += 2;
      left -= 2;
    } else {
      rest += left;
      left = 0;
    }
    if (length > left) length = left;
    input->area_list = std::string_view(rest, length);
    rest += length;
    left -= length;
  }
  input->log = std::string_view(rest, left);
  return true;
}

int open_full_device() {
  const int fd = open("/dev/full", O_WRONLY | O_CLOEXEC);
  FUZZ_CHECK(fd >= 0);
  return fd;
}

struct Files {
  MemoryFile result;
  MemoryFile diagnostic;
  MemoryFile log;
  MemoryFile area_list;
  int full_device = open_full_device();
  MemoryFile shares_result;
  MemoryFile shares_diagnostic;
};

Files& files() {
  static Files* const kFiles = new Files;
  return *kFiles;
}

std::vector<std::pair<std::string, std::int64_t>> entries_of(const TallyList& list) {
  std::vector<std::pair<std::string, std::int64_t>> entries;
  for (const AreaNode* node = list.head; node != nullptr; node = node->next) {
    FUZZ_CHECK(node->entry.name != nullptr);
    entries.emplace_back(node->entry.name, node->entry.count);
  }
  return entries;
}

// The invariants that the report must keep whatever the model says.
void check_report_shape(const std::string& report, const ModelFlags& flags, std::int64_t width,
                        const std::vector<std::pair<std::string, std::int64_t>>& entries,
                        std::int64_t sum) {
  std::vector<std::string_view> lines;
  std::string_view rest = report;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    FUZZ_CHECK(end != std::string_view::npos);  // every line is ended
    lines.push_back(rest.substr(0, end));
    rest.remove_prefix(end + 1);
  }
  const std::size_t totals_lines = flags.show_totals ? 2 : 0;
  FUZZ_CHECK(lines.size() == entries.size() + totals_lines);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string_view line = lines[i];
    const std::string& name = entries[i].first;
    const std::string count = std::to_string(entries[i].second);
    if (flags.right_layout) {
      // The count right-aligned in nine characters or more, a blank, the name.
      FUZZ_CHECK(line.size() >= name.size() + 1);
      const std::string_view field = line.substr(0, line.size() - name.size() - 1);
      FUZZ_CHECK(line.substr(field.size()) == " " + name);
      FUZZ_CHECK(field.size() == (count.size() < 9 ? 9 : count.size()));
      FUZZ_CHECK(field.substr(field.size() - count.size()) == count);
      FUZZ_CHECK(field.find_first_not_of(' ') == field.size() - count.size());
    } else {
      // Names hold no byte of 0x20 or less, so the last blank is the one
      // before the count, and everything before it is W characters wide.
      const std::size_t blank = line.rfind(' ');
      FUZZ_CHECK(blank != std::string_view::npos);
      FUZZ_CHECK(static_cast<std::int64_t>(blank) == width);
      FUZZ_CHECK(line.substr(blank + 1) == count);
      FUZZ_CHECK(line.substr(0, name.size()) == name);
      FUZZ_CHECK(line.find_first_not_of('.', name.size()) == blank);
    }
  }
  if (flags.show_totals) {
    FUZZ_CHECK(lines[entries.size()].empty());
    FUZZ_CHECK(lines[entries.size() + 1] == "Total " + std::to_string(sum) + " messages in " +
                                                std::to_string(entries.size()) + " areas");
  }
}

// next_line_containing must deliver exactly the lines of read_line whose text
// holds the phrase, whatever the block sizes, the search loop and the vector
// path; read_line itself must deliver the model's lines.
void check_readers_agree(const FuzzInput& input, const std::vector<ModelLine>& model) {
  struct Hit {
    std::string text;
    std::size_t phrase_offset;
    bool operator==(const Hit& other) const {
      return text == other.text && phrase_offset == other.phrase_offset;
    }
  };
  MemoryFile& log = files().log;
  const int fd = log.fd();
  // Each search loop, each on its own reader.
  std::vector<Hit> hits_of_loop[3];
  const SearchLoop loops[3] = {SearchLoop::kByDensity, SearchLoop::kSkipSearch,
                               SearchLoop::kBitWalk};
  for (std::size_t i = 0; i < 3; ++i) {
    FUZZ_CHECK(log.rewind());
    LineReader reader(fd, input.second_block, loops[i]);
    FUZZ_CHECK(reader.allocated());
    const PhraseFinder finder(kMessagesPhrase, input.use_avx2);
    while (const FoundLine* found = reader.next_line_containing(finder)) {
      hits_of_loop[i].push_back(
          Hit{std::string(found->start, found->text_length), found->phrase_offset});
    }
    FUZZ_CHECK(reader.finished_result() == ReadResult::kEnd);
    FUZZ_CHECK(reader.next_line_containing(finder) == nullptr);
  }
  FUZZ_CHECK(hits_of_loop[0] == hits_of_loop[1]);
  FUZZ_CHECK(hits_of_loop[0] == hits_of_loop[2]);
  const std::vector<Hit>& hits = hits_of_loop[0];
  FUZZ_CHECK(log.rewind());
  LineReader reader(fd, input.plain_block);
  FUZZ_CHECK(reader.allocated());
  Line line;
  ReadResult read;
  std::size_t lines_read = 0;
  std::size_t hits_matched = 0;
  while ((read = reader.read_line(&line)) == ReadResult::kLine) {
    FUZZ_CHECK(lines_read < model.size());
    FUZZ_CHECK(line.text == model[lines_read].text);
    FUZZ_CHECK(line.has_line_feed == model[lines_read].has_line_feed);
    ++lines_read;
    const std::size_t offset = line.text.find(kMessagesPhrase);
    if (offset == std::string_view::npos) continue;
    FUZZ_CHECK(hits_matched < hits.size());
    const Hit& hit = hits[hits_matched++];
    FUZZ_CHECK(hit.text == line.text);
    FUZZ_CHECK(hit.phrase_offset == offset);
  }
  FUZZ_CHECK(read == ReadResult::kEnd);
  FUZZ_CHECK(reader.read_line(&line) == ReadResult::kEnd);
  FUZZ_CHECK(lines_read == model.size());
  FUZZ_CHECK(hits_matched == hits.size());
}

// The phrase search on its own, on both vector paths, from every start in
// the first block of the log.
void check_phrase_finder(std::string_view bytes) {
  const PhraseFinder with_avx2(kMessagesPhrase, true);
  const PhraseFinder without_avx2(kMessagesPhrase, false);
  const std::size_t starts = bytes.size() < 64 ? bytes.size() : 64;
  for (std::size_t start = 0; start <= starts; ++start) {
    const std::string_view tail = bytes.substr(start);
    const std::size_t expected = tail.find(kMessagesPhrase);
    const char* begin = tail.data();
    const char* end = begin + tail.size();
    for (const PhraseFinder* finder : {&with_avx2, &without_avx2}) {
      const char* found = finder->find(begin, end);
      if (expected == std::string_view::npos) {
        FUZZ_CHECK(found == nullptr);
      } else {
        FUZZ_CHECK(found == begin + expected);
      }
    }
  }
}

// The scan in tiny chunks on several threads, from the same area list, and
// its report on as many: the same list, max_name_length, matched lines and
// report as one pass, and nothing on the diagnostic stream.
void check_scan_in_shares(const FuzzInput& input, const ModelTally& model,
                          const std::string& expected_report) {
  if (input.flags.debug_trace) return;
  Files& f = files();
  FUZZ_CHECK(f.shares_result.replace({}));
  FUZZ_CHECK(f.shares_diagnostic.replace({}));
  max_name_length = 0;
  auto streams = std::make_unique<Streams>(f.shares_result.fd(), f.shares_diagnostic.fd());
  TallyList list;
  FUZZ_CHECK(list.allocated());
  if (input.has_area_list) {
    FUZZ_CHECK(f.area_list.rewind());
    FUZZ_CHECK(read_area_list(f.area_list.fd(), list, streams->diagnostic).status ==
               AreaListStatus::kRead);
  }
  // An area a stretch, so that a report of eight areas or more is made on
  // threads too.
  const ChunkedScan plan{input.share_threads, input.share_size, 64, read_at, 1};
  const ScanResult scan =
      scan_log_in_chunks(f.log.fd(), input.log.size(), plan, list, streams->diagnostic);
  FUZZ_CHECK(scan.status == ScanStatus::kDone);
  FUZZ_CHECK(scan.matched_lines == model.matched_lines);
  FUZZ_CHECK(entries_of(list) == model.entries);
  FUZZ_CHECK(max_name_length == static_cast<std::int64_t>(model.longest_name));
  const std::int64_t areas = traverse(list, streams->result, scan.threads);
  FUZZ_CHECK(deltree(list, streams->diagnostic) == areas);
  streams->result.flush();
  streams->diagnostic.flush();
  FUZZ_CHECK(f.shares_result.bytes() == expected_report);
  FUZZ_CHECK(f.shares_diagnostic.bytes().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzInput input;
  if (!split_input(data, size, &input)) return 0;
  const ModelFlags& flags = input.flags;

  reset_process_state();
  run_settings.debug_trace = flags.debug_trace;
  run_settings.right_layout = flags.right_layout;
  run_settings.show_totals = flags.show_totals;
  run_settings.area_filter = flags.area_filter;

  Files& f = files();
  FUZZ_CHECK(f.result.replace({}));
  FUZZ_CHECK(f.diagnostic.replace({}));
  // The report's own descriptor: the tie makes what reaches a shared file
  // the trace up to the report, the report, then the teardown's trace.
  const int result_fd = input.report_to_full_device ? f.full_device
                        : input.shared_stream_file  ? f.diagnostic.fd()
                                                    : f.result.fd();
  auto streams = std::make_unique<Streams>(result_fd, f.diagnostic.fd());

  ModelTally model;
  TallyList list;
  FUZZ_CHECK(list.allocated());
  if (input.has_area_list) {
    model_read_area_list(model, input.area_list, flags);
    FUZZ_CHECK(f.area_list.replace(input.area_list));
    const AreaListResult read = read_area_list(f.area_list.fd(), list, streams->diagnostic);
    FUZZ_CHECK(read.status == AreaListStatus::kRead || read.status == AreaListStatus::kNoAreas);
    FUZZ_CHECK((read.status == AreaListStatus::kRead) == !model.entries.empty());
    if (read.status == AreaListStatus::kNoAreas) {
      // The run ends here, with nothing in the list.
      FUZZ_CHECK(list.head == nullptr);
      streams->diagnostic.flush();
      FUZZ_CHECK(f.diagnostic.bytes() == model.trace);
      return 0;
    }
  }

  model_scan(model, input.log, flags);
  FUZZ_CHECK(f.log.replace(input.log));
  {
    LineReader reader(f.log.fd(), input.scan_block);
    FUZZ_CHECK(reader.allocated());
    const ScanResult scan = scan_log(reader, list, streams->diagnostic);
    FUZZ_CHECK(scan.status == ScanStatus::kDone);
    FUZZ_CHECK(scan.matched_lines == model.matched_lines);
  }

  // The list before the report: no name twice, first-seen order (the model
  // appends each name at its first add_entry that creates it), the model's sums.
  const auto entries = entries_of(list);
  std::set<std::string> names;
  for (const auto& entry : entries) FUZZ_CHECK(names.insert(entry.first).second);
  FUZZ_CHECK(entries == model.entries);
  FUZZ_CHECK(max_name_length == static_cast<std::int64_t>(model.longest_name));
  std::int64_t sum = 0;
  for (const auto& entry : entries) sum += entry.second;

  const std::int64_t areas = traverse(list, streams->result);
  const std::int64_t width = max_name_length;
  const std::int64_t deleted = deltree(list, streams->diagnostic);
  FUZZ_CHECK(areas == deleted);
  FUZZ_CHECK(areas == static_cast<std::int64_t>(entries.size()));
  FUZZ_CHECK(list.head == nullptr);
  FUZZ_CHECK(width == static_cast<std::int64_t>(model.longest_name) + 2);

  streams->result.flush();
  streams->diagnostic.flush();
  FUZZ_CHECK(!streams->diagnostic.failed());
  FUZZ_CHECK(sum == model_sum(model));
  const std::string expected_report = model_report(model, flags);
  const std::string expected_trace = model.trace + model_teardown_trace(model, flags);
  if (input.report_to_full_device) {
    // A failed write is latched and the walk goes on: the counts above
    // already hold, and only the report itself is lost.
    FUZZ_CHECK(streams->result.failed() == !expected_report.empty());
    if (streams->result.failed()) FUZZ_CHECK(streams->result.error() == ENOSPC);
    FUZZ_CHECK(f.diagnostic.bytes() == expected_trace);
  } else if (input.shared_stream_file) {
    FUZZ_CHECK(!streams->result.failed());
    FUZZ_CHECK(f.diagnostic.bytes() ==
               model.trace + expected_report + model_teardown_trace(model, flags));
  } else {
    FUZZ_CHECK(!streams->result.failed());
    const std::string report = f.result.bytes();
    check_report_shape(report, flags, width, entries, sum);
    FUZZ_CHECK(report == expected_report);
    FUZZ_CHECK(f.diagnostic.bytes() == expected_trace);
  }

  check_scan_in_shares(input, model, expected_report);
  check_readers_agree(input, model_lines(input.log));
  check_phrase_finder(input.log);
  return 0;
}

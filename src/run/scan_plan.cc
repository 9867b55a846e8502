#include "run/scan_plan.h"

#include <cerrno>
#include <optional>

#include "analysis/decoder.h"
#include "analysis/decoding_source.h"
#include "analysis/line_reader.h"
#include "analysis/log_format.h"
#include "analysis/log_scan.h"
#include "analysis/read_ahead_source.h"
#include "analysis/text_encoding.h"
#include "analysis/utf16_source.h"
#include "base/cpu_count.h"
#include "base/platform.h"
#include "base/run_settings.h"
#include "tally/tally.h"

namespace {

// Enough chunks that the threads end close together: the last chunks run
// while the other threads have none left.
constexpr std::uint64_t kChunksPerThread = 8;

ScanResult refused(const char* why) {
  ScanResult result{ScanStatus::kReadError, 0, 0};
  result.read_failure = why;
  return result;
}

// The threads that |cpus| CPUs are worth, for a scan or a report: the
// sizing's fixed number where it has one, and never more than the threads
// can take.
std::size_t threads_for(std::size_t cpus, const ScanSizing& sizing) {
  const std::size_t threads = sizing.fixed_threads != 0 ? sizing.fixed_threads : cpus;
  return threads < kMaxScanThreads ? threads : kMaxScanThreads;
}

// Reads |source| to its end: whether it ends there, or fails.
bool read_to_end(BlockSource& source) {
  char scratch[4096];
  std::int64_t got;
  while ((got = source.read(scratch, sizeof scratch)) > 0) {
  }
  return got == 0;
}

// Scans |reader|, whose source |ahead| is filled a few blocks ahead: its
// thread waits whenever the scan stops for longer than those blocks last,
// so the larger tables of the list's index and the chunks of its records
// are made on threads of their own meanwhile.
ScanResult scan_read_ahead(LineReader& reader, const ReadAheadSource& ahead, TallyList& list,
                           OutputStream& diagnostic) {
  // Without the room for it, they are made here, as in any scan.
  if (ahead.threaded()) {
    list.index.make_tables_ahead();
    list.storage.make_chunks_ahead();
  }
  ScanResult result = scan_log(reader, list, diagnostic);
  // A table or a chunk still being made is not wanted any more.
  list.index.stop_making_tables_ahead();
  list.storage.stop_making_chunks_ahead();
  return result;
}

// Scans the text of the UTF-16 file |raw|, read from after its mark, in
// one pass, converted a thread ahead of the scan.
ScanResult scan_utf16_log(BlockSource& raw, const TextStart& start, TallyList& list,
                          OutputStream& diagnostic) {
  std::optional<Utf16Source> utf16;
  BlockSource* const text = utf8_text(raw, start, utf16);
  if (text == nullptr) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  ReadAheadSource ahead(*text);
  // Blocks of the source's size, which it lends whole.
  LineReader reader(ahead, ReadAheadSource::kBlockSize);
  if (!reader.allocated()) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  return scan_read_ahead(reader, ahead, list, diagnostic);
}

// Scans the decompressed text of |raw|, compressed in |format|, in one
// pass, the decoder a thread ahead of the scan.
ScanResult scan_compressed_log(BlockSource& raw, const LogFormat& format, TallyList& list,
                               OutputStream& diagnostic) {
  if (format.cut_short) return refused(damage_message(format.format, Damage::kTruncated));
  if (!decoder_built(format.format)) return refused(missing_decoder_message(format.format));
  DecodingSource decoded(raw, format.format);
  if (!decoded.allocated()) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  // The mark of the text stands at the start of the decompressed bytes.
  PeekedSource peeked(decoded);
  const TextStart start = peeked_text_start(peeked);
  peeked.skip(start.mark_size);
  std::optional<Utf16Source> utf16;
  BlockSource* const text = utf8_text(peeked, start, utf16);
  if (text == nullptr) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  ReadAheadSource ahead(*text);
  // Blocks of the source's size, which it lends whole.
  LineReader reader(ahead, ReadAheadSource::kBlockSize);
  if (!reader.allocated()) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  ScanResult result = scan_read_ahead(reader, ahead, list, diagnostic);
  // The lines may end before the data does (a Ctrl-Z at the start of a
  // line): the rest must still decode, or the file is damaged all the same.
  if (result.status == ScanStatus::kDone && !read_to_end(ahead)) {
    result.status = ScanStatus::kReadError;
    result.read_errno = errno;
  }
  if (result.status == ScanStatus::kReadError) {
    result.read_failure = ahead.failure();
    if (result.read_failure == damage_message(format.format, Damage::kOutOfMemory)) {
      result.status = ScanStatus::kOutOfMemory;
    }
  }
  return result;
}

}  // namespace

ScanPlan plan_scan(std::uint64_t log_size, std::size_t cpus, const ScanSizing& sizing) {
  constexpr ScanPlan kOnePass{1, 0};
  if (log_size < sizing.smallest_threaded_log || log_size == 0 || sizing.thread_block_size == 0) {
    return kOnePass;
  }
  std::uint64_t threads = threads_for(cpus, sizing);
  if (threads < 2) return kOnePass;
  // Rounded up to whole blocks, so that the chunks come to about the same
  // number per thread.
  const std::uint64_t block = sizing.thread_block_size;
  std::uint64_t chunk = (log_size - 1) / (threads * kChunksPerThread) + 1;
  chunk = (chunk - 1) / block * block + block;
  if (chunk < sizing.smallest_chunk) chunk = sizing.smallest_chunk;
  if (chunk > sizing.largest_chunk) chunk = sizing.largest_chunk;
  const std::uint64_t chunks = (log_size - 1) / chunk + 1;
  if (threads > chunks) threads = chunks;
  if (threads < 2) return kOnePass;
  return ScanPlan{static_cast<std::size_t>(threads), chunk};
}

// Scans the open log |fd| into |list| as the plan says, the list of one
// pass left as it was made.
ScanResult scan_as_planned(int fd, TallyList& list, OutputStream& diagnostic,
                           const ScanSizing& sizing) {
  FileInfo file;
  const bool regular = describe_file(fd, &file) && file.regular;
  if (!regular) {
    // A pipe cannot go back: its first bytes are served again after they
    // have told its format.
    FileSource pipe(fd);
    PeekedSource peeked(pipe);
    const LogFormat format = peeked_format(peeked);
    if (format.format != CompressedFormat::kPlain) {
      return scan_compressed_log(peeked, format, list, diagnostic);
    }
    peeked.skip(format.text.mark_size);
    if (is_utf16(format.text.encoding)) {
      return scan_utf16_log(peeked, format.text, list, diagnostic);
    }
    LineReader reader(peeked);
    if (!reader.allocated()) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
    return scan_log(reader, list, diagnostic);
  }
  const LogFormat format = regular_file_format(fd);
  if (format.format != CompressedFormat::kPlain) {
    FileSource raw(fd, read_at, 0);
    return scan_compressed_log(raw, format, list, diagnostic);
  }
  // The text starts after its mark, for the threads as for one pass.
  const std::uint64_t text_offset = format.text.mark_size;
  if (is_utf16(format.text.encoding)) {
    FileSource raw(fd, read_at, text_offset);
    return scan_utf16_log(raw, format.text, list, diagnostic);
  }
  // The CPUs are only counted for a log that may be worth threads: a small
  // log costs no more than one pass.
  if (!run_settings.debug_trace && file.size > 0 && file.size >= sizing.smallest_threaded_log) {
    const ScanPlan plan = plan_scan(file.size, usable_cpu_count(), sizing);
    if (plan.threads > 1) {
      const ChunkedScan chunked{plan.threads, plan.chunk_size, sizing.thread_block_size,
                                read_at, sizing.report_stretch_nodes, text_offset};
      return scan_log_in_chunks(fd, file.size, chunked, list, diagnostic);
    }
  }
  // Positioned reads from the text's start, as the peek at the format read
  // the file: on Windows those move the descriptor's own offset.
  FileSource source(fd, read_at, text_offset);
  LineReader reader(source);
  if (!reader.allocated()) return ScanResult{ScanStatus::kOutOfMemory, 0, 0};
  return scan_log(reader, list, diagnostic);
}

ScanResult scan_log_file(int fd, TallyList& list, OutputStream& diagnostic,
                         const ScanSizing& sizing) {
  ScanResult result = scan_as_planned(fd, list, diagnostic, sizing);
  // A long list of one pass (a compressed log, a pipe) is cut into
  // stretches for the report's threads, as the threads of a scan cut
  // theirs; the CPUs are only counted for such a list.
  const std::size_t stretch_nodes = sizing.report_stretch_nodes;
  if (result.status != ScanStatus::kDone || result.threads > 1 || stretch_nodes == 0 ||
      static_cast<std::uint64_t>(list.length) / kFewestStretches < stretch_nodes) {
    return result;
  }
  const std::size_t threads = threads_for(usable_cpu_count(), sizing);
  if (threads > 1 && cut_into_stretches(list.head, list.length, stretch_nodes, list.stretches)) {
    result.threads = threads;
  }
  return result;
}

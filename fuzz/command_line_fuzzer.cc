// Runs arbitrary argument vectors through run(): the input split at NUL
// bytes, each argument in a heap buffer of exactly its size, so that a read
// past an argument's NUL is caught by AddressSanitizer.
//
// The run only ever sees a scratch directory: a new temporary directory,
// made once, holding a few small files and a subdirectory. Every file name
// that holds a '/' (an absolute one included) is first replaced by a fixed
// name, and every non-empty file name is then put inside the scratch
// directory. What a name can reach is thus an entry of that directory, the
// directory itself or its parent, all regular files or directories: no run
// opens a FIFO, a device or a file of the machine, or blocks. Mapping rather
// than rejecting keeps the rest of such an argument vector in play, which is
// where the parser's paths lie. The target does not change its working
// directory, which would move libFuzzer's own relative paths (corpus,
// artifacts) into the scratch directory.
//
// Besides the exit status being one of 0 to 3, each run is checked against
// the status and the bytes of both streams that the command-line rules and
// the scratch files give (the scan and the report through scan_model.h).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>

#include "base/output_stream.h"
#include "expected_usage.h"
#include "fuzz_support.h"
#include "memory_file.h"
#include "run/run.h"
#include "scan_model.h"
#include "temp_dir.h"

namespace {

constexpr const char* kLogName = "log";
constexpr const char* kAreaListName = "areas";

struct ScratchFile {
  const char* name;
  const char* bytes;
};

constexpr ScratchFile kScratchFiles[] = {
    {kLogName,
     "2026-12-20 03:00 12 new messages in NET.ANNOUNCE\r\n"
     "2026-12-20 03:01 -4 new messages in LOCAL.CHAT extra\n"
     "2026-12-20 03:02 no match here\n"
     "2026-12-20 03:03 7 new messages in NET.ANNOUNCE"},
    {kAreaListName, "NET.ANNOUNCE\n  STAFF.NEWS second word\n\n\tBADMAIL\n"},
    {"blank", " \t\r\n\n\x1A" "AFTER.CTRL.Z\n"},
    {"empty", ""},
};

// Made once, on the first use, and removed with its files when the process
// exits.
const TempDir& scratch_directory() {
  static const TempDir directory;
  return directory;
}

std::string scratch_path(const char* name) { return scratch_directory().file(name); }

void make_scratch_files() {
  for (const ScratchFile& file : kScratchFiles) {
    FUZZ_CHECK(write_file(scratch_path(file.name), file.bytes));
  }
  FUZZ_CHECK(mkdir(scratch_path("dir").c_str(), 0700) == 0);
}

bool is_area_list_option(const std::string& argument) {
  return argument.size() > 2 && argument[0] == '-' && (argument[1] == 'a' || argument[1] == 'A');
}

// Keeps every file name inside the scratch directory (see the top).
std::string confined_name(const std::string& name, const char* replacement) {
  if (name.empty()) return name;
  return scratch_path(name.find('/') == std::string::npos ? name.c_str() : replacement);
}

void confine_file_names(std::vector<std::string>& arguments) {
  for (std::string& argument : arguments) {
    if (is_area_list_option(argument)) {
      argument = argument.substr(0, 2) + confined_name(argument.substr(2), kAreaListName);
    } else if (argument.empty() || argument[0] != '-') {
      argument = confined_name(argument, kLogName);
    }
  }
}

enum class FileKind { kMissing, kDirectory, kRegular };

struct FileFound {
  FileKind kind;
  std::string_view bytes;  // of a regular file
};

FileFound find_file(const std::string& name) {
  struct stat status;
  if (stat(name.c_str(), &status) != 0) return {FileKind::kMissing, {}};
  if (S_ISDIR(status.st_mode)) return {FileKind::kDirectory, {}};
  for (const ScratchFile& file : kScratchFiles) {
    if (name == scratch_path(file.name)) return {FileKind::kRegular, file.bytes};
  }
  // Nothing else lives in the scratch directory.
  FUZZ_CHECK(false);
  return {FileKind::kMissing, {}};
}

struct ExpectedRun {
  int status;
  std::string result;
  std::string diagnostic;
};

ExpectedRun usage_run() {
  return {2, "", kUsageMessage};
}

std::string trace_line(const ModelFlags& flags, const std::string& text) {
  return flags.debug_trace ? text + "\n" : std::string();
}

// What the command-line rules and the scratch files give for |arguments|:
// the status and the bytes of both streams.
ExpectedRun expected_run(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return usage_run();
  const std::string* log_name = nullptr;
  const std::string* area_list_name = nullptr;
  std::string area_list_storage;
  ModelFlags flags{false, false, false, false};
  for (const std::string& argument : arguments) {
    if (!argument.empty() && argument[0] == '-') {
      const char letter = argument.size() > 1 ? argument[1] : '\0';
      switch (letter) {
        case 'a':
        case 'A':
          if (area_list_name != nullptr || argument.size() == 2) return usage_run();
          area_list_storage = argument.substr(2);
          area_list_name = &area_list_storage;
          flags.area_filter = true;
          break;
        case 't':
        case 'T':
          flags.show_totals = true;
          break;
        case 'r':
        case 'R':
          flags.right_layout = true;
          break;
        case 'D':
          flags.debug_trace = true;
          break;
        case 'h':
        case 'H':
        case '?':
          return usage_run();
        default:
          return {2, "", invalid_argument_lines(argument)};
      }
    } else if (log_name != nullptr) {
      return usage_run();
    } else {
      log_name = &argument;
    }
  }

  ModelTally tally;
  std::string diagnostic;
  if (area_list_name != nullptr) {
    const std::string& name = *area_list_name;
    diagnostic += trace_line(flags, "Reading " + name);
    const FileFound file = find_file(name);
    if (file.kind == FileKind::kMissing) return {3, "", diagnostic + "Unable to open " + name + "\n"};
    if (file.kind == FileKind::kDirectory) {
      return {3, "", diagnostic + "quarn: cannot read " + name + ": Is a directory\n"};
    }
    model_read_area_list(tally, file.bytes, flags);
    diagnostic += tally.trace;
    if (tally.entries.empty()) return {3, "", diagnostic};
    tally.trace.clear();
  }
  const std::string name = log_name != nullptr ? *log_name : std::string();
  diagnostic += trace_line(flags, "Analyzing " + name);
  const FileFound file = find_file(name);
  if (file.kind == FileKind::kMissing) return {1, "", diagnostic + "Unable to open " + name + "\n"};
  if (file.kind == FileKind::kDirectory) {
    // The first read fails: the scan closes its trace, having matched nothing.
    return {1, "",
            diagnostic + trace_line(flags, "starting scan") +
                trace_line(flags, "scan done, found 0 entries") + "quarn: cannot read " + name +
                ": Is a directory\n"};
  }
  model_scan(tally, model_text(file.bytes), flags);
  diagnostic += tally.trace + model_teardown_trace(tally, flags);
  return {0, model_report(tally, flags), diagnostic};
}

struct OutputFiles {
  MemoryFile result;
  MemoryFile diagnostic;
};

OutputFiles& output_files() {
  static OutputFiles* const kFiles = new OutputFiles;
  return *kFiles;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  make_scratch_files();
  output_files();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments;
  if (size > 0) {
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::size_t start = 0;
    for (;;) {
      const std::size_t nul = input.find('\0', start);
      arguments.emplace_back(input.substr(start, nul - start));
      if (nul == std::string_view::npos) break;
      start = nul + 1;
    }
  }
  confine_file_names(arguments);

  std::vector<std::unique_ptr<char[]>> buffers;
  std::vector<const char*> argv;
  argv.push_back("quarn");
  for (const std::string& argument : arguments) {
    buffers.emplace_back(new char[argument.size() + 1]);
    std::memcpy(buffers.back().get(), argument.c_str(), argument.size() + 1);
    argv.push_back(buffers.back().get());
  }
  argv.push_back(nullptr);
  const int argc = static_cast<int>(argv.size() - 1);

  reset_process_state();
  OutputFiles& files = output_files();
  FUZZ_CHECK(files.result.replace({}));
  FUZZ_CHECK(files.diagnostic.replace({}));
  int status;
  {
    auto streams = std::make_unique<Streams>(files.result.fd(), files.diagnostic.fd());
    status = exit_code(run(argc, argv.data(), *streams));
  }
  FUZZ_CHECK(status >= 0 && status <= 3);
  const ExpectedRun expected = expected_run(arguments);
  FUZZ_CHECK(status == expected.status);
  FUZZ_CHECK(files.result.bytes() == expected.result);
  FUZZ_CHECK(files.diagnostic.bytes() == expected.diagnostic);
  return 0;
}

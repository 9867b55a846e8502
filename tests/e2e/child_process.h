#ifndef QUARN_TESTS_E2E_CHILD_PROCESS_H_
#define QUARN_TESTS_E2E_CHILD_PROCESS_H_

// Runs a program as a child process with chosen standard streams and
// collects what it writes and how it ends: child_process.cc with fork and
// exec, child_process_win32.cc with CreateProcess, where a child ends by
// exit alone and the limits of address space and stack are not set; what
// both share is in child_process_common.cc.

#include <sys/types.h>

#include <string>
#include <vector>
#ifdef _WIN32
#include <thread>
#endif

enum class StreamSetup {
  kPipe,    // collected by the parent
  kMerged,  // standard error only: the same pipe as standard output (2>&1)
  kDevFull, // standard output only: /dev/full
  kClosed,  // the descriptor is not open in the child (>&-)
  kConsole, // Windows: the console of the test process, which reads what
            // the child showed from its screen; elsewhere the child fails
  kNamedPipe,  // standard output only, Windows: the client end of a named
               // pipe, whose server end the parent reads and can disconnect;
               // elsewhere the child fails
};

enum class InputSetup {
  kNull,    // the null device
  kFile,    // the file |input_path| (< file)
  kPipe,    // a pipe that the parent fills with |input_bytes| and then closes
  kClosed,  // no standard input at all (<&-)
};

struct ChildOptions {
  std::string program;
  std::vector<std::string> arguments;  // after the program's own name
  std::string directory;               // working directory; empty: the parent's
  StreamSetup output = StreamSetup::kPipe;
  StreamSetup error = StreamSetup::kPipe;
  InputSetup input = InputSetup::kNull;
  std::string input_path;
  std::string input_bytes;
  // RLIMIT_AS of the child in bytes; 0 leaves the limit alone.
  unsigned long long address_space_limit = 0;
  // RLIMIT_STACK of the child in bytes, as `ulimit -s` sets it; 0 takes the
  // one of kStackLimitVariable, and without it leaves the limit alone.
  unsigned long long stack_limit = 0;
  // Linux: the child may run on the first CPU of the parent's alone, as
  // under `taskset`, so that quarn scans in one pass.
  bool one_cpu = false;
  // The program starts under the wrapper of kWrapperVariable. A shell whose
  // command starts quarn itself is not wrapped: its command puts the
  // wrapper before quarn (wrapped_command).
  bool wrapped = true;
};

struct ChildResult {
  std::string output;  // standard output (with standard error when merged)
  std::string error;
  int wait_status = 0;

  bool exited() const;
  int exit_status() const;
  bool signaled() const;
  int signal_number() const;
  // "exit 3" or "signal 13", for failure messages.
  std::string describe_end() const;
};

// A started child. finish() collects its output to the end and waits for
// it; a child that was never finished is killed and reaped on destruction.
class RunningChild {
 public:
  explicit RunningChild(const ChildOptions& options);
  ~RunningChild();
  RunningChild(const RunningChild&) = delete;
  RunningChild& operator=(const RunningChild&) = delete;

#ifdef _WIN32
  bool started() const { return process_ != nullptr; }
#else
  bool started() const { return pid_ > 0; }
#endif
  // The read end of the child's standard output pipe, or -1.
  int output_fd() const { return output_fd_; }
#ifndef _WIN32
  // The child's process id, for a test that signals it.
  pid_t pid() const { return pid_; }
#endif
  // Closes the parent's read end of standard output, as a reader that has
  // seen enough does.
  void close_output();
#ifdef _WIN32
  // Disconnects the named pipe of standard output (kNamedPipe), as its
  // server does when it has seen enough; true when it could.
  bool disconnect_output();
#endif
  ChildResult finish();

 private:
#ifdef _WIN32
  void* process_ = nullptr;  // the child's HANDLE
#else
  pid_t pid_ = -1;
#endif
  int output_fd_ = -1;
  int error_fd_ = -1;
#ifdef _WIN32
  std::thread feeder_;  // fills the input pipe
#else
  int input_fd_ = -1;  // the parent's end of an input pipe
  std::string input_bytes_;
#endif
};

// The environment variable that names a command to run the program under,
// split at blanks (for example "valgrind -q --error-exitcode=99").
constexpr const char* kWrapperVariable = "QUARN_E2E_WRAPPER";
std::vector<std::string> wrapper_words();
bool runs_under_wrapper();
// PROGRAM preceded by the wrapper's words, for a shell's command line.
std::string wrapped_command(const std::string& program);

// The environment variable that sets a stack limit in bytes for every run
// that does not choose its own (for example 65536, as `ulimit -s 64` gives).
constexpr const char* kStackLimitVariable = "QUARN_E2E_STACK_LIMIT";

// Starts the child, collects everything and waits for it.
ChildResult run_child(const ChildOptions& options);

#ifndef _WIN32
// Runs |command| by /bin/sh in |directory|, as run_child does. The shell
// itself is never wrapped: an emulator runs the build's own programs only,
// so the command puts the wrapper before quarn (wrapped_command).
ChildResult run_shell(const std::string& command, const std::string& directory);
#endif

#endif  // QUARN_TESTS_E2E_CHILD_PROCESS_H_

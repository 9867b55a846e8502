/*
 * Starts a program with fork and exec on chosen standard streams, and gathers its output and wait
 * status. The RunningChild constructor prepares the argument list, pipes and stack limit before
 * the fork; become_child() then sets up the child and execs, and finish() feeds and drains the
 * parent's pipe ends in one poll loop before it reaps the child. A descriptor that is not open is
 * held as -1, which both the closing helper and poll() skip. Setup failures that the child checks
 * for end it with a status from 124 to 127.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#ifdef __linux__
#include <sched.h>
#endif
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Pipe make_pipe() {
  int fds[2];
  // dup2() clears the close-on-exec flag on its copy, so the standard streams made from these ends
  // survive exec while the originals do not.
  if (pipe2(fds, O_CLOEXEC) != 0) return {};
  return {fds[0], fds[1]};
}

// Resets the caller's variable, so a second call does nothing and cannot close an unrelated
// descriptor that has since been given the same number.
void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Runs in the child between fork and exec: only async-signal-safe calls.
[[noreturn]] void become_child(const ChildOptions& options, unsigned long long stack_limit,
                               char* const* argv, const Pipe& input, const Pipe& output,
                               const Pipe& error) {
  switch (options.input) {
    case InputSetup::kNull:
    case InputSetup::kFile: {
      const char* path =
          options.input == InputSetup::kFile ? options.input_path.c_str() : "/dev/null";
      const int input_fd = ::open(path, O_RDONLY);
      if (input_fd < 0) _exit(126);
      // open() returns 0 itself when the parent runs without standard input; closing it then would
      // take away the stream just set up.
      if (input_fd != STDIN_FILENO) {
        dup2(input_fd, STDIN_FILENO);
        ::close(input_fd);
      }
      break;
    }
    case InputSetup::kPipe:
      dup2(input.read_end, STDIN_FILENO);
      break;
    case InputSetup::kClosed:
      ::close(STDIN_FILENO);
      break;
  }
  switch (options.output) {
    case StreamSetup::kPipe:
    case StreamSetup::kMerged:
      dup2(output.write_end, STDOUT_FILENO);
      break;
    case StreamSetup::kDevFull: {
      const int full_fd = ::open("/dev/full", O_WRONLY);
      if (full_fd < 0) _exit(126);
      if (full_fd != STDOUT_FILENO) {
        dup2(full_fd, STDOUT_FILENO);
        ::close(full_fd);
      }
      break;
    }
    case StreamSetup::kClosed:
      ::close(STDOUT_FILENO);
      break;
    case StreamSetup::kConsole:
    case StreamSetup::kNamedPipe:
      _exit(126);
  }
  switch (options.error) {
    case StreamSetup::kPipe:
      dup2(error.write_end, STDERR_FILENO);
      break;
    case StreamSetup::kMerged:
      // Works whatever standard output is set to, since needs_output_pipe() asks for the pipe on
      // account of kMerged alone.
      dup2(output.write_end, STDERR_FILENO);
      break;
    case StreamSetup::kDevFull:
    case StreamSetup::kClosed:
      ::close(STDERR_FILENO);
      break;
    case StreamSetup::kConsole:
    case StreamSetup::kNamedPipe:
      _exit(126);
  }
  // Nothing of the test process may leak into the program under test.
  close_range(3, ~0U, 0);

  // Ignored signals and the signal mask both outlive exec. The constructor ignores SIGPIPE when it
  // feeds a pipe, and without this reset the program would get EPIPE instead of being ended by the
  // signal.
  signal(SIGPIPE, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (options.address_space_limit != 0) {
    const rlimit limit{options.address_space_limit, options.address_space_limit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(125);
  }
  if (stack_limit != 0) {
    const rlimit limit{stack_limit, stack_limit};
    if (setrlimit(RLIMIT_STACK, &limit) != 0) _exit(125);
  }
#ifdef __linux__
  if (options.one_cpu) {
    cpu_set_t cpus;
    if (sched_getaffinity(0, sizeof cpus, &cpus) != 0) _exit(125);
    // Takes the lowest CPU the parent may use, as CPU 0 can be outside its set: with CPUs 2 and 3
    // allowed, first stops at 2.
    std::size_t first = 0;
    while (first < CPU_SETSIZE && !CPU_ISSET(first, &cpus)) ++first;
    CPU_ZERO(&cpus);
    CPU_SET(first, &cpus);
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) _exit(125);
  }
#endif
  // Comes after the input file is opened, so a relative input_path is resolved in the parent's
  // directory, but a relative program path in the new one.
  if (!options.directory.empty() && chdir(options.directory.c_str()) != 0) _exit(124);
  execvp(argv[0], argv);
  _exit(127);
}

// Called before the fork, because getenv() is not async-signal-safe. Text that does not begin with
// a number gives 0, which leaves the limit alone.
unsigned long long effective_stack_limit(const ChildOptions& options) {
  if (options.stack_limit != 0) return options.stack_limit;
  const char* limit = std::getenv(kStackLimitVariable);
  return limit == nullptr ? 0 : std::strtoull(limit, nullptr, 10);
}

bool needs_output_pipe(const ChildOptions& options) {
  return options.output == StreamSetup::kPipe || options.error == StreamSetup::kMerged;
}

// Appends what is available on |fd| to |sink|; closes |fd| at its end.
void drain(int& fd, std::string& sink) {
  char buffer[1 << 16];
  // One read per call lets finish() go back to its other pipes. After EINTR the descriptor stays
  // open and the next poll round tries again.
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got > 0) {
    sink.append(buffer, static_cast<std::size_t>(got));
  } else if (got == 0 || errno != EINTR) {
    close_fd(fd);
  }
}

}  // namespace

bool ChildResult::exited() const { return WIFEXITED(wait_status); }
int ChildResult::exit_status() const { return WEXITSTATUS(wait_status); }
bool ChildResult::signaled() const { return WIFSIGNALED(wait_status); }
int ChildResult::signal_number() const { return WTERMSIG(wait_status); }

RunningChild::RunningChild(const ChildOptions& options) {
  std::vector<std::string> words;
  if (options.wrapped) words = wrapper_words();
  words.push_back(options.program);
  words.insert(words.end(), options.arguments.begin(), options.arguments.end());
  std::vector<char*> argv;
  // The pointers refer to the strings in words, which must not change from here until the child
  // has called exec.
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  Pipe input;
  Pipe output;
  Pipe error;
  if (options.input == InputSetup::kPipe) {
    input = make_pipe();
    // A child that ends before it has read everything must not take the
    // test process with it.
    signal(SIGPIPE, SIG_IGN);
  }
  if (needs_output_pipe(options)) output = make_pipe();
  if (options.error == StreamSetup::kPipe) error = make_pipe();

  const unsigned long long stack_limit = effective_stack_limit(options);
  pid_ = fork();
  if (pid_ == 0) become_child(options, stack_limit, argv.data(), input, output, error);
  // The parent has to drop the child's ends: while it held a write end itself, finish() would
  // never see the end of the output.
  close_fd(input.read_end);
  close_fd(output.write_end);
  close_fd(error.write_end);
  input_fd_ = input.write_end;
  output_fd_ = output.read_end;
  error_fd_ = error.read_end;
  // Non-blocking, so that a full input pipe cannot stall finish() while the child waits for its
  // own output to be read.
  if (input_fd_ >= 0) {
    ::fcntl(input_fd_, F_SETFL, ::fcntl(input_fd_, F_GETFL) | O_NONBLOCK);
    input_bytes_ = options.input_bytes;
  }
  if (pid_ < 0) {
    close_fd(input_fd_);
    close_fd(output_fd_);
    close_fd(error_fd_);
  }
}

RunningChild::~RunningChild() {
  close_fd(input_fd_);
  close_fd(output_fd_);
  close_fd(error_fd_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    int status;
    while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
  }
}

void RunningChild::close_output() { close_fd(output_fd_); }

ChildResult RunningChild::finish() {
  ChildResult result;
  // Neither an exit nor a signal: a child that never started.
  result.wait_status = -1;
  std::size_t fed = 0;
  if (input_fd_ >= 0 && input_bytes_.empty()) close_fd(input_fd_);
  while (output_fd_ >= 0 || error_fd_ >= 0 || input_fd_ >= 0) {
    // poll() ignores an entry whose descriptor is -1 and sets its revents to 0, so streams already
    // closed need no special case.
    pollfd fds[3] = {{output_fd_, POLLIN, 0}, {error_fd_, POLLIN, 0}, {input_fd_, POLLOUT, 0}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    // Tests for any event, not POLLIN alone: a closed write end may report only POLLHUP, and the
    // read is what finds the end.
    if (fds[0].revents != 0) drain(output_fd_, result.output);
    if (fds[1].revents != 0) drain(error_fd_, result.error);
    if (fds[2].revents != 0) {
      // A write may take only part: if 65536 of 100000 bytes fit, fed becomes 65536 and the next
      // round offers the other 34464.
      const ssize_t put = ::write(input_fd_, input_bytes_.data() + fed, input_bytes_.size() - fed);
      if (put > 0) fed += static_cast<std::size_t>(put);
      // Fed to the end, or the child stopped reading.
      if (fed == input_bytes_.size() || (put < 0 && errno != EINTR && errno != EAGAIN)) {
        close_fd(input_fd_);
      }
    }
  }
  if (pid_ > 0) {
    while (waitpid(pid_, &result.wait_status, 0) < 0 && errno == EINTR) {
    }
    // Keeps the destructor from killing a process id that has been reaped and may belong to
    // another process by now.
    pid_ = -1;
  }
  return result;
}

ChildResult run_child(const ChildOptions& options) { return RunningChild(options).finish(); }

ChildResult run_shell(const std::string& command, const std::string& directory) {
  ChildOptions options;
  options.program = "/bin/sh";
  options.arguments = {"-c", command};
  options.directory = directory;
  options.wrapped = false;
  return run_child(options);
}

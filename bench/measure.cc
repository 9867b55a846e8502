// quarn_measure: runs one command and prints, on its own standard output,
// the command's wall time in seconds, its peak resident set in KiB and its
// exit status (128 + the signal number when a signal ended it):
//
//   quarn_measure [-o FILE] COMMAND [ARG...]
//   0.412733 3412 0
//
// With -o the command's standard output goes to FILE. The time is taken on
// the monotonic clock from just before the fork to just after the wait.

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

double seconds_between(const timespec& start, const timespec& end) {
  return static_cast<double>(end.tv_sec - start.tv_sec) +
         static_cast<double>(end.tv_nsec - start.tv_nsec) * 1e-9;
}

// Runs in the child: never returns.
[[noreturn]] void run_command(const char* out, char** command) {
  if (out != nullptr) {
    const int fd = ::open(out, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) {
      std::fprintf(stderr, "quarn_measure: cannot open %s: %s\n", out, std::strerror(errno));
      _exit(126);
    }
    ::close(fd);
  }
  ::execvp(command[0], command);
  std::fprintf(stderr, "quarn_measure: cannot run %s: %s\n", command[0], std::strerror(errno));
  _exit(127);
}

}  // namespace

int main(int argc, char** argv) {
  int first = 1;
  const char* out = nullptr;
  if (first + 1 < argc && std::strcmp(argv[first], "-o") == 0) {
    out = argv[first + 1];
    first += 2;
  }
  if (first < argc && std::strcmp(argv[first], "--") == 0) ++first;
  if (first >= argc) {
    std::fputs("usage: quarn_measure [-o FILE] COMMAND [ARG...]\n", stderr);
    return 2;
  }

  std::fflush(stdout);
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  const pid_t child = ::fork();
  if (child < 0) {
    std::fprintf(stderr, "quarn_measure: cannot fork: %s\n", std::strerror(errno));
    return 2;
  }
  if (child == 0) run_command(out, argv + first);

  int status = 0;
  rusage usage{};
  pid_t waited;
  do {
    waited = ::wait4(child, &status, 0, &usage);
  } while (waited < 0 && errno == EINTR);
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  if (waited < 0) {
    std::fprintf(stderr, "quarn_measure: cannot wait: %s\n", std::strerror(errno));
    return 2;
  }

  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Linux gives ru_maxrss in KiB.
  std::printf("%.6f %ld %d\n", seconds_between(start, end), usage.ru_maxrss, exit_status);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

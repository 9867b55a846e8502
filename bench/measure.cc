// quarn_measure: runs one command and prints, on its own standard output,
// one line of figures about it:
//
//   quarn_measure [-o FILE] COMMAND [ARG...]
//   0.412733 0.380000 0.030000 3412 0 1073741824 2051
//
// The fields: the wall time in seconds; the CPU time in user mode and in the
// kernel, in seconds, of the command and of every thread and child process
// it waited for; its peak resident set in KiB; its exit status (128 + the
// signal number when a signal ended it); and the bytes it read and the read
// calls it made (read, pread and the like, from the page cache or not), or
// -1 -1 where the system does not tell.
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

double seconds_of(const timeval& time) {
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) * 1e-6;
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

struct ReadFigures {
  long long bytes = -1;
  long long calls = -1;
};

// The read figures of a child that has ended but is not reaped yet: Linux
// keeps its /proc/PID/io, with the sums of all its threads, until the wait.
ReadFigures read_figures_of(pid_t child) {
  ReadFigures figures;
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%ld/io", static_cast<long>(child));
  std::FILE* file = std::fopen(path, "r");
  if (file == nullptr) return figures;
  char key[32];
  long long value = 0;
  while (std::fscanf(file, "%31s %lld", key, &value) == 2) {
    if (std::strcmp(key, "rchar:") == 0) figures.bytes = value;
    if (std::strcmp(key, "syscr:") == 0) figures.calls = value;
  }
  std::fclose(file);
  return figures;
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

  // Wait for the end without reaping, so that the read figures can still be
  // taken, then reap.
  siginfo_t ended{};
  int waited;
  do {
    waited = ::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT);
  } while (waited < 0 && errno == EINTR);
  timespec end{};
  ::clock_gettime(CLOCK_MONOTONIC, &end);
  const ReadFigures reads = waited == 0 ? read_figures_of(child) : ReadFigures{};

  int status = 0;
  rusage usage{};
  pid_t reaped;
  do {
    reaped = ::wait4(child, &status, 0, &usage);
  } while (reaped < 0 && errno == EINTR);
  if (reaped < 0) {
    std::fprintf(stderr, "quarn_measure: cannot wait: %s\n", std::strerror(errno));
    return 2;
  }

  const int exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Linux gives ru_maxrss in KiB.
  std::printf("%.6f %.6f %.6f %ld %d %lld %lld\n", seconds_between(start, end),
              seconds_of(usage.ru_utime), seconds_of(usage.ru_stime), usage.ru_maxrss,
              exit_status, reads.bytes, reads.calls);
  return std::fflush(stdout) == 0 ? 0 : 2;
}

#include "base/platform.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#ifdef QUARN_PORTABLE_POSIX
// Only what POSIX itself gives (with getentropy, which every current POSIX
// system has): the CPU count from sysconf, the C library's searches left to
// the own ones, no huge-page hints.
#else
#include <sched.h>
#include <sys/random.h>
#endif

namespace {

#ifdef QUARN_PORTABLE_POSIX
constexpr std::size_t kLargestEntropyRequest = 256;
#else
// Beyond this the mask is not worth asking for; a CPU count this large only
// lifts the limit of threads, which the scan caps far lower anyway.
constexpr int kMostCpus = 1 << 16;
#endif

// One call takes at most this much, so that its count fits the result.
constexpr std::size_t kLargestRead = std::size_t{1} << 30;

std::size_t clamp_read(std::size_t size) { return size < kLargestRead ? size : kLargestRead; }

struct ThreadStart {
  void (*body)(void*);
  void* argument;
#ifndef QUARN_PORTABLE_POSIX
  // Where the thread that starts this one runs; if this one begins there
  // too, it moves to the one CPU of |own|, and may then run on all of
  // |widen| again. Both sets are |set_size| bytes, and made by the starter.
  int starter_cpu = -1;
  cpu_set_t* own = nullptr;
  cpu_set_t* widen = nullptr;
  std::size_t set_size = 0;
  ~ThreadStart() {
    if (own != nullptr) CPU_FREE(own);
    if (widen != nullptr) CPU_FREE(widen);
  }
#endif
};

#ifndef QUARN_PORTABLE_POSIX
// The calling thread's affinity mask, from CPU_ALLOC with |*size| bytes;
// null where it cannot be read.
cpu_set_t* read_affinity(std::size_t* size) {
  for (int cpus = 1024; cpus <= kMostCpus; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(static_cast<std::size_t>(cpus));
    if (set == nullptr) return nullptr;
    *size = CPU_ALLOC_SIZE(static_cast<std::size_t>(cpus));
    if (sched_getaffinity(0, *size, set) == 0) return set;
    CPU_FREE(set);
    // A mask too small for the kernel's CPUs gives EINVAL: try a larger one.
    if (errno != EINVAL) return nullptr;
  }
  return nullptr;
}

// The CPU of |set| that lies |rank| places after |from| (or after the
// first, where |from| is not in it), counting round; -1 for a set of fewer
// than two CPUs.
int cpu_after(const cpu_set_t* set, std::size_t size, int from, std::size_t rank) {
  const int count = CPU_COUNT_S(size, set);
  if (count < 2) return -1;
  const int last = static_cast<int>(size * CHAR_BIT);
  int place = 0;
  for (int cpu = 0, seen = 0; cpu < last; ++cpu) {
    if (!CPU_ISSET_S(static_cast<std::size_t>(cpu), size, set)) continue;
    if (cpu == from) place = seen;
    ++seen;
  }
  int wanted = static_cast<int>((static_cast<std::size_t>(place) + rank) %
                                static_cast<std::size_t>(count));
  for (int cpu = 0; cpu < last; ++cpu) {
    if (CPU_ISSET_S(static_cast<std::size_t>(cpu), size, set) && wanted-- == 0) return cpu;
  }
  return -1;
}
#endif

// The start is freed by the thread that joins, never by the new one: the
// C library gives a thread that frees or allocates anything an arena of its
// own, whose address space outlives the thread (64 MiB each with glibc), and
// a fall-back to one pass could then run out of room where one pass alone
// would not.
void* run_thread(void* start) {
  const ThreadStart& begun = *static_cast<ThreadStart*>(start);
#ifndef QUARN_PORTABLE_POSIX
  // Moved only where it began beside its starter: a thread bound to a CPU
  // from its start could not begin elsewhere while that CPU is slow to
  // come (an idle virtual CPU that its host runs late).
  if (begun.own != nullptr && sched_getcpu() == begun.starter_cpu &&
      sched_setaffinity(0, begun.set_size, begun.own) == 0) {
    sched_setaffinity(0, begun.set_size, begun.widen);
  }
#endif
  begun.body(begun.argument);
  return start;
}

}  // namespace

int open_for_reading(const char* name) {
  int fd;
  do {
    fd = ::open(name, O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
#ifdef POSIX_FADV_SEQUENTIAL
  // A hint only: the inputs are read once from start to end.
  if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  return fd;
}

// Nothing was written through these descriptors, so a failed close loses nothing.
void close_descriptor(int fd) { ::close(fd); }

std::int64_t read_some(int fd, char* buffer, std::size_t size, const ReadStop* stop) {
  // Whichever comes first: bytes (or the end, or an error) on |fd|, which
  // the read then takes without waiting, or the stop. The stop is looked at
  // first, so that no read follows it.
  while (stop != nullptr) {
    pollfd ready[2] = {{stop->wake_read_, POLLIN, 0}, {fd, POLLIN, 0}};
    if (::poll(ready, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (ready[0].revents != 0) {
      errno = ECANCELED;
      return -1;
    }
    if (ready[1].revents != 0) break;
  }
  ssize_t got;
  do {
    got = ::read(fd, buffer, clamp_read(size));
  } while (got < 0 && errno == EINTR);
  return got;
}

std::int64_t read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  if (offset > static_cast<std::uint64_t>(INT64_MAX)) {
    errno = EINVAL;
    return -1;
  }
  ssize_t got;
  do {
    got = ::pread(fd, buffer, clamp_read(size), static_cast<off_t>(offset));
  } while (got < 0 && errno == EINTR);
  return got;
}

bool describe_file(int fd, FileInfo* info) {
  struct stat status;
  if (::fstat(fd, &status) != 0) return false;
  info->regular = S_ISREG(status.st_mode);
  info->size = status.st_size > 0 ? static_cast<std::uint64_t>(status.st_size) : 0;
  return true;
}

// pread() on one descriptor runs in parallel: every thread shares it.
ThreadReadDescriptor::ThreadReadDescriptor(int fd) : fd_(fd), owned_(false) {}
ThreadReadDescriptor::~ThreadReadDescriptor() {
  if (owned_) close_descriptor(fd_);
}

int write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return errno != 0 ? errno : EIO;
    }
    if (written == 0) return EIO;
    data += written;
    size -= static_cast<std::size_t>(written);
  }
  return 0;
}

// A POSIX text stream is its bytes.
int write_text(int fd, const char* data, std::size_t size) { return write_all(fd, data, size); }

// A POSIX terminal takes bytes, which it shows in its own encoding.
bool is_console(int /*fd*/) { return false; }
int write_console(int /*fd*/, const char16_t* /*text*/, std::size_t /*count*/) { return ENOTTY; }

namespace {

void* map_pages(std::size_t size) {
  void* block = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return block == MAP_FAILED ? nullptr : block;
}

}  // namespace

void* allocate_pages(std::size_t size) {
  constexpr std::size_t kHugePage = 2 << 20;
  if (size < kHugePage || size > SIZE_MAX - kHugePage) return map_pages(size);
  // Huge pages only back whole aligned huge pages: map a huge page more and
  // give back what lies outside the aligned part.
  char* const mapped = static_cast<char*>(map_pages(size + kHugePage));
  if (mapped == nullptr) return nullptr;
  const std::size_t misalignment = reinterpret_cast<std::uintptr_t>(mapped) % kHugePage;
  const std::size_t head = misalignment == 0 ? 0 : kHugePage - misalignment;
  if (head != 0) ::munmap(mapped, head);
  if (kHugePage - head != 0) ::munmap(mapped + head + size, kHugePage - head);
  advise_huge_pages(mapped + head, size);
  return mapped + head;
}

void* allocate_small_pages(std::size_t size) {
  void* const block = map_pages(size);
#if !defined(QUARN_PORTABLE_POSIX) && defined(MADV_NOHUGEPAGE)
  // Where every large mapping is backed by huge pages, this one is not.
  if (block != nullptr) ::madvise(block, size, MADV_NOHUGEPAGE);
#endif
  return block;
}

void release_pages(void* memory, std::size_t size) {
  if (memory != nullptr) ::munmap(memory, size);
}

void release_page_tail(void* memory, std::size_t keep, std::size_t size) {
  if (keep < size) ::munmap(static_cast<char*>(memory) + keep, size - keep);
}

void advise_huge_pages(void* memory, std::size_t size) {
#if !defined(QUARN_PORTABLE_POSIX) && defined(MADV_HUGEPAGE)
  ::madvise(memory, size, MADV_HUGEPAGE);
#else
  (void)memory;
  (void)size;
#endif
}

bool fill_random(void* buffer, std::size_t size) {
  char* p = static_cast<char*>(buffer);
  while (size > 0) {
#ifdef QUARN_PORTABLE_POSIX
    const std::size_t piece = size < kLargestEntropyRequest ? size : kLargestEntropyRequest;
    if (::getentropy(p, piece) != 0) return false;
    const std::size_t got = piece;
#else
    // GRND_NONBLOCK: a report must not wait for the entropy pool of a
    // machine that is still booting.
    const ssize_t result = ::getrandom(p, size, GRND_NONBLOCK);
    if (result < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    const std::size_t got = static_cast<std::size_t>(result);
#endif
    p += got;
    size -= got;
  }
  return true;
}

std::uint64_t process_id() { return static_cast<std::uint64_t>(::getpid()); }

std::size_t cpus_in_affinity() {
#ifdef QUARN_PORTABLE_POSIX
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<std::size_t>(online) : 1;
#else
  std::size_t size = 0;
  cpu_set_t* const set = read_affinity(&size);
  if (set == nullptr) return 1;
  const int count = CPU_COUNT_S(size, set);
  CPU_FREE(set);
  return count > 0 ? static_cast<std::size_t>(count) : 1;
#endif
}

namespace {

// Starts |start| on a new thread; takes |start| over.
bool create_thread(NativeThread* thread, std::size_t stack_size, ThreadStart* start) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) {
    delete start;
    return false;
  }
#ifdef PTHREAD_STACK_MIN
  if (stack_size < static_cast<std::size_t>(PTHREAD_STACK_MIN)) {
    stack_size = static_cast<std::size_t>(PTHREAD_STACK_MIN);
  }
#endif
  const bool started = pthread_attr_setstacksize(&attributes, stack_size) == 0 &&
                       pthread_create(thread, &attributes, run_thread, start) == 0;
  pthread_attr_destroy(&attributes);
  if (!started) delete start;
  return started;
}

}  // namespace

bool start_thread(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                  void* argument) {
  ThreadStart* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr) return false;
  return create_thread(thread, stack_size, start);
}

bool start_thread_spread(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                         void* argument, std::size_t rank) {
  ThreadStart* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr) return false;
#ifndef QUARN_PORTABLE_POSIX
  if (rank != 0) {
    start->widen = read_affinity(&start->set_size);
    start->starter_cpu = sched_getcpu();
    const int cpu = start->widen == nullptr || start->starter_cpu < 0
                        ? -1
                        : cpu_after(start->widen, start->set_size, start->starter_cpu, rank);
    if (cpu >= 0) start->own = CPU_ALLOC(start->set_size * CHAR_BIT);
    if (start->own != nullptr) {
      CPU_ZERO_S(start->set_size, start->own);
      CPU_SET_S(static_cast<std::size_t>(cpu), start->set_size, start->own);
    }
  }
#else
  (void)rank;
#endif
  return create_thread(thread, stack_size, start);
}

void join_thread(NativeThread thread) {
  void* start = nullptr;
  if (pthread_join(thread, &start) == 0) delete static_cast<ThreadStart*>(start);
}

ReadStop::ReadStop() {
  int ends[2];
  int made;
#ifdef QUARN_PORTABLE_POSIX
  made = ::pipe(ends);
  if (made == 0) {
    ::fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    ::fcntl(ends[1], F_SETFD, FD_CLOEXEC);
  }
#else
  made = ::pipe2(ends, O_CLOEXEC);
#endif
  if (made != 0) return;
  wake_read_ = ends[0];
  wake_write_ = ends[1];
}

ReadStop::~ReadStop() {
  if (wake_read_ >= 0) ::close(wake_read_);
  if (wake_write_ >= 0) ::close(wake_write_);
}

bool ReadStop::ready() const { return wake_read_ >= 0; }

void ReadStop::stop(NativeThread /*reader*/) {
  if (wake_write_ < 0) return;
  // One byte, never read: the pipe stays readable for every poll after.
  const char wake = 1;
  while (::write(wake_write_, &wake, 1) < 0 && errno == EINTR) {
  }
}

#ifdef QUARN_PORTABLE_POSIX

const char* find_last_byte_in(const char* data, std::size_t size, char byte) {
  return platform_detail::own_find_last_byte_in(data, size, byte);
}

const char* find_bytes(const char* data, std::size_t size, const char* needle,
                       std::size_t needle_size) {
  return platform_detail::own_find_bytes(data, size, needle, needle_size);
}

#else

const char* find_last_byte_in(const char* data, std::size_t size, char byte) {
  return static_cast<const char*>(::memrchr(data, static_cast<unsigned char>(byte), size));
}

const char* find_bytes(const char* data, std::size_t size, const char* needle,
                       std::size_t needle_size) {
  return static_cast<const char*>(::memmem(data, size, needle, needle_size));
}

#endif

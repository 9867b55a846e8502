#ifndef QUARN_BASE_PLATFORM_H_
#define QUARN_BASE_PLATFORM_H_

// Every call into the operating system, in one place, with one meaning on
// each platform: a POSIX half (platform_posix.cc; its Linux calls can be
// switched off with QUARN_PORTABLE_POSIX for other POSIX systems) and a
// Win32 half (platform_win32.cc, the only file that includes windows.h).
//
// Files are C runtime descriptors on both. Input files are read as raw
// bytes: no platform text mode drops a carriage return or ends a file at a
// Ctrl-Z; the line rules are the program's own. Offsets and sizes are 64-bit
// everywhere. A call that fails returns -1 (or false) and leaves the reason
// in errno, as POSIX calls do; an interrupted call is retried inside.

#include <cstddef>
#include <cstdint>

#ifdef _WIN32
#include <atomic>
#else
#include <pthread.h>
#endif

inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// Opens the file named |name| (UTF-8) for reading; its descriptor or -1.
// On Windows, which has no such file, "/dev/stdin" is a descriptor of its
// own on standard input, in binary mode, as on Linux; -1 where the process
// has no standard input.
int open_for_reading(const char* name);
void close_descriptor(int fd);

class ReadStop;
// The next bytes of |fd| from its offset: how many were read, 0 at the end
// of the file (also a pipe whose writer has gone), or -1. With |stop|, a
// read that waits for a pipe's writer ends once |stop| is stopped, as does
// every read after that: -1 with ECANCELED.
std::int64_t read_some(int fd, char* buffer, std::size_t size, const ReadStop* stop = nullptr);
// The bytes of |fd| from |offset| on, as read_some. The descriptor's own
// offset is left alone on POSIX; on Windows it may move, so a descriptor
// read this way is read this way only.
std::int64_t read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset);

struct FileInfo {
  bool regular;        // a plain file on a disk: no directory, pipe or device
  std::uint64_t size;  // in bytes, for a regular file
};
// False when it cannot be asked.
bool describe_file(int fd, FileInfo* info);

// A descriptor on which one thread reads the file of |fd| with read_at,
// for as long as this lives. Where the reads of threads on one descriptor
// would wait for each other (Windows), it is a descriptor of its own;
// elsewhere, or when no second one can be had, |fd| itself.
class ThreadReadDescriptor {
 public:
  explicit ThreadReadDescriptor(int fd);
  ~ThreadReadDescriptor();
  ThreadReadDescriptor(const ThreadReadDescriptor&) = delete;
  ThreadReadDescriptor& operator=(const ThreadReadDescriptor&) = delete;

  int fd() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

// Writes all |size| bytes to |fd| unchanged; 0, or the errno of the write
// that failed.
int write_all(int fd, const char* data, std::size_t size);
// The same through a text stream of the platform: each line feed is written
// as the platform's line end (CR LF on Windows, LF elsewhere), every other
// byte unchanged.
int write_text(int fd, const char* data, std::size_t size);
// On Windows, a write to a pipe whose reader has gone ends the process at
// once, quietly, with status 1, as SIGPIPE ends it elsewhere.

// True when |fd| is a console that takes its text as wide characters, as a
// Windows console does; its own code page would show UTF-8 bytes wrong. A
// file, a pipe, any other device and every POSIX terminal take bytes.
bool is_console(int fd);
// Writes the |count| UTF-16 units at |text| to the console |fd|, each line
// feed as CR LF, as write_text writes bytes; 0, or the errno of the write
// that failed. A surrogate pair goes to the console in one call.
int write_console(int fd, const char16_t* text, std::size_t count);

// Whole pages straight from the system, for the memory of a scan on several
// threads: a C library may give each thread an arena of its own whose
// address space outlives the thread. |size| (more than 0) bytes rounded up
// to whole pages, zero-filled, page-aligned, from a huge page on offered as
// huge pages; null when memory runs out.
inline constexpr std::size_t kPageSize = 4 << 10;
void* allocate_pages(std::size_t size);
// Gives back a block of allocate_pages, |size| as asked for, or as kept by
// release_page_tail.
void release_pages(void* memory, std::size_t size);
// Gives back the pages of such a block from |keep| (a multiple of kPageSize)
// to |size|; the block is |keep| bytes long from then on.
void release_page_tail(void* memory, std::size_t keep, std::size_t size);
// As allocate_pages, released the same way, but never on huge pages: for
// pages written through at once on a thread of their own
// (base/pages_ahead.h), where the first write to a huge page can cost
// twenty times as much as to small pages. On a virtual machine
// whose host takes back the guest's free memory, huge pages come from the
// free memory taken back, small ones mostly from what the guest still
// holds: after a pause of a few seconds, 14 to 18 ms a MiB against 0.6 to
// 0.8 ms (bench/FIGURES.md).
void* allocate_small_pages(std::size_t size);
// A function that allocates as those do: one of them but in tests, which
// make it run out of memory.
using AllocatePagesFunction = void* (*)(std::size_t size);

// Asks the system to back [memory, memory + size) with huge pages; a hint,
// where the system takes none.
void advise_huge_pages(void* memory, std::size_t size);

// Fills |buffer| from the system's random source without waiting for it;
// false when it cannot give the bytes now.
bool fill_random(void* buffer, std::size_t size);
// This process's id.
std::uint64_t process_id();

// The CPUs in the calling thread's affinity mask (on Windows the process's);
// 1 when it cannot be read.
std::size_t cpus_in_affinity();

// A thread started with a stack of its own size.
#ifdef _WIN32
using NativeThread = void*;  // the thread's HANDLE
#else
using NativeThread = pthread_t;
#endif
// Starts |body|(|argument|) on a new thread with a stack of at least
// |stack_size| bytes; false when it cannot be started. Every thread started
// is joined.
bool start_thread(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                  void* argument);
// As start_thread, but a thread that begins on the CPU of the thread that
// starts it moves to the CPU |rank| places after that one among those it
// may run on (counting round), and is free to run on all of them from then
// on. Linux now and then puts a new thread on its starter's CPU, and on a
// virtual machine the two may then share that CPU for tens of milliseconds
// while another idles. A thread bound to its CPU from the start instead
// would wait for that CPU where it is slow to come, and cost 8 CPUs a
// quarter of their speed (bench/FIGURES.md). Where the CPUs cannot be
// read, for a rank of 0, on Windows and on other POSIX systems it is
// start_thread.
bool start_thread_spread(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                         void* argument, std::size_t rank);
// start_thread_spread with rank 1: for the one thread that works beside
// the caller, as a StartThreadFunction.
inline bool start_thread_beside(NativeThread* thread, std::size_t stack_size,
                                void (*body)(void*), void* argument) {
  return start_thread_spread(thread, stack_size, body, argument, 1);
}
// start_thread_spread with rank 2: for a short-lived helper of a thread
// that has one working beside it already, as a StartThreadFunction.
inline bool start_thread_apart(NativeThread* thread, std::size_t stack_size,
                               void (*body)(void*), void* argument) {
  return start_thread_spread(thread, stack_size, body, argument, 2);
}
void join_thread(NativeThread thread);
// A function that starts a thread as start_thread does: start_thread itself
// but in tests, which make it fail.
using StartThreadFunction = bool (*)(NativeThread* thread, std::size_t stack_size,
                                     void (*body)(void*), void* argument);

// Lets one thread end the reads of another that wait on a pipe: a thread
// that reads a pipe ahead of the scan would otherwise wait there until the
// pipe's writer writes or closes, however long after the scan has stopped.
// The reading thread passes the stop to read_some.
class ReadStop {
 public:
  ReadStop();
  ~ReadStop();
  ReadStop(const ReadStop&) = delete;
  ReadStop& operator=(const ReadStop&) = delete;

  // False when the stop could not be had (no descriptor was left for it);
  // it must then not be given to read_some.
  bool ready() const;
  // Ends the reads with this stop of |reader|, the one thread that reads
  // with it, the one that waits and all that come. On Windows, where the
  // cancel of a read can come just before the read begins, it is repeated
  // until |reader| has ended, so the thread must be on its way to its end:
  // join_thread follows.
  void stop(NativeThread reader);

 private:
  friend std::int64_t read_some(int fd, char* buffer, std::size_t size, const ReadStop* stop);
#ifdef _WIN32
  std::atomic<bool> stopped_{false};
#else
  // A pipe that stays empty until stop() writes to it, polled with the
  // descriptor that is read.
  int wake_read_ = -1;
  int wake_write_ = -1;
#endif
};

// The last |byte| in the |size| bytes at |data|, or null (memrchr).
const char* find_last_byte_in(const char* data, std::size_t size, char byte);
// The first occurrence of the |needle_size| bytes at |needle| in the
// |size| bytes at |data|, or null (memmem); an empty needle is found at
// |data|.
const char* find_bytes(const char* data, std::size_t size, const char* needle,
                       std::size_t needle_size);

namespace platform_detail {
// The searches of the two above where the C library has none; every build
// has them, so that they are tested everywhere.
const char* own_find_last_byte_in(const char* data, std::size_t size, char byte);
const char* own_find_bytes(const char* data, std::size_t size, const char* needle,
                           std::size_t needle_size);
#ifdef _WIN32
// Whether a write that failed with the Windows error |error| found its
// reader gone: a pipe broken or closed (ERROR_BROKEN_PIPE, ERROR_NO_DATA)
// or a named pipe disconnected (ERROR_PIPE_NOT_CONNECTED).
bool reader_has_gone(std::uint32_t error);
#endif
}  // namespace platform_detail

#ifdef _WIN32
// The wide command line of wmain as UTF-8, owned for the run.
class Utf8Arguments {
 public:
  Utf8Arguments(int argc, wchar_t** argv);
  ~Utf8Arguments();
  Utf8Arguments(const Utf8Arguments&) = delete;
  Utf8Arguments& operator=(const Utf8Arguments&) = delete;

  int count() const { return count_; }
  // count() arguments and a null; null as a whole when memory ran out.
  const char* const* values() const { return values_; }

 private:
  void release();

  int count_ = 0;
  char** values_ = nullptr;
};
#endif

#endif  // QUARN_BASE_PLATFORM_H_

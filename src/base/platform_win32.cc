#include "base/platform.h"

// windows.h is included here alone, in its leanest form: its macros (min,
// max, near) and names (byte) would clash with the code's own.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <process.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/code_point.h"

namespace {

// One call reads or writes at most this much: a DWORD count, and room to
// spare.
constexpr DWORD kLargestTransfer = DWORD{1} << 30;
// The status of a run whose reader went away: the report cannot be written.
constexpr UINT kReaderGoneStatus = 1;

DWORD clamp_transfer(std::size_t size) {
  return size < kLargestTransfer ? static_cast<DWORD>(size) : kLargestTransfer;
}

// The C runtime gives -2 for a standard stream that the process was started
// without.
HANDLE handle_of(int fd) {
  const std::intptr_t handle = _get_osfhandle(fd);
  return handle == -1 || handle == -2 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

int errno_of(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return EACCES;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return ENOMEM;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
    case ERROR_PIPE_NOT_CONNECTED:
      return EPIPE;
    case ERROR_INVALID_PARAMETER:
      return EINVAL;
    default:
      return EIO;
  }
}

std::int64_t failed_with(DWORD error) {
  errno = errno_of(error);
  return -1;
}

// A reader that has gone ends the run as SIGPIPE ends it on POSIX systems:
// at once and without a message.
void end_if_reader_gone(DWORD error) {
  if (platform_detail::reader_has_gone(error)) ExitProcess(kReaderGoneStatus);
}

int write_handle(HANDLE handle, const char* data, std::size_t size) {
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return EBADF;
  while (size > 0) {
    const DWORD piece = clamp_transfer(size);
    DWORD written = 0;
    if (!WriteFile(handle, data, piece, &written, nullptr)) {
      const DWORD error = GetLastError();
      end_if_reader_gone(error);
      return errno_of(error);
    }
    if (written == 0) return EIO;
    data += written;
    size -= written;
  }
  return 0;
}

int write_console_handle(HANDLE handle, const wchar_t* text, std::size_t count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(handle, text, clamp_transfer(count), &written, nullptr)) {
      return errno_of(GetLastError());
    }
    if (written == 0) return EIO;
    text += written;
    count -= written;
  }
  return 0;
}

// A wide copy of the UTF-8 text |text|, or null (malloc'd).
wchar_t* widen(const char* text) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  if (length <= 0) return nullptr;
  wchar_t* wide = static_cast<wchar_t*>(std::malloc(sizeof(wchar_t) * static_cast<std::size_t>(length)));
  if (wide == nullptr) return nullptr;
  if (MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, length) != length) {
    std::free(wide);
    return nullptr;
  }
  return wide;
}

// A UTF-8 copy of the wide text |text|, or null (malloc'd). Conversion to
// UTF-8 never takes a best-fit character: what cannot be encoded (a lone
// surrogate) becomes U+FFFD.
char* narrow(const wchar_t* text) {
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return nullptr;
  char* utf8 = static_cast<char*>(std::malloc(static_cast<std::size_t>(length)));
  if (utf8 == nullptr) return nullptr;
  if (WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, length, nullptr, nullptr) != length) {
    std::free(utf8);
    return nullptr;
  }
  return utf8;
}

int descriptor_of(HANDLE handle) {
  const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle), _O_RDONLY | _O_BINARY);
  if (fd < 0) CloseHandle(handle);
  return fd;
}

// The handle of standard input under a descriptor of its own, so that
// closing the log leaves standard input open; read raw, as every input is.
int standard_input_descriptor() {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  if (input == INVALID_HANDLE_VALUE || input == nullptr) {
    errno = ENOENT;
    return -1;
  }
  HANDLE own = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), input, GetCurrentProcess(), &own, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return static_cast<int>(failed_with(GetLastError()));
  }
  return descriptor_of(own);
}

struct ThreadStart {
  void (*body)(void*);
  void* argument;
};

unsigned __stdcall run_thread(void* start) {
  const ThreadStart begun = *static_cast<ThreadStart*>(start);
  delete static_cast<ThreadStart*>(start);
  begun.body(begun.argument);
  return 0;
}

}  // namespace

int open_for_reading(const char* name) {
  if (std::strcmp(name, "/dev/stdin") == 0) return standard_input_descriptor();
  wchar_t* wide = widen(name);
  if (wide == nullptr) {
    errno = ENOENT;
    return -1;
  }
  // Shared as on POSIX systems: a log that is still written, renamed or
  // removed can be read all the same.
  const HANDLE handle =
      CreateFileW(wide, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN,
                  nullptr);
  std::free(wide);
  if (handle == INVALID_HANDLE_VALUE) return static_cast<int>(failed_with(GetLastError()));
  return descriptor_of(handle);
}

// Nothing was written through these descriptors, so a failed close loses nothing.
void close_descriptor(int fd) { _close(fd); }

std::int64_t read_some(int fd, char* buffer, std::size_t size, const ReadStop* stop) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return failed_with(ERROR_INVALID_HANDLE);
  if (stop != nullptr && stop->stopped_) {
    errno = ECANCELED;
    return -1;
  }
  DWORD got = 0;
  if (!ReadFile(handle, buffer, clamp_transfer(size), &got, nullptr)) {
    const DWORD error = GetLastError();
    // The writer of a pipe has gone: its end, as on POSIX systems.
    if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) return 0;
    // CancelSynchronousIo from ReadStop::stop.
    if (error == ERROR_OPERATION_ABORTED && stop != nullptr) {
      errno = ECANCELED;
      return -1;
    }
    return failed_with(error);
  }
  return got;
}

std::int64_t read_at(int fd, char* buffer, std::size_t size, std::uint64_t offset) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return failed_with(ERROR_INVALID_HANDLE);
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD got = 0;
  if (!ReadFile(handle, buffer, clamp_transfer(size), &got, &at)) {
    const DWORD error = GetLastError();
    if (error == ERROR_HANDLE_EOF || error == ERROR_BROKEN_PIPE) return 0;
    return failed_with(error);
  }
  return got;
}

bool describe_file(int fd, FileInfo* info) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE) return false;
  info->regular = false;
  info->size = 0;
  if (GetFileType(handle) != FILE_TYPE_DISK) return true;
  BY_HANDLE_FILE_INFORMATION about;
  if (!GetFileInformationByHandle(handle, &about)) return false;
  if ((about.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  info->regular = true;
  info->size = static_cast<std::uint64_t>(about.nFileSizeHigh) << 32 | about.nFileSizeLow;
  return true;
}

// Reads through one handle that was opened for synchronous reads are
// serialised: each thread gets a handle of its own on the same file.
ThreadReadDescriptor::ThreadReadDescriptor(int fd) : fd_(fd), owned_(false) {
  const HANDLE own = ReOpenFile(handle_of(fd), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
  if (own == INVALID_HANDLE_VALUE) return;
  const int own_fd = descriptor_of(own);
  if (own_fd < 0) return;
  fd_ = own_fd;
  owned_ = true;
}

ThreadReadDescriptor::~ThreadReadDescriptor() {
  if (owned_) close_descriptor(fd_);
}

int write_all(int fd, const char* data, std::size_t size) {
  return write_handle(handle_of(fd), data, size);
}

int write_text(int fd, const char* data, std::size_t size) {
  const HANDLE handle = handle_of(fd);
  // Each line feed takes two bytes in the copy.
  char translated[8 << 10];
  std::size_t used = 0;
  for (std::size_t i = 0; i < size; ++i) {
    if (used + 2 > sizeof translated) {
      if (const int error = write_handle(handle, translated, used)) return error;
      used = 0;
    }
    if (data[i] == '\n') translated[used++] = '\r';
    translated[used++] = data[i];
  }
  return write_handle(handle, translated, used);
}

bool is_console(int fd) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return false;
  // The NUL device is a character device too, but no console.
  DWORD mode = 0;
  return GetFileType(handle) == FILE_TYPE_CHAR && GetConsoleMode(handle, &mode) != 0;
}

int write_console(int fd, const char16_t* text, std::size_t count) {
  const HANDLE handle = handle_of(fd);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return EBADF;
  // Each line feed takes two units in the copy, as does a surrogate pair,
  // which a console shows as one character only when it gets both at once.
  wchar_t translated[4 << 10];
  std::size_t used = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const bool pair =
        is_high_surrogate(text[i]) && i + 1 < count && is_low_surrogate(text[i + 1]);
    if (used + 2 > sizeof translated / sizeof translated[0]) {
      if (const int error = write_console_handle(handle, translated, used)) return error;
      used = 0;
    }
    if (text[i] == u'\n') translated[used++] = L'\r';
    translated[used++] = static_cast<wchar_t>(text[i]);
    if (pair) translated[used++] = static_cast<wchar_t>(text[++i]);
  }
  return write_console_handle(handle, translated, used);
}

// Large pages need a privilege that a user's process does not hold: the
// block stays a plain allocation.
void* allocate_pages(std::size_t size) {
  // Committed pages come zero-filled.
  return ::VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void* allocate_small_pages(std::size_t size) { return allocate_pages(size); }

void release_pages(void* memory, std::size_t /*size*/) {
  if (memory != nullptr) ::VirtualFree(memory, 0, MEM_RELEASE);
}

// The pages stay reserved until the whole block is released; only their
// memory goes.
void release_page_tail(void* memory, std::size_t keep, std::size_t size) {
  if (keep < size) ::VirtualFree(static_cast<char*>(memory) + keep, size - keep, MEM_DECOMMIT);
}

void advise_huge_pages(void* /*memory*/, std::size_t /*size*/) {}

bool fill_random(void* buffer, std::size_t size) {
  unsigned char* p = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ULONG piece = clamp_transfer(size);
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, p, piece, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) {
      return false;
    }
    p += piece;
    size -= piece;
  }
  return true;
}

std::uint64_t process_id() { return GetCurrentProcessId(); }

std::size_t cpus_in_affinity() {
  DWORD_PTR process_mask = 0;
  DWORD_PTR system_mask = 0;
  if (!GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) return 1;
  std::size_t count = 0;
  for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  return count > 0 ? count : 1;
}

bool start_thread(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                  void* argument) {
  ThreadStart* start = new (std::nothrow) ThreadStart{body, argument};
  if (start == nullptr) return false;
  const unsigned stack = stack_size < UINT32_MAX ? static_cast<unsigned>(stack_size) : UINT32_MAX;
  const std::uintptr_t handle =
      _beginthreadex(nullptr, stack, run_thread, start, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  if (handle == 0) {
    delete start;
    return false;
  }
  *thread = reinterpret_cast<NativeThread>(handle);
  return true;
}

bool start_thread_spread(NativeThread* thread, std::size_t stack_size, void (*body)(void*),
                         void* argument, std::size_t /*rank*/) {
  // Windows gives the threads of a process their preferred processors in
  // turn already.
  return start_thread(thread, stack_size, body, argument);
}

void join_thread(NativeThread thread) {
  WaitForSingleObject(thread, INFINITE);
  CloseHandle(thread);
}

ReadStop::ReadStop() = default;
ReadStop::~ReadStop() = default;

bool ReadStop::ready() const { return true; }

void ReadStop::stop(NativeThread reader) {
  stopped_ = true;
  // A cancel finds no read when it comes between the reader's look at
  // stopped_ and its ReadFile: it is repeated until the reader has ended.
  while (WaitForSingleObject(reader, 1) == WAIT_TIMEOUT) CancelSynchronousIo(reader);
}

const char* find_last_byte_in(const char* data, std::size_t size, char byte) {
  return platform_detail::own_find_last_byte_in(data, size, byte);
}

bool platform_detail::reader_has_gone(std::uint32_t error) {
  return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

const char* find_bytes(const char* data, std::size_t size, const char* needle,
                       std::size_t needle_size) {
  return platform_detail::own_find_bytes(data, size, needle, needle_size);
}

Utf8Arguments::Utf8Arguments(int argc, wchar_t** argv) {
  char** values = static_cast<char**>(std::calloc(static_cast<std::size_t>(argc) + 1, sizeof(char*)));
  if (values == nullptr) return;
  count_ = argc;
  values_ = values;
  for (int i = 0; i < argc; ++i) {
    values[i] = narrow(argv[i]);
    if (values[i] == nullptr) {
      release();
      return;
    }
  }
}

Utf8Arguments::~Utf8Arguments() { release(); }

void Utf8Arguments::release() {
  if (values_ == nullptr) return;
  for (int i = 0; i < count_; ++i) std::free(values_[i]);
  std::free(values_);
  values_ = nullptr;
  count_ = 0;
}

#ifndef QUARN_FUZZ_FUZZ_SUPPORT_H_
#define QUARN_FUZZ_FUZZ_SUPPORT_H_

// What both fuzz targets need: in-memory files for the program's inputs and
// outputs, the reset of the process-wide state between inputs, and a check
// that turns a broken invariant into a crash, which libFuzzer then keeps.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

[[noreturn]] void fuzz_check_failed(const char* file, int line, const char* condition);

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : fuzz_check_failed(__FILE__, __LINE__, #condition))

// An anonymous in-memory file, open for reading and writing; aborts when the
// system has none to give.
int create_memory_file(const char* name);

// Replaces the file's bytes with |bytes| and moves its offset to the start.
void set_contents(int fd, std::string_view bytes);

// Empties the file and moves its offset to the start.
void clear_contents(int fd);

// Moves the file's offset to the start.
void rewind_file(int fd);

// All bytes of the file, whatever its offset.
std::string contents_of(int fd);

// The run flags and max_name_length as a fresh process has them.
void reset_process_state();

#endif  // QUARN_FUZZ_FUZZ_SUPPORT_H_

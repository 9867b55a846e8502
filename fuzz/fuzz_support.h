#ifndef QUARN_FUZZ_FUZZ_SUPPORT_H_
#define QUARN_FUZZ_FUZZ_SUPPORT_H_

// What both fuzz targets need besides the in-memory files of the tests
// (memory_file.h): the reset of the process-wide state between inputs, and a
// check that turns a broken invariant into a crash, which libFuzzer then keeps.

[[noreturn]] void fuzz_check_failed(const char* file, int line, const char* condition);

#define FUZZ_CHECK(condition) \
  ((condition) ? static_cast<void>(0) : fuzz_check_failed(__FILE__, __LINE__, #condition))

// The run flags and max_name_length as a fresh process has them.
void reset_process_state();

#endif  // QUARN_FUZZ_FUZZ_SUPPORT_H_

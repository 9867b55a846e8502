#ifndef QUARN_TESTS_CONSOLE_SCREEN_H_
#define QUARN_TESTS_CONSOLE_SCREEN_H_

// The console of a Windows test process, as a screen whose rows can be read
// back: what a program wrote to it, character by character, as a user sees
// it. A test process without a console (its output in a file or a pipe, as
// CI runs it) skips such a test, unless kRequireConsoleVariable is set:
// then a run meant to have one (under `script`, which gives wine a console
// on a pseudo-terminal) fails instead of proving nothing.

#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

constexpr const char* kRequireConsoleVariable = "QUARN_REQUIRE_CONSOLE";

class ConsoleScreen {
 public:
  // Opens the console's screen buffer, blanks it and puts the cursor home.
  ConsoleScreen();
  ~ConsoleScreen();
  ConsoleScreen(const ConsoleScreen&) = delete;
  ConsoleScreen& operator=(const ConsoleScreen&) = delete;

  bool open() const { return handle_ != nullptr; }
  // Its descriptor, for a stream that writes to it.
  int fd();
  // The rows from the top to the cursor's, the cursor's own row only when
  // something stands on it; trailing blanks removed.
  std::vector<std::u16string> rows() const;

 private:
  void* handle_ = nullptr;
  int fd_ = -1;
};

// Skips the test, or fails it, when |screen| could not be opened.
#define SKIP_WITHOUT_CONSOLE(screen)                                                \
  do {                                                                              \
    if (!(screen).open()) {                                                         \
      if (std::getenv(kRequireConsoleVariable) != nullptr) FAIL() << "no console";  \
      GTEST_SKIP() << "needs a console: run under script";                        \
    }                                                                               \
  } while (false)

// |text| (UTF-8) as UTF-16, by the system's own conversion.
std::u16string utf16_of(const std::string& text);

#endif  // _WIN32

#endif  // QUARN_TESTS_CONSOLE_SCREEN_H_

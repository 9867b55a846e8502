/*
 * On Windows, gives a test the console's screen buffer to write to through a descriptor and to
 * read back as rows of text. The constructor clears the buffer, so rows() finds what was written
 * since. A failed open leaves the handle null, and the other members then do nothing or return an
 * empty result.
 */
#include "console_screen.h"

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdlib>

ConsoleScreen::ConsoleScreen() {
  // CONOUT$ names the console even when standard output is redirected. Read access is for rows().
  const HANDLE handle = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(handle, &info)) {
    CloseHandle(handle);
    return;
  }
  handle_ = handle;
  const DWORD cells = static_cast<DWORD>(info.dwSize.X) * static_cast<DWORD>(info.dwSize.Y);
  DWORD done = 0;
  FillConsoleOutputCharacterW(handle, L' ', cells, COORD{0, 0}, &done);
  SetConsoleCursorPosition(handle, COORD{0, 0});
}

ConsoleScreen::~ConsoleScreen() {
  // Once fd() has made a descriptor, it owns the handle, so only one of the two is closed.
  if (fd_ >= 0) {
    _close(fd_);  // closes the handle too
  } else if (handle_ != nullptr) {
    CloseHandle(handle_);
  }
}

int ConsoleScreen::fd() {
  if (fd_ < 0 && handle_ != nullptr) {
    fd_ = _open_osfhandle(reinterpret_cast<std::intptr_t>(handle_), _O_WRONLY | _O_BINARY);
  }
  return fd_;
}

std::vector<std::u16string> ConsoleScreen::rows() const {
  std::vector<std::u16string> rows;
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (handle_ == nullptr || !GetConsoleScreenBufferInfo(handle_, &info)) return rows;
  // With the cursor at column 0 its row is left out: after two full lines it stands at row 2 and
  // last is 1. At the home position last is -1 and no row is read.
  const SHORT last = info.dwCursorPosition.X > 0 ? info.dwCursorPosition.Y
                                                 : static_cast<SHORT>(info.dwCursorPosition.Y - 1);
  std::vector<wchar_t> cells(static_cast<std::size_t>(info.dwSize.X));
  for (SHORT row = 0; row <= last; ++row) {
    DWORD got = 0;
    ReadConsoleOutputCharacterW(handle_, cells.data(), static_cast<DWORD>(cells.size()),
                                COORD{0, row}, &got);
    std::u16string text(cells.begin(), cells.begin() + got);
    // For a blank row the search gives npos, and npos + 1 wraps to 0, which erases everything.
    text.erase(text.find_last_not_of(u' ') + 1);
    rows.push_back(text);
  }
  return rows;
}

std::u16string utf16_of(const std::string& text) {
  if (text.empty()) return std::u16string();
  // The first call only measures. The explicit length keeps a terminating null out of the count.
  const int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
  return std::u16string(wide.begin(), wide.end());
}

#endif  // _WIN32

#ifndef QUARN_TESTS_E2E_PLATFORM_TEXT_H_
#define QUARN_TESTS_E2E_PLATFORM_TEXT_H_

// quarn's standard streams are text streams: on Windows each line feed
// reaches them as CR LF. The expectations are written with line feeds and
// translated here, for the platform the tests run on.

#include <string>

inline std::string platform_text(const std::string& text) {
#ifdef _WIN32
  std::string translated;
  for (const char c : text) {
    if (c == '\n') translated += '\r';
    translated += c;
  }
  return translated;
#else
  return text;
#endif
}

// The other way: what quarn wrote, with each CR LF that the platform's
// text stream made of a line feed turned back into the line feed.
inline std::string from_platform_text(const std::string& text) {
#ifdef _WIN32
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    bytes += text[i];
  }
  return bytes;
#else
  return text;
#endif
}

#endif  // QUARN_TESTS_E2E_PLATFORM_TEXT_H_

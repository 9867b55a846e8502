#ifndef QUARN_TESTS_EXPECTED_USAGE_H_
#define QUARN_TESTS_EXPECTED_USAGE_H_

// The usage text as a user sees it, written out by hand once for every test:
// the unit tests, the end-to-end table and the fuzz targets all compare with
// these, so that a change of the program's own text fails them.

#include <string>
#include <string_view>

// What -h and the other usage errors write: the banner, ended by the line
// feed that opens the usage text.
inline const std::string kUsageText = "\n\rUsage: quarn logfile [-aArealist] [-t] [-r] [-D]\n";
inline const std::string kUsageMessage = "Vuzoro v0.2" + kUsageText;

// The two lines of an option letter that the program does not know: the
// argument, then the usage text without the banner.
inline std::string invalid_argument_lines(std::string_view argument) {
  return "Invalid argument " + std::string(argument) + "\n" + kUsageText;
}

#endif  // QUARN_TESTS_EXPECTED_USAGE_H_

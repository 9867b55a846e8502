#ifndef QUARN_TESTS_COMPRESS_H_
#define QUARN_TESTS_COMPRESS_H_

// Compresses test logs at test time with each format's own library, as the
// format's tool writes them (gzip with a gzip wrapper, zstd and xz with
// their checksums): the unit tests and the end-to-end table take their
// compressed logs from here. A build has the formats whose library it
// links; the others are not available and their tests skip.

#include <string>
#include <string_view>
#include <vector>

enum class TestFormat { kGzip, kZstd, kXz, kBzip2 };

// "gzip", "zstd", "xz", "bzip2"; and as a test name: "Gzip", ...
const char* test_format_name(TestFormat format);
const char* test_format_title(TestFormat format);

// The formats this build can compress.
std::vector<TestFormat> available_test_formats();
bool test_format_available(TestFormat format);

// One member (frame, stream) holding |bytes|. Aborts the test binary when
// the library fails: a test cannot go on without its input.
std::string compress(TestFormat format, std::string_view bytes);

#endif  // QUARN_TESTS_COMPRESS_H_

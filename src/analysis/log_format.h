#ifndef QUARN_ANALYSIS_LOG_FORMAT_H_
#define QUARN_ANALYSIS_LOG_FORMAT_H_

// Tells the format of an open file from its first bytes, without losing
// them: a regular file is peeked at with positioned reads, which leave its
// offset alone, any other (a pipe, standard input) through a PeekedSource
// that serves the bytes again.

#include <cstddef>

#include "analysis/block_source.h"
#include "analysis/compressed_format.h"

struct LogFormat {
  CompressedFormat format;
  // The file ended within the first bytes of |format|'s magic: truncated.
  bool cut_short;
};

// The format of the regular file |fd|, from offset 0; kPlain when the
// bytes cannot be read (the scan then meets the failure itself).
LogFormat regular_file_format(int fd);

// The format of the file that |source| peeks at; kPlain when a read
// failed (the source gives its errno again).
LogFormat peeked_format(PeekedSource& source);

#endif  // QUARN_ANALYSIS_LOG_FORMAT_H_

#ifndef QUARN_ANALYSIS_LOG_FORMAT_H_
#define QUARN_ANALYSIS_LOG_FORMAT_H_

// Tells the format of an open file from its first bytes, without losing
// them: a regular file is peeked at with positioned reads, which leave its
// offset alone, any other (a pipe, standard input) through a PeekedSource
// that serves the bytes again. The same first bytes tell the encoding of
// a plain file's text (text_encoding.h); a compressed file's text is told
// once decompressed, by peeked_text_start.

#include <cstddef>

#include "analysis/block_source.h"
#include "analysis/compressed_format.h"
#include "analysis/text_encoding.h"

struct LogFormat {
  CompressedFormat format;
  // The file ended within the first bytes of |format|'s magic: truncated.
  bool cut_short;
  // For kPlain: how its text is read.
  TextStart text = {TextEncoding::kBytes, 0};
};

// The format of the regular file |fd|, from offset 0; kPlain when the
// bytes cannot be read (the scan then meets the failure itself).
LogFormat regular_file_format(int fd);

// The format of the file that |source| peeks at; kPlain when a read
// failed (the source gives its errno again).
LogFormat peeked_format(PeekedSource& source);

// The encoding of the text that |source| peeks at; kBytes when a read
// failed (the source gives its errno again).
TextStart peeked_text_start(PeekedSource& source);

#endif  // QUARN_ANALYSIS_LOG_FORMAT_H_

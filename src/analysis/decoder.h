#ifndef QUARN_ANALYSIS_DECODER_H_
#define QUARN_ANALYSIS_DECODER_H_

// One compressed format's decoder, behind one small interface: it turns
// the bytes of one member (a gzip member, a zstd frame, an xz or bzip2
// stream) into the bytes it holds, a step at a time, and tells where the
// member ends. What comes between members, and a member cut short, are
// DecodingSource's to judge: one set of rules for every format.
//
// Each format's library is optional at build time; a build without it has
// no decoder for the format (decoder_built).

#include <cstddef>
#include <cstdint>
#include <memory>

#include "analysis/compressed_format.h"

// What is wrong with compressed data, when something is.
enum class Damage {
  kNone,
  kTruncated,     // it ends inside a member
  kCorrupt,       // bytes the format does not allow
  kBadCheck,      // a checksum or a length that does not match the data
  kTrailing,      // after the last member, bytes that are neither a member nor zero padding
  kMemoryLimit,   // a zstd window or an xz dictionary past the bound below
  kUnsupported,   // a form the library cannot decode (a preset dictionary, an unknown filter)
  kOutOfMemory,   // the decoder's own memory could not be had
};

// The bound on the memory that decoding one member may take: a zstd frame
// whose window is larger, or an xz stream that needs more, is refused
// rather than risk running the machine out of memory. Both formats'
// defaults, and far above what their highest levels use (64 MiB for xz -9).
inline constexpr int kZstdWindowLogMax = 27;  // 128 MiB
inline constexpr std::size_t kDecoderMemoryLimit = std::size_t{128} << 20;

// The one line that tells what is wrong: "truncated gzip data", ...
const char* damage_message(CompressedFormat format, Damage damage);

struct DecodeStep {
  std::size_t consumed;  // input bytes taken
  std::size_t produced;  // output bytes written
  bool member_end;       // the member ended with the input consumed
  Damage damage;         // kNone, or why decoding cannot go on
};

// What a status of a decoder's library means for the step that got it.
struct StatusMeaning {
  int status;
  bool member_end;
  Damage damage;
};

// The step that took |consumed| bytes and gave |produced| with |status|:
// its meaning in |meanings|; a status not among them is corrupt data.
template <std::size_t N>
DecodeStep step_with_status(std::size_t consumed, std::size_t produced, int status,
                            const StatusMeaning (&meanings)[N]) {
  for (const StatusMeaning& meaning : meanings) {
    if (meaning.status == status) {
      return DecodeStep{consumed, produced, meaning.member_end, meaning.damage};
    }
  }
  return DecodeStep{consumed, produced, false, Damage::kCorrupt};
}

// The libraries that count bytes in 32 bits take a step of at most this
// many, which every caller's block is far below.
inline std::uint32_t step_size(std::size_t size) {
  constexpr std::size_t kMaxStep = std::size_t{1} << 30;
  return static_cast<std::uint32_t>(size < kMaxStep ? size : kMaxStep);
}

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Makes ready for a new member, also after one that ended; false when
  // memory ran out.
  virtual bool start_member() = 0;
  // Decodes from |in| into |out| (|out_size| > 0). A step that neither
  // takes nor gives a byte needs more input than |in| holds.
  virtual DecodeStep step(const unsigned char* in, std::size_t in_size, char* out,
                          std::size_t out_size) = 0;
};

// "zstd data, and this build reads no zstd", ...
const char* missing_decoder_message(CompressedFormat format);

// Whether this build decodes |format|.
bool decoder_built(CompressedFormat format);
// A decoder of |format|; null when the build has none, or memory ran out.
std::unique_ptr<Decoder> make_decoder(CompressedFormat format);

// The decoders of each library, defined only in builds that have it.
std::unique_ptr<Decoder> make_zlib_decoder();
std::unique_ptr<Decoder> make_isal_decoder();
std::unique_ptr<Decoder> make_zstd_decoder();
std::unique_ptr<Decoder> make_xz_decoder();
std::unique_ptr<Decoder> make_bzip2_decoder();

#endif  // QUARN_ANALYSIS_DECODER_H_

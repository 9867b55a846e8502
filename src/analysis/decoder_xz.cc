// xz through liblzma.

#include <lzma.h>

#include <cstdint>

#include <cstring>
#include <new>

#include "analysis/decoder.h"

namespace {

class XzDecoder final : public Decoder {
 public:
  // All zeros is liblzma's initial state; lzma_end is then harmless even if no member was ever
  // started.
  XzDecoder() { std::memset(&stream_, 0, sizeof stream_); }
  ~XzDecoder() override { lzma_end(&stream_); }
  XzDecoder(const XzDecoder&) = delete;
  XzDecoder& operator=(const XzDecoder&) = delete;

  // liblzma accepts a used stream here and may reuse its memory, so no lzma_end comes between
  // members.
  bool start_member() override {
    // One stream each time: what follows it is judged by DecodingSource.
    return lzma_stream_decoder(&stream_, kDecoderMemoryLimit, 0) == LZMA_OK;
  }

  DecodeStep step(const unsigned char* in, std::size_t in_size, char* out,
                  std::size_t out_size) override {
    // liblzma counts in size_t, so the sizes need no cap by step_size.
    stream_.next_in = in;
    stream_.avail_in = in_size;
    stream_.next_out = reinterpret_cast<std::uint8_t*>(out);
    stream_.avail_out = out_size;
    const lzma_ret status = lzma_code(&stream_, LZMA_RUN);
    // LZMA_BUF_ERROR only says that no progress was possible, and decoding may go on with more
    // input, so it is no damage. LZMA_FORMAT_ERROR and LZMA_DATA_ERROR are not listed and become
    // kCorrupt; a failed integrity check arrives as the latter.
    static constexpr StatusMeaning kMeanings[] = {
        {LZMA_OK, false, Damage::kNone},
        {LZMA_BUF_ERROR, false, Damage::kNone},
        {LZMA_STREAM_END, true, Damage::kNone},
        {LZMA_MEMLIMIT_ERROR, false, Damage::kMemoryLimit},
        {LZMA_MEM_ERROR, false, Damage::kOutOfMemory},
        {LZMA_OPTIONS_ERROR, false, Damage::kUnsupported},
    };
    return step_with_status(in_size - stream_.avail_in, out_size - stream_.avail_out, status,
                            kMeanings);
  }

 private:
  lzma_stream stream_;
};

}  // namespace

std::unique_ptr<Decoder> make_xz_decoder() {
  return std::unique_ptr<Decoder>(new (std::nothrow) XzDecoder);
}

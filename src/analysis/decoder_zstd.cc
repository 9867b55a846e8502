// zstd through libzstd.

#include <zstd.h>
#include <zstd_errors.h>

#include <new>

#include "analysis/decoder.h"

namespace {

// Decodes zstd frames through a single libzstd context, created by the first start_member() and
// kept for later frames until the destructor frees it. start_member() must have succeeded before
// step(), which hands the context to libzstd without looking at it. A frame's progress lives in
// the context, so step() itself keeps nothing between calls.
class ZstdDecoder final : public Decoder {
 public:
  ZstdDecoder() = default;
  ~ZstdDecoder() override { ZSTD_freeDCtx(context_); }
  ZstdDecoder(const ZstdDecoder&) = delete;
  ZstdDecoder& operator=(const ZstdDecoder&) = delete;

  bool start_member() override {
    if (context_ != nullptr) {
      // Resetting the session alone keeps the parameters, so the window limit set below still
      // holds for the next frame.
      return !ZSTD_isError(ZSTD_DCtx_reset(context_, ZSTD_reset_session_only));
    }
    context_ = ZSTD_createDCtx();
    if (context_ == nullptr) return false;
    // A larger window is refused at the frame's header, before it is
    // allocated.
    return !ZSTD_isError(ZSTD_DCtx_setParameter(context_, ZSTD_d_windowLogMax, kZstdWindowLogMax));
  }

  DecodeStep step(const unsigned char* in, std::size_t in_size, char* out,
                  std::size_t out_size) override {
    ZSTD_inBuffer input{in, in_size, 0};
    ZSTD_outBuffer output{out, out_size, 0};
    // libzstd advances both positions from 0, so they end as the bytes consumed and produced.
    const std::size_t status = ZSTD_decompressStream(context_, &output, &input);
    if (ZSTD_isError(status)) {
      static constexpr StatusMeaning kErrors[] = {
          {ZSTD_error_frameParameter_windowTooLarge, false, Damage::kMemoryLimit},
          {ZSTD_error_checksum_wrong, false, Damage::kBadCheck},
          {ZSTD_error_memory_allocation, false, Damage::kOutOfMemory},
          {ZSTD_error_dictionary_wrong, false, Damage::kUnsupported},
          {ZSTD_error_frameParameter_unsupported, false, Damage::kUnsupported},
      };
      return step_with_status(input.pos, output.pos, ZSTD_getErrorCode(status), kErrors);
    }
    // 0: a frame (or a skippable frame) decoded and flushed to its end.
    return DecodeStep{input.pos, output.pos, status == 0, Damage::kNone};
  }

 private:
  ZSTD_DCtx* context_ = nullptr;
};

}  // namespace

std::unique_ptr<Decoder> make_zstd_decoder() {
  // Null when memory runs out; the context is not created until start_member().
  return std::unique_ptr<Decoder>(new (std::nothrow) ZstdDecoder);
}

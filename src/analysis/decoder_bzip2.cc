// bzip2 through libbz2.

#include <bzlib.h>

#include <cstring>
#include <new>

#include "analysis/decoder.h"

namespace {

constexpr std::size_t kMaxStep = std::size_t{1} << 30;

class Bzip2Decoder final : public Decoder {
 public:
  Bzip2Decoder() { std::memset(&stream_, 0, sizeof stream_); }
  ~Bzip2Decoder() override {
    if (ready_) BZ2_bzDecompressEnd(&stream_);
  }
  Bzip2Decoder(const Bzip2Decoder&) = delete;
  Bzip2Decoder& operator=(const Bzip2Decoder&) = delete;

  bool start_member() override {
    // libbz2 has no reset: a stream ended is ended.
    if (ready_) BZ2_bzDecompressEnd(&stream_);
    std::memset(&stream_, 0, sizeof stream_);
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return ready_;
  }

  DecodeStep step(const unsigned char* in, std::size_t in_size, char* out,
                  std::size_t out_size) override {
    const unsigned in_step = static_cast<unsigned>(in_size < kMaxStep ? in_size : kMaxStep);
    const unsigned out_step = static_cast<unsigned>(out_size < kMaxStep ? out_size : kMaxStep);
    // libbz2 takes its input through a pointer to non-const char; it does
    // not write there.
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    stream_.avail_in = in_step;
    stream_.next_out = out;
    stream_.avail_out = out_step;
    const int status = BZ2_bzDecompress(&stream_);
    DecodeStep result{in_step - stream_.avail_in, out_step - stream_.avail_out, false,
                      Damage::kNone};
    switch (status) {
      case BZ_OK:
        break;
      case BZ_STREAM_END:
        result.member_end = true;
        break;
      case BZ_MEM_ERROR:
        result.damage = Damage::kOutOfMemory;
        break;
      default:
        result.damage = Damage::kCorrupt;
        break;
    }
    return result;
  }

 private:
  bz_stream stream_;
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<Decoder> make_bzip2_decoder() {
  return std::unique_ptr<Decoder>(new (std::nothrow) Bzip2Decoder);
}

// gzip through zlib, for builds without ISA-L.

#include <zlib.h>

#include <cstring>
#include <new>

#include "analysis/decoder.h"

namespace {

// zlib counts in unsigned int.
constexpr std::size_t kMaxStep = std::size_t{1} << 30;

class ZlibDecoder final : public Decoder {
 public:
  ZlibDecoder() { std::memset(&stream_, 0, sizeof stream_); }
  ~ZlibDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  ZlibDecoder(const ZlibDecoder&) = delete;
  ZlibDecoder& operator=(const ZlibDecoder&) = delete;

  bool start_member() override {
    if (ready_) return inflateReset(&stream_) == Z_OK;
    // 16 + the largest window: a gzip wrapper, and only that.
    ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    return ready_;
  }

  DecodeStep step(const unsigned char* in, std::size_t in_size, char* out,
                  std::size_t out_size) override {
    const uInt in_step = static_cast<uInt>(in_size < kMaxStep ? in_size : kMaxStep);
    const uInt out_step = static_cast<uInt>(out_size < kMaxStep ? out_size : kMaxStep);
    stream_.next_in = const_cast<Bytef*>(in);
    stream_.avail_in = in_step;
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = out_step;
    const int status = inflate(&stream_, Z_NO_FLUSH);
    DecodeStep result{in_step - stream_.avail_in, out_step - stream_.avail_out, false,
                      Damage::kNone};
    switch (status) {
      case Z_OK:
      case Z_BUF_ERROR:
        break;
      case Z_STREAM_END:
        result.member_end = true;
        break;
      case Z_MEM_ERROR:
        result.damage = Damage::kOutOfMemory;
        break;
      case Z_DATA_ERROR:
        // zlib's messages for the trailer: "incorrect data check" and
        // "incorrect length check"; the header's is "header crc mismatch".
        result.damage = stream_.msg != nullptr && (std::strstr(stream_.msg, "check") != nullptr ||
                                                   std::strstr(stream_.msg, "crc") != nullptr)
                            ? Damage::kBadCheck
                            : Damage::kCorrupt;
        break;
      default:
        result.damage = Damage::kCorrupt;
        break;
    }
    return result;
  }

 private:
  z_stream stream_;
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<Decoder> make_zlib_decoder() {
  return std::unique_ptr<Decoder>(new (std::nothrow) ZlibDecoder);
}

// gzip through zlib, for builds without ISA-L.

#include <zlib.h>

#include <cstring>
#include <new>

#include "analysis/decoder.h"

namespace {

class ZlibDecoder final : public Decoder {
 public:
  // inflateInit2 reads the allocator fields, and null there selects zlib's own allocation.
  ZlibDecoder() { std::memset(&stream_, 0, sizeof stream_); }
  ~ZlibDecoder() override {
    if (ready_) inflateEnd(&stream_);
  }
  ZlibDecoder(const ZlibDecoder&) = delete;
  ZlibDecoder& operator=(const ZlibDecoder&) = delete;

  // The first successful call allocates the inflate state; later ones reset it, keeping that
  // memory and the gzip setting. After a failed init |ready_| stays false, so the next call tries
  // the init again and the destructor leaves the stream alone.
  bool start_member() override {
    if (ready_) return inflateReset(&stream_) == Z_OK;
    // 16 + the largest window: a gzip wrapper, and only that.
    ready_ = inflateInit2(&stream_, 16 + MAX_WBITS) == Z_OK;
    return ready_;
  }

  DecodeStep step(const unsigned char* in, std::size_t in_size, char* out,
                  std::size_t out_size) override {
    // The offered sizes are kept because inflate overwrites the avail fields. Of a 3 GiB input one
    // step takes at most 1 GiB, and |consumed| tells the caller where to go on.
    const uInt in_step = step_size(in_size);
    const uInt out_step = step_size(out_size);
    stream_.next_in = const_cast<Bytef*>(in);
    stream_.avail_in = in_step;
    stream_.next_out = reinterpret_cast<Bytef*>(out);
    stream_.avail_out = out_step;
    const int status = inflate(&stream_, Z_NO_FLUSH);
    // zlib's messages for the trailer: "incorrect data check" and
    // "incorrect length check"; the header's is "header crc mismatch".
    const bool bad_check = status == Z_DATA_ERROR && stream_.msg != nullptr &&
                           (std::strstr(stream_.msg, "check") != nullptr ||
                            std::strstr(stream_.msg, "crc") != nullptr);
    // Z_BUF_ERROR means no progress was possible, which more input can cure. Z_DATA_ERROR is left
    // out and so becomes kCorrupt.
    static constexpr StatusMeaning kMeanings[] = {
        {Z_OK, false, Damage::kNone},
        {Z_BUF_ERROR, false, Damage::kNone},
        {Z_STREAM_END, true, Damage::kNone},
        {Z_MEM_ERROR, false, Damage::kOutOfMemory},
    };
    DecodeStep result = step_with_status(in_step - stream_.avail_in,
                                         out_step - stream_.avail_out, status, kMeanings);
    // Narrows kCorrupt to the failed check; the byte counts of the step stay valid.
    if (bad_check) result.damage = Damage::kBadCheck;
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

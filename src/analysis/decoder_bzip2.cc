// bzip2 through libbz2.

#include <bzlib.h>

#include <cstring>
#include <new>

#include "analysis/decoder.h"

namespace {

// Holds one bz_stream for one member after another. |ready_| is true exactly while the stream owns
// memory of libbz2, so that it is released once and never without an init.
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
    // Null allocator pointers make libbz2 use malloc and free.
    std::memset(&stream_, 0, sizeof stream_);
    // The zeros ask for no diagnostic output and for the faster algorithm, which takes more memory
    // than the small one.
    ready_ = BZ2_bzDecompressInit(&stream_, 0, 0) == BZ_OK;
    return ready_;
  }

  DecodeStep step(const unsigned char* in, std::size_t in_size, char* out,
                  std::size_t out_size) override {
    const unsigned in_step = step_size(in_size);
    const unsigned out_step = step_size(out_size);
    // libbz2 takes its input through a pointer to non-const char; it does
    // not write there.
    stream_.next_in = const_cast<char*>(reinterpret_cast<const char*>(in));
    stream_.avail_in = in_step;
    stream_.next_out = out;
    stream_.avail_out = out_step;
    const int status = BZ2_bzDecompress(&stream_);
    // Other statuses count as corrupt. A failed block checksum is among them: libbz2 reports it as
    // BZ_DATA_ERROR, like any other bad data.
    static constexpr StatusMeaning kMeanings[] = {
        {BZ_OK, false, Damage::kNone},
        {BZ_STREAM_END, true, Damage::kNone},
        {BZ_MEM_ERROR, false, Damage::kOutOfMemory},
    };
    // libbz2 counts both avail fields down, so 4096 bytes offered with 96 left means 4000
    // consumed.
    return step_with_status(in_step - stream_.avail_in, out_step - stream_.avail_out, status,
                            kMeanings);
  }

 private:
  bz_stream stream_;
  bool ready_ = false;
};

}  // namespace

std::unique_ptr<Decoder> make_bzip2_decoder() {
  return std::unique_ptr<Decoder>(new (std::nothrow) Bzip2Decoder);
}

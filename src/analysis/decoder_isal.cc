// gzip through ISA-L's igzip, the fastest inflate that the platform offers.

#include <isa-l/igzip_lib.h>

#include <cstdint>
#include <new>

#include "analysis/decoder.h"

namespace {

class IsalDecoder final : public Decoder {
 public:
  bool start_member() override {
    if (started_) {
      isal_inflate_reset(&state_);
    } else {
      isal_inflate_init(&state_);
      started_ = true;
    }
    // The gzip header and trailer, the trailer's CRC and length checked.
    state_.crc_flag = ISAL_GZIP;
    return true;
  }

  DecodeStep step(const unsigned char* in, std::size_t in_size, char* out,
                  std::size_t out_size) override {
    const std::uint32_t in_step = step_size(in_size);
    const std::uint32_t out_step = step_size(out_size);
    state_.next_in = const_cast<std::uint8_t*>(in);
    state_.avail_in = in_step;
    state_.next_out = reinterpret_cast<std::uint8_t*>(out);
    state_.avail_out = out_step;
    const int status = isal_inflate(&state_);
    DecodeStep result{in_step - state_.avail_in, out_step - state_.avail_out, false,
                      Damage::kNone};
    if (status == ISAL_INCORRECT_CHECKSUM) {
      result.damage = Damage::kBadCheck;
    } else if (status < 0 || status == ISAL_NEED_DICT) {
      result.damage = Damage::kCorrupt;
    } else if (state_.block_state == ISAL_BLOCK_FINISH) {
      // At the end of a member igzip hands back the input bytes that it had
      // taken into its bit buffer beyond the trailer.
      result.member_end = true;
    }
    return result;
  }

 private:
  inflate_state state_{};
  bool started_ = false;
};

}  // namespace

std::unique_ptr<Decoder> make_isal_decoder() {
  return std::unique_ptr<Decoder>(new (std::nothrow) IsalDecoder);
}

#include "tally/count_carries.h"

#include <algorithm>
#include <functional>
#include <new>
#include <utility>

std::size_t CountCarries::position(const AreaNode* node) const {
  // std::less orders any two pointers, also those of different blocks.
  const Carry* found =
      std::lower_bound(carries_.get(), carries_.get() + size_, node,
                       [](const Carry& carry, const AreaNode* key) {
                         return std::less<const AreaNode*>()(carry.node, key);
                       });
  return static_cast<std::size_t>(found - carries_.get());
}

std::int64_t CountCarries::of(const AreaNode* node) const {
  const std::size_t at = position(node);
  return at < size_ && carries_[at].node == node ? carries_[at].multiples : 0;
}

bool CountCarries::add(const AreaNode* node, bool up) {
  const std::size_t at = position(node);
  if (at < size_ && carries_[at].node == node) {
    // A carry moves by one per wrap, and a wrap takes billions of lines: it
    // stays far from the int64 limits.
    carries_[at].multiples += up ? 1 : -1;
    return true;
  }
  if (size_ == room_) {
    const std::size_t room = room_ == 0 ? 4 : room_ * 2;
    std::unique_ptr<Carry[]> grown(new (std::nothrow) Carry[room]);
    if (grown == nullptr) return false;
    std::copy(carries_.get(), carries_.get() + size_, grown.get());
    carries_ = std::move(grown);
    room_ = room;
  }
  std::copy_backward(carries_.get() + at, carries_.get() + size_, carries_.get() + size_ + 1);
  carries_[at] = Carry{node, up ? 1 : -1};
  ++size_;
  return true;
}

// The state block of an unnamed mutex or event: process-private memory laid out as
// the body of a named one, so both kinds of object share one implementation.
#include <cstdlib>
#include <new>

#include "platform/kernel/kernel-private.h"

namespace orvena::kernel {

Body::Body(void (*init)(void* body, const void* context), const void* context) {
  block_ = std::aligned_alloc(64, segment_body_capacity);
  if (!block_) throw std::bad_alloc();
  init(block_, context);
}

Body::~Body() {
  if (keep_) {
    if (segment_) segment_->keep_mapped();
    return;  // an unnamed block is left allocated on purpose
  }
  std::free(block_);
}

void Body::keep() { keep_ = true; }

}  // namespace orvena::kernel

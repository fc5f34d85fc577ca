// The end of a colour panel: last run and count field.
#include "render/colour-coder.h"

namespace render {

DWORD ColourCoder::finish() {
  flush_run();
  payload_.count = pos_;
  store_count_field(payload_.block.get(), pos_);
  return pos_;
}

}  // namespace render

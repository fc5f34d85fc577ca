// The per-thread state of the run-time generator behind the colour values.
#include "render/colour-value.h"

namespace orvena::render {

DWORD& thread_rand_state() {
  thread_local DWORD state = 1;
  return state;
}

BYTE colour_value(BYTE component, bool masked, int bits_per_pixel) {
  return colour_value(component, masked, bits_per_pixel, thread_rand_state());
}

}  // namespace orvena::render

// Allocation of coder output blocks and the big-endian count field in front of them.
#include "render/panel-payload.h"

#include <new>

namespace orvena::render {

BOOL PanelPayload::allocate(DWORD payload_capacity) {
  block.reset(new (std::nothrow) BYTE[kCountFieldSize + payload_capacity]);
  capacity = block ? payload_capacity : 0;
  count = 0;
  if (!block) return FALSE;
  store_count_field(block.get(), 0);  // an empty payload until a coder finishes
  return TRUE;
}

void store_count_field(BYTE* out, DWORD n) {
  out[0] = static_cast<BYTE>(n >> 24);
  out[1] = static_cast<BYTE>(n >> 16);
  out[2] = static_cast<BYTE>(n >> 8);
  out[3] = static_cast<BYTE>(n);
}

}  // namespace orvena::render

// Allocation of coder output blocks, their big-endian count field set to an empty payload.
#include "render/panel-payload.h"

#include <new>

#include "platform/base/byte-order.h"

namespace orvena::render {

BOOL PanelPayload::allocate(DWORD payload_capacity) {
  block.reset(new (std::nothrow) BYTE[kCountFieldSize + payload_capacity]);
  capacity = block ? payload_capacity : 0;
  count = 0;
  if (!block) return FALSE;
  store_be32(block.get(), 0);  // an empty payload until a coder finishes
  return TRUE;
}

}  // namespace orvena::render

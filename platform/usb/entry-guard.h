// Keeps exceptions inside Win32-shaped entry points of the USB and window layers: an
// allocation failure becomes ERROR_NOT_ENOUGH_MEMORY and the entry point's failure value.
#pragma once

#include "platform/base/win32-errors.h"

template <class Result, class Body>
Result without_exceptions(Result failure, Body&& body) noexcept {
  try {
    return body();
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return failure;
  }
}

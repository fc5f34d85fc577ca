// Local heap blocks, as LocalAlloc/LocalFree hand them out on Windows; also what frees
// the security descriptors made by the kernel layer.
#pragma once

#include "platform/base/win32-types.h"

using HLOCAL = void*;

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
// Returns nullptr on success, as on Windows.
HLOCAL LocalFree(HLOCAL memory);

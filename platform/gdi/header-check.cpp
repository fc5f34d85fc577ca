// Both public headers compile together and keep their record layouts.
#include "platform/gdi/winddi.h"
#include "platform/gdi/wingdi.h"

// These offsets fix where the graphics and device information fields sit, so code built against
// either header reads the same bytes.
static_assert(offsetof(GDIINFO, ciDevice) == 108, "colour information follows the palette registers");
static_assert(offsetof(GDIINFO, ulVRefresh) == 248, "graphics information keeps its field order");
static_assert(offsetof(DEVINFO, hpalDefault) == 292, "the default palette closes the device information");
// Each hook flag must contribute its own bits; a changed or overlapping flag value changes this
// combined mask.
static_assert((HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_PLGBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
               HOOK_STROKEANDFILLPATH | HOOK_LINETO | HOOK_COPYBITS | HOOK_STRETCHBLTROP | HOOK_TRANSPARENTBLT |
               HOOK_ALPHABLEND | HOOK_GRADIENTFILL) == 0x3A5EF,
              "the thirteen drawing hooks");

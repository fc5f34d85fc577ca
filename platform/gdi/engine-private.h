// The engine's own records behind the driver-facing objects (surfaces, paths, fonts,
// clips), the ROP evaluator, and the pixel helpers every renderer shares.
#pragma once

#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "platform/gdi/winddi.h"

namespace orvena::gdi {

struct Device;

// A surface: the driver-visible SURFOBJ and the engine's bookkeeping. 24-bit surfaces
// store red, green, blue; 32-bit ones red, green, blue, alpha; 1-bit ones are masks.
struct Surface : SURFOBJ {
  std::unique_ptr<BYTE[]> storage;  // engine-allocated bits (none for caller memory)
  FLONG hooks = 0;                  // hook flags of EngAssociateSurface
  Device* device = nullptr;         // the device it was associated with
  ULONG mark = 0;                   // kSurfaceMark while alive
};
inline constexpr ULONG kSurfaceMark = 0x53555246;

// Creates a surface of the given format (bottom-up unless BMF_TOPDOWN), zero-filled
// unless BMF_NOZEROINIT. nullptr when the size is out of range or memory is short.
Surface* surface_create(LONG width, LONG height, ULONG format, FLONG flags, PVOID bits);
// The live surface behind a handle or SURFOBJ (nullptr when unknown).
Surface* surface_from_handle(HSURF hsurf);
Surface* surface_from(SURFOBJ* pso);
void surface_destroy(Surface* surface);
// Whether the document of the device has been aborted (EngCheckAbort).
bool device_aborted(const Device* device);
// The driver's device record of a device (set on surfaces associated with it).
DHPDEV device_pdev(const Device* device);

inline BYTE* row_of(const SURFOBJ* s, LONG y) {
  return static_cast<BYTE*>(s->pvScan0) + static_cast<std::ptrdiff_t>(y) * s->lDelta;
}
inline int bytes_per_pixel(const SURFOBJ* s) {
  return s->iBitmapFormat == BMF_32BPP ? 4 : s->iBitmapFormat == BMF_24BPP ? 3 : 0;
}

// One pixel read from any engine surface as a COLORREF-ordered value (red low) with
// the alpha in the top byte (255 for surfaces without alpha; 1-bit: black or white).
DWORD read_pixel(const SURFOBJ* s, LONG x, LONG y);
// Reads a run of n pixels starting at (x, y) into 3-byte RGB.
void read_rgb_run(const SURFOBJ* s, LONG x, LONG y, LONG n, BYTE* out);
// Writes a run of 3-byte RGB pixels at (x, y) (24- and 32-bit targets).
void write_rgb_run(SURFOBJ* s, LONG x, LONG y, LONG n, const BYTE* in);

// ROP evaluation: the result of a ternary raster operation for every byte of a run,
// by the operation's truth table (P pattern, S source, D destination).
void rop3_run(BYTE rop3, const BYTE* p, const BYTE* s, BYTE* d, std::size_t n);
inline bool rop3_uses_source(BYTE rop3) { return ((rop3 >> 2) ^ rop3) & 0x33; }
inline bool rop3_uses_pattern(BYTE rop3) { return ((rop3 >> 4) ^ rop3) & 0x0F; }
// The ternary operation of a binary mix (R2_* in the low byte of a MIX).
BYTE rop3_from_mix(MIX mix);

// The brush as an RGB run generator: solid colour or the realised pattern surface.
struct BrushRows {
  explicit BrushRows(BRUSHOBJ* pbo, POINTL* origin);
  // Fills n RGB pixels of the pattern for target row y starting at column x.
  void fill(LONG x, LONG y, LONG n, BYTE* out) const;
  BYTE solid[3] = {0, 0, 0};
  SURFOBJ* pattern = nullptr;
  POINTL org{0, 0};
};

// The target rectangle clipped to the surface and the clip object.
bool clip_rect(const SURFOBJ* s, const CLIPOBJ* pco, const RECTL& in, RECTL& out);

// Applies a ternary operation to the covered pixels of a rectangle of the target:
// coverage is a w x h mask of 0..255 (nullptr: full), source an optional RGB image of
// the rectangle (stride 3 * w). Partial coverage blends the result (antialiased text).
void apply_rop(SURFOBJ* target, const RECTL& area, const CLIPOBJ* pco, BYTE rop3, const BrushRows* brush,
               const BYTE* source, const BYTE* coverage);

// Paths: figures of 28.4 points; kinds: 0 line to the point, 1 Bezier control point
// (three in a row: two controls and the end point).
struct Figure {
  std::vector<POINTFIX> points;
  std::vector<BYTE> kinds;
  bool closed = false;
};
struct Path : PATHOBJ {
  std::vector<Figure> figures;
  std::size_t cursor = 0;  // PATHOBJ_bEnum position
  std::vector<POINTFIX> enum_points;
};
Path* path_from(PATHOBJ* ppo);
// Rasterises a path into an 8-bit coverage mask over area (aliased).
std::vector<BYTE> path_fill_mask(const Path& path, const RECTL& area, bool winding);
std::vector<BYTE> path_stroke_mask(const Path& path, const RECTL& area, const LINEATTRS* la);
RECTL path_bounds(const Path& path, LONG margin);

// A transform object and its matrix.
struct Xform : XFORMOBJ {
  XFORML m{1, 0, 0, 1, 0, 0};
};

// The engine's realised font behind a FONTOBJ.
struct FontFace;
struct Font : FONTOBJ {
  std::shared_ptr<FontFace> face;
  std::vector<BYTE> ifi;  // IFIMETRICS followed by the family name
  Xform xo;               // notional (font units) to device pixels
  bool antialias = false;
  LONG em_pixels = 0;
  LONG ascent = 0;
  LONG descent = 0;
  bool underline = false;
  bool strikeout = false;
  ULONG mark = 0;
};
inline constexpr ULONG kFontMark = 0x464f4e54;

}  // namespace orvena::gdi

namespace orvena::gdi {

// A per-thread buffer of at least n elements, kept between calls so that the per-page
// renderers do not allocate (and fault in) megabytes on every call. Valid until the
// thread's next request for the same buffer.
template <typename T, int Slot>
T* scratch(std::size_t n) {
  thread_local std::vector<T> buffer;
  if (buffer.size() < n) buffer.resize(n);
  return buffer.data();
}

}  // namespace orvena::gdi

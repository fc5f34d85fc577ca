// The application side's records: GDI objects behind the handles, the loaded driver
// and its device, the device context; and the dispatch of drawing to the hook the
// target surface took or to the engine's renderer.
#pragma once

#include <map>
#include <memory>

#include "platform/gdi/engine-private.h"
#include "platform/gdi/font-private.h"

namespace orvena::gdi {

struct Object {
  DWORD type = 0;  // OBJ_*
  bool stock = false;
  int selected = 0;  // DCs holding it: it cannot be deleted meanwhile
  virtual ~Object() = default;
};

struct PenObject : Object {
  UINT style = PS_SOLID;  // style, end cap, join and type bits
  LONG width = 0;
  COLORREF colour = 0;
  bool invisible() const { return (style & PS_STYLE_MASK) == PS_NULL; }
  // A pen the driver sees as a one-pixel cosmetic line.
  bool cosmetic_pixel() const { return width <= 1 && (style & PS_STYLE_MASK) == PS_SOLID; }
};

struct BitmapObject : Object {
  Surface* surface = nullptr;  // owned
  ~BitmapObject() override { surface_destroy(surface); }
};

struct BrushObject : Object {
  UINT style = BS_SOLID;
  COLORREF colour = 0;
  Surface* pattern = nullptr;  // owned copy of a pattern brush's bitmap
  ~BrushObject() override { surface_destroy(pattern); }
};

struct FontObject : Object {
  LOGFONTW lf{};
  std::map<LONG, std::unique_ptr<Font>> realised;  // by device resolution
  Font* at(LONG dpi);
};

// A loaded printer driver (one per renderer file, shared by its devices).
struct Driver {
  std::string path;
  void* module = nullptr;
  PFN table[INDEX_LAST + 1] = {};
  int users = 0;
  template <typename Fn>
  Fn entry(ULONG index) const {
    return index <= INDEX_LAST ? reinterpret_cast<Fn>(table[index]) : nullptr;
  }
};

// One device of a printer DC: the driver's PDEV and surface, the queue, the document.
struct Device {
  Driver* driver = nullptr;
  DHPDEV dhpdev = nullptr;
  HSURF hsurf = nullptr;
  HANDLE printer = nullptr;
  std::u16string queue;
  std::vector<BYTE> devmode;
  GDIINFO gdi{};
  DEVINFO devinfo{};
  HSURF patterns[6] = {};
  bool aborted = false;
  bool in_document = false;
  bool in_page = false;
  DWORD job = 0;
};

struct DC : Object {
  Device* device = nullptr;        // printer DC
  BitmapObject* bitmap = nullptr;  // memory DC: the selected bitmap
  std::unique_ptr<BitmapObject> default_bitmap;
  PenObject* pen = nullptr;
  BrushObject* brush = nullptr;
  FontObject* font = nullptr;
  COLORREF text_colour = 0;
  COLORREF bk_colour = 0xFFFFFF;
  int bk_mode = OPAQUE;
  int stretch_mode = BLACKONWHITE;
  bool stretch_mode_set = false;
  int fill_mode = ALTERNATE;
  UINT text_align = TA_TOP | TA_LEFT;
  POINT position{0, 0};
  LONG dpi = 96;
  bool path_open = false;
  Path path;
  // The surface drawing goes to.
  SURFOBJ* target() const;
};

// Handles: validated lookups (nullptr and ERROR_INVALID_HANDLE when unknown).
HGDIOBJ object_register(std::unique_ptr<Object> object);
// Makes an object its owner keeps (a DC's default bitmap) reachable by handle.
void object_track(Object* object);
Object* object_lookup(HGDIOBJ h, DWORD type);
DC* dc_from(HDC hdc);
template <typename T>
T* object_as(HGDIOBJ h, DWORD type) {
  return static_cast<T*>(object_lookup(h, type));
}
Object* stock_object(int index);
// Selects the defaults into a new DC.
void dc_defaults(DC& dc);
void object_forget(Object* object);
// Swaps a DC's selection, keeping the selection counts.
template <typename T>
T* reselect(T*& slot, T* object) {
  if (object) ++object->selected;
  if (slot) --slot->selected;
  T* old = slot;
  slot = object;
  return old;
}
// Lets go of everything a DC holds selected (before it is deleted).
void dc_release_selections(DC& dc);

// Driver loading and the device lifecycle.
Device* device_open(const std::u16string& queue, const DEVMODEW* pdm);
void device_close(Device* device);

// The clip and colour-translation objects of a call (whole surface, identity).
struct CallObjects {
  explicit CallObjects(const SURFOBJ* target);
  CLIPOBJ clip{};
  XLATEOBJ xlate{};
};

// A realised brush for one call.
struct CallBrush : BRUSHOBJ {
  explicit CallBrush(COLORREF colour);
  explicit CallBrush(const BrushObject* brush);
};

// Dispatch: the driver's hook when the target surface hooked it, else the renderer.
BOOL call_bitblt(DC& dc, SURFOBJ* src, SURFOBJ* mask, RECTL* dest, POINTL* src_at, POINTL* mask_at, BRUSHOBJ* brush,
                 ROP4 rop4);
BOOL call_copybits(DC& dc, SURFOBJ* src, RECTL* dest, POINTL* src_at);
BOOL call_stretchblt(DC& dc, SURFOBJ* src, SURFOBJ* mask, RECTL* dest, RECTL* source, POINTL* mask_at, ULONG mode);
BOOL call_stretchbltrop(DC& dc, SURFOBJ* src, RECTL* dest, RECTL* source, ULONG mode, BRUSHOBJ* brush, DWORD rop4);
BOOL call_textout(DC& dc, STROBJ* str, FONTOBJ* font, CLIPOBJ* clip, RECTL* extra, RECTL* opaque, BRUSHOBJ* fore,
                  BRUSHOBJ* back, MIX mix);
BOOL call_strokepath(DC& dc, Path& path, BRUSHOBJ* brush, LINEATTRS* la);
BOOL call_fillpath(DC& dc, Path& path, BRUSHOBJ* brush, FLONG options);
BOOL call_strokeandfillpath(DC& dc, Path& path, BRUSHOBJ* stroke, LINEATTRS* la, BRUSHOBJ* fill, FLONG options);
BOOL call_lineto(DC& dc, BRUSHOBJ* brush, LONG x1, LONG y1, LONG x2, LONG y2);
BOOL call_alphablend(DC& dc, SURFOBJ* src, RECTL* dest, RECTL* source, BLENDOBJ* blend);
BOOL call_gradientfill(DC& dc, TRIVERTEX* vertices, ULONG count, PVOID mesh, ULONG mesh_count, ULONG mode);
BOOL call_transparentblt(DC& dc, SURFOBJ* src, RECTL* dest, RECTL* source, ULONG colour);
BOOL call_plgblt(DC& dc, SURFOBJ* src, SURFOBJ* mask, POINTFIX* points, RECTL* source, POINTL* mask_at);

// Line attributes of a pen (width in device pixels).
LINEATTRS pen_attributes(const PenObject& pen);

}  // namespace orvena::gdi

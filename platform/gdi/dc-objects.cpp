// GDI objects behind the handles: the handle table, stock objects, pens, brushes,
// fonts and bitmaps (creation, selection, deletion, queries, GetDIBits).
#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "platform/base/win32-errors.h"
#include "platform/gdi/dc-private.h"

namespace orvena::gdi {

namespace {

// Handles are raw Object pointers, and a handle is accepted only while its pointer is in this set.
// g_objects_lock guards the set.
std::mutex g_objects_lock;
std::set<Object*>& live_objects() {
  static std::set<Object*> objects;
  return objects;
}

template <typename T>
std::unique_ptr<T> make_object(DWORD type) {
  auto object = std::make_unique<T>();
  object->type = type;
  return object;
}

// Copies a caller's bitmap bits (rows top-down, padded to 2 bytes as CreateBitmap takes
// them; 32-bit pixels blue, green, red, alpha) into a new surface.
Surface* surface_from_bits(int width, int height, UINT bits_per_pixel, const void* bits) {
  // Any depth other than 1 or 32 maps to 24-bit. Input rows are padded to 2 bytes: 3 pixels at 24
  // bpp is 72 bits, and (72+15)/16*2 gives 10 bytes. Null bits leave the surface as surface_create
  // made it.
  ULONG format = bits_per_pixel == 1 ? BMF_1BPP : bits_per_pixel == 32 ? BMF_32BPP : BMF_24BPP;
  Surface* surface = surface_create(width, height, format, BMF_TOPDOWN, nullptr);
  if (!surface || !bits) return surface;
  const auto* in = static_cast<const BYTE*>(bits);
  const std::size_t in_stride = ((static_cast<std::size_t>(width) * bits_per_pixel + 15) / 16) * 2;
  for (int y = 0; y < height; ++y) {
    const BYTE* row = in + y * in_stride;
    BYTE* out = row_of(surface, y);
    if (format == BMF_1BPP) {
      // 1-bit rows are copied as whole bytes; 10 pixels take 2 bytes.
      std::memcpy(out, row, (static_cast<std::size_t>(width) + 7) / 8);
    } else {
      const int step = bits_per_pixel / 8;
      for (int x = 0; x < width; ++x) {
        const BYTE* p = row + step * x;
        BYTE* o = out + (format == BMF_32BPP ? 4 : 3) * x;
        // The first and third bytes of each pixel trade places between input and surface. Without
        // the swap, red and blue would be exchanged.
        o[0] = p[2], o[1] = p[1], o[2] = p[0];
        if (format == BMF_32BPP) o[3] = step == 4 ? p[3] : 255;
      }
    }
  }
  return surface;
}

}  // namespace

// Takes ownership: the object leaves the unique_ptr, goes into the set, and its address becomes
// the handle. DeleteObject frees it.
HGDIOBJ object_register(std::unique_ptr<Object> object) {
  std::lock_guard guard(g_objects_lock);
  Object* raw = object.release();
  live_objects().insert(raw);
  return reinterpret_cast<HGDIOBJ>(raw);
}

// Adds an object owned elsewhere without taking ownership. object_forget removes it again without
// deleting it.
void object_track(Object* object) {
  std::lock_guard guard(g_objects_lock);
  live_objects().insert(object);
}

void object_forget(Object* object) {
  std::lock_guard guard(g_objects_lock);
  live_objects().erase(object);
}

// Membership is checked under the lock before type is read, so a stale or foreign pointer is
// rejected without being dereferenced. Type 0 accepts any type, and OBJ_DC also accepts a memory
// DC. A failure sets ERROR_INVALID_HANDLE.
Object* object_lookup(HGDIOBJ h, DWORD type) {
  auto* object = reinterpret_cast<Object*>(h);
  {
    std::lock_guard guard(g_objects_lock);
    if (object && live_objects().count(object) &&
        (type == 0 || object->type == type || (type == OBJ_DC && object->type == OBJ_MEMDC)))
      return object;
  }
  SetLastError(ERROR_INVALID_HANDLE);
  return nullptr;
}

// Memory DCs pass here too, because OBJ_DC accepts OBJ_MEMDC.
DC* dc_from(HDC hdc) { return object_as<DC>(reinterpret_cast<HGDIOBJ>(hdc), OBJ_DC); }

Object* stock_object(int index) {
  // Stock objects live as long as the process; the table is plain static storage (never
  // destroyed at exit), so they stay reachable to the end.
  static const std::array<Object*, DEFAULT_GUI_FONT + 1> stock = [] {
    std::array<Object*, DEFAULT_GUI_FONT + 1> objects{};
    // greys is indexed directly by stock id, from WHITE_BRUSH to BLACK_BRUSH. NULL_BRUSH never
    // reads it.
    const COLORREF greys[] = {0xFFFFFF, 0xC0C0C0, 0x808080, 0x404040, 0x000000};
    for (int i = WHITE_BRUSH; i <= NULL_BRUSH; ++i) {
      auto brush = make_object<BrushObject>(OBJ_BRUSH);
      brush->style = i == NULL_BRUSH ? BS_NULL : BS_SOLID;
      brush->colour = i == NULL_BRUSH ? 0 : greys[i];
      objects[i] = brush.release();
    }
    // Indexed from WHITE_PEN: white, black, and a colour for the null pen.
    const COLORREF pens[] = {0xFFFFFF, 0x000000, 0x000000};
    for (int i = WHITE_PEN; i <= NULL_PEN; ++i) {
      auto pen = make_object<PenObject>(OBJ_PEN);
      pen->style = i == NULL_PEN ? PS_NULL : PS_SOLID;
      pen->colour = pens[i - WHITE_PEN];
      objects[i] = pen.release();
    }
    // Both fonts name Arial. The system font is 16 high and bold, the GUI font 11 high and normal;
    // negative heights ask for character height.
    for (int i : {SYSTEM_FONT, DEFAULT_GUI_FONT}) {
      auto font = make_object<FontObject>(OBJ_FONT);
      font->lf.lfHeight = i == SYSTEM_FONT ? -16 : -11;
      font->lf.lfWeight = i == SYSTEM_FONT ? FW_BOLD : FW_NORMAL;
      std::u16string face = u"Arial";
      std::copy(face.begin(), face.end(), font->lf.lfFaceName);
      objects[i] = font.release();
    }
    // The flag makes DeleteObject skip these objects, and the set makes lookups accept their
    // handles. The lambda runs once, on the first call, as static initialisation guarantees.
    std::lock_guard guard(g_objects_lock);
    for (Object* o : objects)
      if (o) {
        o->stock = true;
        live_objects().insert(o);
      }
    return objects;
  }();
  // An index out of range, or a slot in range that holds no object, gives null.
  return index >= 0 && index < static_cast<int>(stock.size()) ? stock[index] : nullptr;
}

// Selects the stock black pen, white brush and system font.
void dc_defaults(DC& dc) {
  reselect(dc.pen, static_cast<PenObject*>(stock_object(BLACK_PEN)));
  reselect(dc.brush, static_cast<BrushObject*>(stock_object(WHITE_BRUSH)));
  reselect(dc.font, static_cast<FontObject*>(stock_object(SYSTEM_FONT)));
}

// Empties all four slots, the bitmap included, so the DC holds no objects.
void dc_release_selections(DC& dc) {
  reselect(dc.pen, static_cast<PenObject*>(nullptr));
  reselect(dc.brush, static_cast<BrushObject*>(nullptr));
  reselect(dc.font, static_cast<FontObject*>(nullptr));
  reselect(dc.bitmap, static_cast<BitmapObject*>(nullptr));
}

// Caches one realised Font per dpi; the FontObject keeps ownership of it. A failed realisation
// returns null and is not cached, so the next call tries again.
Font* FontObject::at(LONG dpi) {
  auto it = realised.find(dpi);
  if (it != realised.end()) return it->second.get();
  std::unique_ptr<Font> font = font_realise(lf, dpi);
  Font* raw = font.get();
  if (raw) realised.emplace(dpi, std::move(font));
  return raw;
}

}  // namespace orvena::gdi

using namespace orvena::gdi;

HGDIOBJ GetStockObject(int i) { return reinterpret_cast<HGDIOBJ>(stock_object(i)); }

DWORD GetObjectType(HGDIOBJ h) {
  Object* object = object_lookup(h, 0);
  return object ? object->type : 0;
}

HPEN CreatePen(int iStyle, int cWidth, COLORREF color) {
  auto pen = std::make_unique<PenObject>();
  pen->type = OBJ_PEN;
  pen->style = static_cast<UINT>(iStyle);
  // Negative widths clamp to 0, and the colour keeps only its RGB bits.
  pen->width = std::max(0, cWidth);
  pen->colour = color & 0xFFFFFF;
  return reinterpret_cast<HPEN>(object_register(std::move(pen)));
}

HPEN CreatePenIndirect(const LOGPEN* plpen) {
  if (!plpen) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(static_cast<int>(plpen->lopnStyle), plpen->lopnWidth.x, plpen->lopnColor);
}

// Accepts only solid-brush pens. The last two parameters are unnamed and never read, so user style
// arrays have no effect.
HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD, const DWORD*) {
  if (!plbrush || plbrush->lbStyle != BS_SOLID) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return CreatePen(static_cast<int>(iPenStyle), static_cast<int>(cWidth), plbrush->lbColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
  auto brush = std::make_unique<BrushObject>();
  brush->type = OBJ_BRUSH;
  brush->colour = color & 0xFFFFFF;
  return reinterpret_cast<HBRUSH>(object_register(std::move(brush)));
}

// Copies the bitmap row by row through RGB runs into a new 24-bit top-down surface. The brush
// keeps only this copy, so the bitmap can be deleted afterwards.
HBRUSH CreatePatternBrush(HBITMAP hbm) {
  auto* bitmap = object_as<BitmapObject>(reinterpret_cast<HGDIOBJ>(hbm), OBJ_BITMAP);
  if (!bitmap) return nullptr;
  const SURFOBJ* from = bitmap->surface;
  Surface* copy = surface_create(from->sizlBitmap.cx, from->sizlBitmap.cy, BMF_24BPP, BMF_TOPDOWN, nullptr);
  if (!copy) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::vector<BYTE> row(3 * static_cast<std::size_t>(from->sizlBitmap.cx));
  for (LONG y = 0; y < from->sizlBitmap.cy; ++y) {
    read_rgb_run(from, 0, y, from->sizlBitmap.cx, row.data());
    write_rgb_run(copy, 0, y, from->sizlBitmap.cx, row.data());
  }
  auto brush = std::make_unique<BrushObject>();
  brush->type = OBJ_BRUSH;
  brush->style = BS_PATTERN;
  brush->pattern = copy;
  return reinterpret_cast<HBRUSH>(object_register(std::move(brush)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush) {
  if (!plbrush) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  switch (plbrush->lbStyle) {
    case BS_SOLID: return CreateSolidBrush(plbrush->lbColor);
    // Returns the stock null brush, which DeleteObject never frees.
    case BS_NULL: return reinterpret_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
    // For BS_PATTERN, lbHatch carries the bitmap handle.
    case BS_PATTERN: return CreatePatternBrush(reinterpret_cast<HBITMAP>(plbrush->lbHatch));
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

HFONT CreateFontIndirectW(const LOGFONTW* lplf) {
  if (!lplf) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto font = std::make_unique<FontObject>();
  font->type = OBJ_FONT;
  font->lf = *lplf;
  // Forces a terminator even when the caller filled all LF_FACESIZE characters.
  font->lf.lfFaceName[LF_FACESIZE - 1] = 0;
  return reinterpret_cast<HFONT>(object_register(std::move(font)));
}

HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits) {
  // Accepts only single-plane bitmaps of 1, 24 or 32 bits.
  if (nPlanes != 1 || (nBitCount != 1 && nBitCount != 24 && nBitCount != 32)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  Surface* surface = surface_from_bits(nWidth, nHeight, nBitCount, lpBits);
  if (!surface) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto bitmap = std::make_unique<BitmapObject>();
  bitmap->type = OBJ_BITMAP;
  bitmap->surface = surface;
  return reinterpret_cast<HBITMAP>(object_register(std::move(bitmap)));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy) {
  if (!dc_from(hdc)) return nullptr;
  // The bitmap is 24-bit whatever the DC.
  return CreateBitmap(cx, cy, 1, 24, nullptr);
}

BOOL DeleteObject(HGDIOBJ ho) {
  Object* object = object_lookup(ho, 0);
  // DCs are refused here, and stock objects report success without being freed.
  if (!object || object->type == OBJ_DC || object->type == OBJ_MEMDC) return FALSE;
  if (object->stock) return TRUE;
  if (object->selected) {  // still selected into a DC: deleting it would leave the DC dangling
    SetLastError(ERROR_BUSY);
    return FALSE;
  }
  // The handle leaves the set before delete, so later lookups reject it.
  object_forget(object);
  delete object;
  return TRUE;
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h) {
  DC* dc = dc_from(hdc);
  Object* object = object_lookup(h, 0);
  if (!dc || !object) return nullptr;
  switch (object->type) {
    case OBJ_PEN: return reinterpret_cast<HGDIOBJ>(reselect(dc->pen, static_cast<PenObject*>(object)));
    case OBJ_BRUSH: return reinterpret_cast<HGDIOBJ>(reselect(dc->brush, static_cast<BrushObject*>(object)));
    case OBJ_FONT: return reinterpret_cast<HGDIOBJ>(reselect(dc->font, static_cast<FontObject*>(object)));
    case OBJ_BITMAP: {
      // A bitmap is selected into one memory DC at a time.
      if (dc->type != OBJ_MEMDC || (object->selected && object != dc->bitmap)) break;
      return reinterpret_cast<HGDIOBJ>(reselect(dc->bitmap, static_cast<BitmapObject*>(object)));
    }
    default: break;
  }
  // Reached for bitmaps refused above and for types that cannot be selected.
  SetLastError(ERROR_INVALID_PARAMETER);
  return nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
  DC* dc = dc_from(hdc);
  if (!dc) return nullptr;
  switch (type) {
    case OBJ_PEN: return reinterpret_cast<HGDIOBJ>(dc->pen);
    case OBJ_BRUSH: return reinterpret_cast<HGDIOBJ>(dc->brush);
    case OBJ_FONT: return reinterpret_cast<HGDIOBJ>(dc->font);
    case OBJ_BITMAP: return reinterpret_cast<HGDIOBJ>(dc->bitmap);
    default: SetLastError(ERROR_INVALID_PARAMETER); return nullptr;
  }
}

int GetObjectW(HANDLE h, int c, LPVOID pv) {
  Object* object = object_lookup(reinterpret_cast<HGDIOBJ>(h), 0);
  if (!object) return 0;
  // With a null pv, returns the size needed. A buffer smaller than that fails with
  // ERROR_INSUFFICIENT_BUFFER and nothing is copied.
  auto give = [&](const void* data, int size) {
    if (!pv) return size;
    if (c < size) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return 0;
    }
    std::memcpy(pv, data, static_cast<std::size_t>(size));
    return size;
  };
  switch (object->type) {
    case OBJ_FONT: return give(&static_cast<FontObject*>(object)->lf, sizeof(LOGFONTW));
    case OBJ_PEN: {
      auto* pen = static_cast<PenObject*>(object);
      LOGPEN lp{pen->style, POINT{pen->width, 0}, pen->colour};
      return give(&lp, sizeof lp);
    }
    case OBJ_BRUSH: {
      auto* brush = static_cast<BrushObject*>(object);
      LOGBRUSH lb{brush->style, brush->colour, 0};
      return give(&lb, sizeof lb);
    }
    case OBJ_BITMAP: {
      const SURFOBJ* s = static_cast<BitmapObject*>(object)->surface;
      int bpp = s->iBitmapFormat == BMF_1BPP ? 1 : s->iBitmapFormat == BMF_32BPP ? 32 : 24;
      // Width bytes use the same 2-byte padding as CreateBitmap input: 10 pixels at 24 bpp is 240
      // bits, and (240+15)/16*2 gives 30.
      BITMAP bm{0, s->sizlBitmap.cx,       s->sizlBitmap.cy, ((s->sizlBitmap.cx * bpp + 15) / 16) * 2,
                1, static_cast<WORD>(bpp), nullptr};
      return give(&bm, sizeof bm);
    }
    default: SetLastError(ERROR_INVALID_PARAMETER); return 0;
  }
}

int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT) {
  auto* bitmap = object_as<BitmapObject>(reinterpret_cast<HGDIOBJ>(hbm), OBJ_BITMAP);
  if (!dc_from(hdc) || !bitmap || !lpbmi) return 0;
  const SURFOBJ* s = bitmap->surface;
  BITMAPINFOHEADER& h = lpbmi->bmiHeader;
  const LONG width = s->sizlBitmap.cx, height = s->sizlBitmap.cy;
  if (!lpvBits) {  // the format query
    // The query always reports 24-bit BI_RGB with a positive (bottom-up) height and rows padded to
    // 4 bytes. A width of 10 gives 30 bytes rounded up to 32, and this is multiplied by the
    // height.
    h.biWidth = width, h.biHeight = height, h.biPlanes = 1, h.biBitCount = 24, h.biCompression = BI_RGB;
    h.biSizeImage = static_cast<DWORD>(((width * 3 + 3) & ~3) * height);
    return 1;
  }
  // The caller's width must match, and only 24 or 32-bit BI_RGB is accepted. A negative height
  // asks for top-down rows.
  if (h.biWidth != width || (h.biBitCount != 24 && h.biBitCount != 32) || h.biCompression != BI_RGB) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const bool top_down = h.biHeight < 0;
  const int step = h.biBitCount / 8;
  // Output rows are padded to 4 bytes at the requested depth.
  const std::size_t stride = (static_cast<std::size_t>(width) * step + 3) & ~std::size_t{3};
  std::vector<BYTE> row(3 * static_cast<std::size_t>(width));
  UINT done = 0;
  for (UINT line = start; line < start + cLines && line < static_cast<UINT>(height); ++line, ++done) {
    // Scan line `line` counts from the bottom of a bottom-up DIB.
    LONG y = top_down ? static_cast<LONG>(line) : height - 1 - static_cast<LONG>(line);
    read_rgb_run(s, 0, y, width, row.data());
    BYTE* out = static_cast<BYTE*>(lpvBits) + (line - start) * stride;
    for (LONG x = 0; x < width; ++x) {
      // Reverses each three-byte run into DIB blue, green, red order. In 32-bit output the fourth
      // byte is written as 0.
      out[step * x] = row[3 * x + 2], out[step * x + 1] = row[3 * x + 1], out[step * x + 2] = row[3 * x];
      if (step == 4) out[step * x + 3] = 0;
    }
  }
  return static_cast<int>(done);
}

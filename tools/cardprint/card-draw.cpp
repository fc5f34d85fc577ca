// Each layout item drawn with the standard GDI calls; the objects it creates are
// selected for the call only and deleted after it.
#include "tools/cardprint/card-draw.h"

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/base/wide-string.h"
#include "tools/cardprint/card-failure.h"

namespace orvena::cardprint {

namespace {

// Packs the three components into a GDI colour value.
COLORREF colour_ref(Colour c) { return RGB(c.red, c.green, c.blue); }

// An object selected into the DC for one drawing call: the previous one is put back
// and the object deleted when it goes (stock objects are never deleted).
class Selection {
 public:
  // Only a non-null object is selected, and the object it replaces is kept. ok() therefore needs
  // both the creation and the selection to have succeeded.
  Selection(HDC dc, HGDIOBJ object, bool owned) : dc_(dc), object_(object), owned_(owned) {
    if (object_ != nullptr) previous_ = SelectObject(dc_, object_);
  }
  // The previous object is put back before the owned one is deleted, because GDI objects should
  // not be deleted while they are selected into a DC.
  ~Selection() {
    if (previous_ != nullptr) SelectObject(dc_, previous_);
    if (owned_ && object_ != nullptr) DeleteObject(object_);
  }
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;
  bool ok() const { return object_ != nullptr && previous_ != nullptr; }

 private:
  HDC dc_;
  HGDIOBJ object_;
  bool owned_;
  HGDIOBJ previous_ = nullptr;
};

// Returned as a prvalue, which C++17 builds in place, so the deleted copy constructor is never
// needed and the object is deleted only once.
Selection pen_for(HDC dc, const std::optional<Colour>& stroke, int width) {
  // No stroke or a width of zero or less gives the stock null pen, so shapes draw without an
  // outline; it is not owned and is never deleted.
  if (!stroke || width <= 0) return Selection(dc, GetStockObject(NULL_PEN), false);
  return Selection(dc, reinterpret_cast<HGDIOBJ>(CreatePen(PS_SOLID, width, colour_ref(*stroke))), true);
}

Selection brush_for(HDC dc, const std::optional<Colour>& fill) {
  if (!fill) return Selection(dc, GetStockObject(NULL_BRUSH), false);
  return Selection(dc, reinterpret_cast<HGDIOBJ>(CreateSolidBrush(colour_ref(*fill))), true);
}

// Fills error from the system's last error and returns false, so each caller can return its result
// directly.
bool failed(std::string& error, const std::string& what) {
  error = last_error_failure(what);
  return false;
}

// Text through TextOutW, one call per item, so that a driver sees the whole string.
bool draw_text(HDC dc, int x, int y, const std::u16string& text, const LOGFONTW& font, Colour colour,
               std::string& error) {
  // The font lives for this one call: it is deselected and deleted when selected goes out of scope
  // after TextOutW.
  Selection selected(dc, reinterpret_cast<HGDIOBJ>(CreateFontIndirectW(&font)), true);
  if (!selected.ok()) return failed(error, "selecting a font");
  SetTextColor(dc, colour_ref(colour));
  // Transparent mode leaves no background box behind the glyphs; TA_NOUPDATECP makes x and y the
  // top-left corner without moving the current position.
  SetBkMode(dc, TRANSPARENT);
  SetTextAlign(dc, TA_LEFT | TA_TOP | TA_NOUPDATECP);
  if (!TextOutW(dc, x, y, text.c_str(), static_cast<int>(text.size()))) return failed(error, "TextOutW");
  return true;
}

LOGFONTW logfont(const std::string& face, double points, bool bold, bool italic) {
  LOGFONTW font{};
  // A negative height asks for the character height rather than the cell height. At 8 points: 8 *
  // 300 / 72 = 33.3, rounded to 33, so -33.
  font.lfHeight = -static_cast<LONG>(std::lround(points * 300 / 72));  // character height at 300 dpi
  font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
  font.lfItalic = italic ? 1 : 0;
  font.lfCharSet = DEFAULT_CHARSET;
  font.lfQuality = ANTIALIASED_QUALITY;
  const std::u16string name = utf8_to_utf16(face);
  wide_copy(font.lfFaceName, LF_FACESIZE, name.c_str());
  return font;
}

bool draw_item(HDC dc, const TextItem& item, std::string& error) {
  return draw_text(dc, item.x, item.y, utf8_to_utf16(item.text), logfont(item.font, item.size, item.bold, item.italic),
                   item.color, error);
}

// Pictures must already be loaded by load_layout_pictures, keyed by path. A width or height of
// zero or less draws at the picture's own size. Because biHeight is positive, the bits are read as
// a bottom-up DIB.
bool draw_item(HDC dc, const ImageItem& item, const LayoutPictures& pictures, std::string& error) {
  const auto found = pictures.find(item.path);
  if (found == pictures.end()) {
    error = "the picture " + item.path + " was not loaded";
    return false;
  }
  const Picture& picture = found->second;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = picture.width;
  info.bmiHeader.biHeight = picture.height;  // bottom-up
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  info.bmiHeader.biCompression = BI_RGB;
  info.bmiHeader.biSizeImage = static_cast<DWORD>(picture.bits.size());
  // HALFTONE averages source pixels when scaling; COLORONCOLOR keeps whole pixels.
  SetStretchBltMode(dc, item.mode == StretchMode::halftone ? HALFTONE : COLORONCOLOR);
  const int width = item.width > 0 ? item.width : picture.width;
  const int height = item.height > 0 ? item.height : picture.height;
  const int lines = StretchDIBits(dc, item.x, item.y, width, height, 0, 0, picture.width, picture.height,
                                  picture.bits.data(), &info, DIB_RGB_COLORS, SRCCOPY);
  // StretchDIBits returns the number of lines it drew, so both 0 and GDI_ERROR count as a failure.
  if (lines == 0 || lines == GDI_ERROR) return failed(error, "StretchDIBits of " + item.path);
  return true;
}

bool draw_item(HDC dc, const ShapeItem& item, std::string& error) {
  Selection pen = pen_for(dc, item.stroke, item.stroke_width);
  Selection brush = brush_for(dc, item.fill);
  // Both selections are checked before drawing; whichever did succeed is still undone by its
  // destructor.
  if (!pen.ok() || !brush.ok()) return failed(error, "selecting a pen and a brush");
  const int right = item.x + item.width, bottom = item.y + item.height;
  if (item.kind == ShapeItem::Kind::rect) {
    if (!Rectangle(dc, item.x, item.y, right, bottom)) return failed(error, "Rectangle");
  } else if (!Ellipse(dc, item.x, item.y, right, bottom)) {
    return failed(error, "Ellipse");
  }
  return true;
}

bool draw_item(HDC dc, const LineItem& item, std::string& error) {
  // Unlike shapes, which draw with the null pen, a line without width returns before creating any
  // pen.
  if (item.stroke_width <= 0) return true;  // a line without width leaves no ink
  Selection pen = pen_for(dc, item.stroke, item.stroke_width);
  if (!pen.ok()) return failed(error, "selecting a pen");
  if (!MoveToEx(dc, item.x1, item.y1, nullptr) || !LineTo(dc, item.x2, item.y2)) return failed(error, "LineTo");
  return true;
}

// Marker texts are drawn small and black in the card's corner; the driver takes them
// out of the drawing, so where and how does not show on the card.
bool draw_marker(HDC dc, const std::u16string& text, std::string& error) {
  return draw_text(dc, 0, 0, text, logfont("Arial", 8, false, false), Colour{}, error);
}

// The pass-through escape's input is a 16-bit byte count followed by the bytes.
bool send_raw(HDC dc, const RawItem& item, std::string& error) {
  // Input layout: the count as a WORD in host byte order, then the bytes; 3 bytes make a 5-byte
  // input.
  const auto count = static_cast<WORD>(item.bytes.size());
  std::vector<char> input(sizeof count + item.bytes.size());
  std::memcpy(input.data(), &count, sizeof count);
  std::memcpy(input.data() + sizeof count, item.bytes.data(), item.bytes.size());
  // A result of zero or less from ExtEscape is treated as a failure.
  if (ExtEscape(dc, PASSTHROUGH, static_cast<int>(input.size()), input.data(), 0, nullptr) <= 0)
    return failed(error, "sending card commands (the PASSTHROUGH escape)");
  return true;
}

}  // namespace

// Braces around a track digit and the data: track 2 with data "AB" gives "{2AB}". The digit is a
// single character, u'0' + track.
std::u16string magnetic_marker_text(const MagneticItem& item) {
  return u"{" + std::u16string(1, static_cast<char16_t>(u'0' + item.track)) + utf8_to_utf16(item.data) + u"}";
}

// A contact chip gives "{4}"; any other kind gives "{5}".
std::u16string chip_marker_text(const ChipItem& item) { return item.kind == ChipItem::Kind::contact ? u"{4}" : u"{5}"; }

// Each distinct image path across all sides is loaded once; paths already in pictures are skipped.
// The first load that fails stops the walk, with load_picture's message in error.
bool load_layout_pictures(const CardLayout& layout, LayoutPictures& pictures, std::string& error) {
  for (const auto& side : layout.sides) {
    for (const auto& item : side.items) {
      const auto* image = std::get_if<ImageItem>(&item);
      if (image == nullptr || pictures.count(image->path) != 0) continue;
      Picture picture;
      if (!load_picture(image->path, picture, error)) return false;
      pictures.emplace(image->path, std::move(picture));
    }
  }
  return true;
}

// Items are drawn in layout order. Text, images, shapes and lines are drawn for every target,
// while marker texts and raw commands are sent only when the target is the printer and are skipped
// otherwise. The first failure stops the side, leaving earlier items drawn.
bool draw_side(HDC dc, const LayoutSide& side, const LayoutPictures& pictures, DrawTarget target, std::string& error) {
  const bool printer = target == DrawTarget::printer;
  for (const auto& item : side.items) {
    bool ok = true;
    if (const auto* text = std::get_if<TextItem>(&item))
      ok = draw_item(dc, *text, error);
    else if (const auto* image = std::get_if<ImageItem>(&item))
      ok = draw_item(dc, *image, pictures, error);
    else if (const auto* shape = std::get_if<ShapeItem>(&item))
      ok = draw_item(dc, *shape, error);
    else if (const auto* line = std::get_if<LineItem>(&item))
      ok = draw_item(dc, *line, error);
    else if (!printer)
      continue;
    else if (const auto* magnetic = std::get_if<MagneticItem>(&item))
      ok = draw_marker(dc, magnetic_marker_text(*magnetic), error);
    else if (const auto* chip = std::get_if<ChipItem>(&item))
      ok = draw_marker(dc, chip_marker_text(*chip), error);
    else if (const auto* raw = std::get_if<RawItem>(&item))
      ok = send_raw(dc, *raw, error);
    // Any item kinds not matched above leave ok true and are passed over.
    if (!ok) return false;
  }
  return true;
}

}  // namespace orvena::cardprint

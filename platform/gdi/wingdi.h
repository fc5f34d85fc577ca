// The application side of the graphics engine: device contexts on print queues and in
// memory, GDI objects (pens, brushes, fonts, bitmaps), drawing, text, pictures, paths,
// documents and escapes, with the Win32 names, structures and constants. Failures
// return 0/FALSE/NULL (GDI_ERROR where Windows does) and set the thread's last error.
#pragma once

#include "platform/base/win32-types.h"
#include "platform/spooler/winspool.h"
#include "platform/winui/winuser.h"

// GDI object handles. HBRUSH comes with winuser.h (window classes carry one).
struct HDC__;
using HDC = HDC__*;
using HGDIOBJ = void*;  // any GDI object handle converts to it, as on Windows
// Each handle type points to its own incomplete struct, so an HPEN can't be passed where an HFONT
// is expected, yet every one of them converts implicitly to HGDIOBJ.
struct HPEN__;
using HPEN = HPEN__*;
struct HFONT__;
using HFONT = HFONT__*;
struct HBITMAP__;
using HBITMAP = HBITMAP__*;
struct HPALETTE__;
using HPALETTE = HPALETTE__*;
struct HRGN__;
using HRGN = HRGN__*;

using COLORREF = DWORD;
using LPCOLORREF = DWORD*;
using COLOR16 = USHORT;
using LPWORD = WORD*;
using FLOAT = float;

// Packs red into the low byte, green into bits 8 to 15 and blue into bits 16 to 23, leaving the
// top byte zero; each argument is first cut to a BYTE, so RGB(0x12, 0x34, 0x56) is 0x00563412 and
// a red of 300 keeps only 300 & 0xFF = 44.
#define RGB(r, g, b)                                                                             \
  (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                         (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
// Each extractor undoes RGB: from 0x00563412, red is 0x12, green 0x34 and blue 0x56.
#define GetRValue(rgb) (LOBYTE(rgb))
// The cast to WORD drops the blue byte before the shift, which leaves green in the low byte.
#define GetGValue(rgb) (LOBYTE(static_cast<WORD>(rgb) >> 8))
#define GetBValue(rgb) (LOBYTE((rgb) >> 16))
// RGB never sets the top byte, so this value can't collide with any colour it builds.
constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;
// The int cast gives -1; compare results against this constant rather than testing for zero.
constexpr int GDI_ERROR = static_cast<int>(0xFFFFFFFF);

using LPPOINT = POINT*;

struct RECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
};
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// Width and height pair, filled through LPSIZE by GetTextExtentPoint32W.
struct SIZE {
  LONG cx;
  LONG cy;
};
using LPSIZE = SIZE*;

// Fonts.
constexpr int LF_FACESIZE = 32;
// Plain-data font request read by CreateFontIndirectW; the constants below all make 0 a valid
// choice, so a zero-initialised LOGFONTW asks for FW_DONTCARE, ANSI_CHARSET, the default
// precisions and quality, and DEFAULT_PITCH | FF_DONTCARE.
struct LOGFONTW {
  LONG lfHeight;  // < 0: character height, > 0: cell height, 0: default
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  // Takes an FW_ value from 0 to 900.
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  // One pitch constant ORed with one family constant.
  BYTE lfPitchAndFamily;
  // Fixed 32-WCHAR buffer; the terminator must fit inside it, which leaves room for 31 characters.
  WCHAR lfFaceName[LF_FACESIZE];
};
// Five LONGs (20 bytes), eight BYTEs (8) and 32 WCHARs (64) add up to 92 with no padding, so this
// also pins LONG at 4 bytes and WCHAR at 2; adding or reordering a field breaks the build.
static_assert(sizeof(LOGFONTW) == 92, "LOGFONTW is 92 bytes");
using PLOGFONTW = LOGFONTW*;
using LPLOGFONTW = LOGFONTW*;

// Weights climb in steps of 100; FW_NORMAL (400) and FW_BOLD (700) are the common pair.
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_THIN = 100;
constexpr LONG FW_EXTRALIGHT = 200;
constexpr LONG FW_LIGHT = 300;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_MEDIUM = 500;
constexpr LONG FW_SEMIBOLD = 600;
constexpr LONG FW_BOLD = 700;
constexpr LONG FW_EXTRABOLD = 800;
constexpr LONG FW_HEAVY = 900;

constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
constexpr BYTE SYMBOL_CHARSET = 2;
constexpr BYTE OUT_DEFAULT_PRECIS = 0;
constexpr BYTE OUT_TT_PRECIS = 4;
constexpr BYTE CLIP_DEFAULT_PRECIS = 0;
// Quality is a plain enumeration from 0 to 5, not a set of flags: store exactly one value in
// lfQuality.
constexpr BYTE DEFAULT_QUALITY = 0;
constexpr BYTE DRAFT_QUALITY = 1;
constexpr BYTE PROOF_QUALITY = 2;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE CLEARTYPE_QUALITY = 5;
// Pitch sits in the two low bits and family in the high nibble, so FIXED_PITCH | FF_MODERN gives
// 0x31.
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
constexpr BYTE FF_DONTCARE = 0x00;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;
constexpr BYTE FF_SCRIPT = 0x40;
constexpr BYTE FF_DECORATIVE = 0x50;

// Output of GetTextMetricsW for the selected font; it carries no face name, which GetTextFaceW
// supplies separately.
struct TEXTMETRICW {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  WCHAR tmFirstChar;
  WCHAR tmLastChar;
  WCHAR tmDefaultChar;
  WCHAR tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};
using LPTEXTMETRICW = TEXTMETRICW*;

// The Unicode coverage of a font (GetFontUnicodeRanges).
struct WCRANGE {
  WCHAR wcLow;
  // Counts consecutive code points from wcLow: wcLow 0x41 with cGlyphs 26 covers 0x41 through
  // 0x5A.
  USHORT cGlyphs;
};
// Variable length: cRanges entries continue past the single element declared in ranges, so room
// for 3 ranges takes sizeof(GLYPHSET) + 2 * sizeof(WCRANGE) bytes, and cbThis holds the byte size.
struct GLYPHSET {
  DWORD cbThis;
  DWORD flAccel;
  DWORD cGlyphsSupported;
  DWORD cRanges;
  WCRANGE ranges[1];
};
using LPGLYPHSET = GLYPHSET*;
constexpr DWORD GS_8BIT_INDICES = 0x00000001;
// Passed as the fl argument of GetGlyphIndicesW, whereas GS_8BIT_INDICES is a bit of flAccel; both
// equal 1 but belong to different fields.
constexpr DWORD GGI_MARK_NONEXISTING_GLYPHS = 0x0001;

// Pens and brushes.
struct LOGPEN {
  UINT lopnStyle;
  POINT lopnWidth;  // x is the width; y is unused
  COLORREF lopnColor;
};
using LPLOGPEN = LOGPEN*;

struct LOGBRUSH {
  UINT lbStyle;
  COLORREF lbColor;
  // ULONG_PTR is pointer-sized, so a handle fits here on 64-bit builds too.
  ULONG_PTR lbHatch;  // BS_PATTERN: the HBITMAP
};
using LPLOGBRUSH = LOGBRUSH*;

// Line styles are values within PS_STYLE_MASK, not bits: test (style & PS_STYLE_MASK) == PS_DASH,
// because PS_DASHDOT (3) also has PS_DASH's bit set.
constexpr UINT PS_SOLID = 0;
constexpr UINT PS_DASH = 1;
constexpr UINT PS_DOT = 2;
constexpr UINT PS_DASHDOT = 3;
constexpr UINT PS_DASHDOTDOT = 4;
constexpr UINT PS_NULL = 5;
constexpr UINT PS_INSIDEFRAME = 6;
constexpr UINT PS_STYLE_MASK = 0x0000000F;
// End cap, join and pen type each own a separate nibble, and round cap, round join and cosmetic
// are 0, so a style that omits them gets those; PS_GEOMETRIC | PS_DASH | PS_ENDCAP_FLAT |
// PS_JOIN_MITER is 0x00012201.
constexpr UINT PS_ENDCAP_ROUND = 0x00000000;
constexpr UINT PS_ENDCAP_SQUARE = 0x00000100;
constexpr UINT PS_ENDCAP_FLAT = 0x00000200;
constexpr UINT PS_ENDCAP_MASK = 0x00000F00;
constexpr UINT PS_JOIN_ROUND = 0x00000000;
constexpr UINT PS_JOIN_BEVEL = 0x00001000;
constexpr UINT PS_JOIN_MITER = 0x00002000;
constexpr UINT PS_JOIN_MASK = 0x0000F000;
constexpr UINT PS_COSMETIC = 0x00000000;
constexpr UINT PS_GEOMETRIC = 0x00010000;
constexpr UINT PS_TYPE_MASK = 0x000F0000;

constexpr UINT BS_SOLID = 0;
constexpr UINT BS_NULL = 1;
// The same value as BS_NULL, so the two names can't be told apart.
constexpr UINT BS_HOLLOW = BS_NULL;
constexpr UINT BS_HATCHED = 2;
constexpr UINT BS_PATTERN = 3;

// Stock objects (GetStockObject).
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
// Same index as NULL_BRUSH, so both names refer to one stock entry.
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
// Stock indices aren't contiguous: nothing here is defined for 9 to 12 or for 14 to 16.
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

// Object types (GetObjectType, GetCurrentObject).
constexpr DWORD OBJ_PEN = 1;
constexpr DWORD OBJ_BRUSH = 2;
constexpr DWORD OBJ_DC = 3;
constexpr DWORD OBJ_PAL = 5;
constexpr DWORD OBJ_FONT = 6;
constexpr DWORD OBJ_BITMAP = 7;
// A distinct value from OBJ_DC, so a check that accepts any DC has to compare against both.
constexpr DWORD OBJ_MEMDC = 10;

// Bitmaps and device-independent bitmaps.
struct BITMAPINFOHEADER {
  // Holds the header's byte size, which the static_assert below pins at 40.
  DWORD biSize;
  LONG biWidth;
  LONG biHeight;  // > 0 bottom-up, < 0 top-down
  WORD biPlanes;
  WORD biBitCount;
  DWORD biCompression;
  DWORD biSizeImage;
  LONG biXPelsPerMeter;
  LONG biYPelsPerMeter;
  DWORD biClrUsed;
  DWORD biClrImportant;
};
// Three 4-byte fields (12), two WORDs (4), two DWORDs (8), two LONGs (8) and two DWORDs (8) total
// 40 with no padding, and BITMAPINFO starts with exactly this layout.
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BITMAPINFOHEADER is 40 bytes");
using PBITMAPINFOHEADER = BITMAPINFOHEADER*;
using LPBITMAPINFOHEADER = BITMAPINFOHEADER*;

// Stored as blue, green, red, reserved, the reverse of RGB's packing where red is the low byte, so
// a colour-table entry can't be reused as a COLORREF unchanged.
struct RGBQUAD {
  BYTE rgbBlue;
  BYTE rgbGreen;
  BYTE rgbRed;
  BYTE rgbReserved;
};

// bmiColors declares one entry, but the whole colour table follows in the same allocation: a
// header plus 256 entries takes 40 + 256 * 4 = 1064 bytes.
struct BITMAPINFO {
  BITMAPINFOHEADER bmiHeader;
  RGBQUAD bmiColors[1];
};
using PBITMAPINFO = BITMAPINFO*;
using LPBITMAPINFO = BITMAPINFO*;

struct BITMAP {
  LONG bmType;
  LONG bmWidth;
  LONG bmHeight;
  LONG bmWidthBytes;
  WORD bmPlanes;
  WORD bmBitsPixel;
  LPVOID bmBits;
};

// Values of biCompression.
constexpr DWORD BI_RGB = 0;
constexpr DWORD BI_BITFIELDS = 3;
// Values for the usage and ColorUse arguments, which choose whether bmiColors holds RGBQUAD
// colours or palette indices.
constexpr UINT DIB_RGB_COLORS = 0;
constexpr UINT DIB_PAL_COLORS = 1;

// Raster operations (ternary ROP codes of BitBlt, StretchBlt, PatBlt, StretchDIBits).
constexpr DWORD SRCCOPY = 0x00CC0020;
constexpr DWORD SRCPAINT = 0x00EE0086;
constexpr DWORD SRCAND = 0x008800C6;
constexpr DWORD SRCINVERT = 0x00660046;
constexpr DWORD SRCERASE = 0x00440328;
constexpr DWORD NOTSRCCOPY = 0x00330008;
constexpr DWORD NOTSRCERASE = 0x001100A6;
constexpr DWORD MERGECOPY = 0x00C000CA;
constexpr DWORD MERGEPAINT = 0x00BB0226;
constexpr DWORD PATCOPY = 0x00F00021;
constexpr DWORD PATPAINT = 0x00FB0A09;
constexpr DWORD PATINVERT = 0x005A0049;
constexpr DWORD DSTINVERT = 0x00550009;
constexpr DWORD BLACKNESS = 0x00000042;
constexpr DWORD WHITENESS = 0x00FF0062;
// The high bit lies above the 24 bits that every ROP here uses, so ORing it into a rop leaves the
// operation bits untouched.
constexpr DWORD NOMIRRORBITMAP = 0x80000000;
// Keeps fore whole and moves back's third byte into the top byte: for MAKEROP4(SRCCOPY, PATCOPY),
// 0x00F00021 << 8 is 0xF0002100, masking gives 0xF0000000, and ORing 0x00CC0020 gives 0xF0CC0020.
#define MAKEROP4(fore, back) static_cast<DWORD>((((back) << 8) & 0xFF000000) | (fore))

// Stretch modes (SetStretchBltMode).
constexpr int BLACKONWHITE = 1;
constexpr int WHITEONBLACK = 2;
constexpr int COLORONCOLOR = 3;
constexpr int HALFTONE = 4;
// The STRETCH_ names are aliases, so GetStretchBltMode returns the same value whichever name was
// set.
constexpr int STRETCH_ANDSCANS = BLACKONWHITE;
constexpr int STRETCH_ORSCANS = WHITEONBLACK;
constexpr int STRETCH_DELETESCANS = COLORONCOLOR;
constexpr int STRETCH_HALFTONE = HALFTONE;

// Background modes, polygon fill modes, text alignment.
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;
// These share the values 1 and 2 with TRANSPARENT and OPAQUE, so passing one family's constant to
// the other's setter still compiles.
constexpr int ALTERNATE = 1;
constexpr int WINDING = 2;
// An alignment ORs one horizontal, one vertical and one update choice, and 0 stands for
// TA_NOUPDATECP, TA_LEFT and TA_TOP at once.
constexpr UINT TA_NOUPDATECP = 0;
constexpr UINT TA_UPDATECP = 1;
constexpr UINT TA_LEFT = 0;
constexpr UINT TA_RIGHT = 2;
// 6 contains TA_RIGHT's bit 2, so test (align & TA_CENTER) == TA_RIGHT rather than align &
// TA_RIGHT.
constexpr UINT TA_CENTER = 6;
constexpr UINT TA_TOP = 0;
constexpr UINT TA_BOTTOM = 8;
// 24 contains TA_BOTTOM's bit 8, so the vertical choice is read as align & TA_BASELINE.
constexpr UINT TA_BASELINE = 24;

// ExtTextOutW options.
constexpr UINT ETO_OPAQUE = 0x0002;
constexpr UINT ETO_CLIPPED = 0x0004;
constexpr UINT ETO_GLYPH_INDEX = 0x0010;
// With this flag, lpDx holds an x and a y advance for each character, so it needs 2 * c entries
// instead of c.
constexpr UINT ETO_PDY = 0x2000;

// Gradients and blending.
struct TRIVERTEX {
  LONG x;
  LONG y;
  // Channels are 16 bits wide; Win32 callers put an 8-bit value in the high byte, so 0xFF becomes
  // 0xFF00.
  COLOR16 Red;
  COLOR16 Green;
  COLOR16 Blue;
  COLOR16 Alpha;
};
using PTRIVERTEX = TRIVERTEX*;

struct GRADIENT_RECT {
  // Indices into GradientFill's pVertex array, not coordinates; with nVertex 2, only 0 and 1 are
  // valid.
  ULONG UpperLeft;
  ULONG LowerRight;
};
struct GRADIENT_TRIANGLE {
  ULONG Vertex1;
  ULONG Vertex2;
  ULONG Vertex3;
};
// ulMode decides what pMesh points to: GRADIENT_RECT entries for the two RECT modes and
// GRADIENT_TRIANGLE entries for the triangle mode, with nMesh counting entries of that type.
constexpr ULONG GRADIENT_FILL_RECT_H = 0x00000000;
constexpr ULONG GRADIENT_FILL_RECT_V = 0x00000001;
constexpr ULONG GRADIENT_FILL_TRIANGLE = 0x00000002;

// Passed to AlphaBlend by value.
struct BLENDFUNCTION {
  BYTE BlendOp;
  BYTE BlendFlags;
  BYTE SourceConstantAlpha;
  BYTE AlphaFormat;
};
constexpr BYTE AC_SRC_OVER = 0x00;
// Goes in AlphaFormat, not BlendOp, where AC_SRC_OVER belongs.
constexpr BYTE AC_SRC_ALPHA = 0x01;

// Colour adjustment handed to the stretch renderers (not applied by this engine).
struct COLORADJUSTMENT {
  WORD caSize;
  WORD caFlags;
  WORD caIlluminantIndex;
  WORD caRedGamma;
  WORD caGreenGamma;
  WORD caBlueGamma;
  WORD caReferenceBlack;
  WORD caReferenceWhite;
  SHORT caContrast;
  SHORT caBrightness;
  SHORT caColorfulness;
  SHORT caRedGreenTint;
};

// Documents.
struct DOCINFOW {
  int cbSize;
  LPCWSTR lpszDocName;
  LPCWSTR lpszOutput;
  LPCWSTR lpszDatatype;
  DWORD fwType;
};
using LPDOCINFOW = DOCINFOW*;
// Equal as an int to GDI_ERROR, so either constant tests the same -1.
constexpr int SP_ERROR = -1;

// Escapes (ExtEscape).
constexpr int SETCOPYCOUNT = 17;
// iEscape values for ExtEscape, whose cjInput and cjOutput give the byte sizes of lpInData and
// lpOutData.
constexpr int QUERYESCSUPPORT = 8;
constexpr int PASSTHROUGH = 19;

// GetDeviceCaps indices and values.
constexpr int DRIVERVERSION = 0;
constexpr int TECHNOLOGY = 2;
constexpr int HORZSIZE = 4;
constexpr int VERTSIZE = 6;
constexpr int HORZRES = 8;
constexpr int VERTRES = 10;
constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMBRUSHES = 16;
constexpr int NUMPENS = 18;
constexpr int NUMFONTS = 22;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int ASPECTX = 40;
constexpr int ASPECTY = 42;
constexpr int ASPECTXY = 44;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int COLORRES = 108;
constexpr int PHYSICALWIDTH = 110;
constexpr int PHYSICALHEIGHT = 111;
constexpr int PHYSICALOFFSETX = 112;
constexpr int PHYSICALOFFSETY = 113;
constexpr int SHADEBLENDCAPS = 120;
// Possible results of GetDeviceCaps(hdc, TECHNOLOGY).
constexpr int DT_PLOTTER = 0;
constexpr int DT_RASDISPLAY = 1;
constexpr int DT_RASPRINTER = 2;
// Bits ORed together in the RASTERCAPS result; test each one with &.
constexpr int RC_BITBLT = 0x0001;
constexpr int RC_STRETCHBLT = 0x0800;
constexpr int RC_STRETCHDIB = 0x2000;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_DIBTODEV = 0x0200;

// Device contexts.
HDC CreateDCW(LPCWSTR pwszDriver, LPCWSTR pwszDevice, LPCWSTR pszPort, const DEVMODEW* pdm);
HDC CreateCompatibleDC(HDC hdc);
// Ends DCs made by CreateDCW or CreateCompatibleDC; a DC from GetDC is returned through ReleaseDC
// with the same window.
BOOL DeleteDC(HDC hdc);
HDC GetDC(HWND hWnd);  // NULL: the screen
int ReleaseDC(HWND hWnd, HDC hDC);
int GetDeviceCaps(HDC hdc, int index);

// Documents and pages on a printer DC.
int StartDocW(HDC hdc, const DOCINFOW* lpdi);
int EndDoc(HDC hdc);
int AbortDoc(HDC hdc);
int StartPage(HDC hdc);
int EndPage(HDC hdc);
int ExtEscape(HDC hdc, int iEscape, int cjInput, LPCSTR lpInData, int cjOutput, LPSTR lpOutData);

// Objects.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
BOOL DeleteObject(HGDIOBJ ho);
HGDIOBJ GetStockObject(int i);
// type takes one of the OBJ_ values above.
HGDIOBJ GetCurrentObject(HDC hdc, UINT type);
DWORD GetObjectType(HGDIOBJ h);
// c is the byte size of the buffer at pv.
int GetObjectW(HANDLE h, int c, LPVOID pv);
HPEN CreatePen(int iStyle, int cWidth, COLORREF color);
HPEN CreatePenIndirect(const LOGPEN* plpen);
// cStyle counts the DWORD dash and gap lengths at pstyle.
HPEN ExtCreatePen(DWORD iPenStyle, DWORD cWidth, const LOGBRUSH* plbrush, DWORD cStyle, const DWORD* pstyle);
HBRUSH CreateSolidBrush(COLORREF color);
HBRUSH CreateBrushIndirect(const LOGBRUSH* plbrush);
HBRUSH CreatePatternBrush(HBITMAP hbm);
HFONT CreateFontIndirectW(const LOGFONTW* lplf);
HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy);
HBITMAP CreateBitmap(int nWidth, int nHeight, UINT nPlanes, UINT nBitCount, const void* lpBits);
// start and cLines select the scan lines; lpbmi describes the format the bits at lpvBits use.
int GetDIBits(HDC hdc, HBITMAP hbm, UINT start, UINT cLines, LPVOID lpvBits, LPBITMAPINFO lpbmi, UINT usage);

// State.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
int SetBkMode(HDC hdc, int mode);
int SetStretchBltMode(HDC hdc, int mode);
int GetStretchBltMode(HDC hdc);
int SetPolyFillMode(HDC hdc, int mode);
UINT SetTextAlign(HDC hdc, UINT align);

// Text.
BOOL TextOutW(HDC hdc, int x, int y, LPCWSTR lpString, int c);
// lprect is the rectangle used with ETO_OPAQUE or ETO_CLIPPED, and lpDx gives per-character
// advances (see ETO_PDY).
BOOL ExtTextOutW(HDC hdc, int x, int y, UINT options, const RECT* lprect, LPCWSTR lpString, UINT c, const INT* lpDx);
BOOL GetTextExtentPoint32W(HDC hdc, LPCWSTR lpString, int c, LPSIZE psizl);
BOOL GetTextMetricsW(HDC hdc, LPTEXTMETRICW lptm);
// c is the capacity of lpName in WCHARs.
int GetTextFaceW(HDC hdc, int c, LPWSTR lpName);
DWORD GetFontUnicodeRanges(HDC hdc, LPGLYPHSET lpgs);
// pgi receives one WORD index for each of the c characters.
DWORD GetGlyphIndicesW(HDC hdc, LPCWSTR lpstr, int c, LPWORD pgi, DWORD fl);

// Shapes and lines (drawn with the selected pen and brush).
int FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop);
BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom);
BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height);
BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom);
BOOL Polygon(HDC hdc, const POINT* apt, int cpt);
BOOL Polyline(HDC hdc, const POINT* apt, int cpt);
// lppt receives the previous current position.
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT lppt);
BOOL LineTo(HDC hdc, int x, int y);

// Paths.
BOOL BeginPath(HDC hdc);
BOOL EndPath(HDC hdc);
BOOL AbortPath(HDC hdc);
BOOL CloseFigure(HDC hdc);
BOOL FillPath(HDC hdc);
BOOL StrokePath(HDC hdc);
BOOL StrokeAndFillPath(HDC hdc);

// Pictures.
BOOL BitBlt(HDC hdc, int x, int y, int cx, int cy, HDC hdcSrc, int x1, int y1, DWORD rop);
BOOL StretchBlt(HDC hdcDest, int xDest, int yDest, int wDest, int hDest, HDC hdcSrc, int xSrc, int ySrc, int wSrc,
                int hSrc, DWORD rop);
int StretchDIBits(HDC hdc, int xDest, int yDest, int DestWidth, int DestHeight, int xSrc, int ySrc, int SrcWidth,
                  int SrcHeight, const void* lpBits, const BITMAPINFO* lpbmi, UINT iUsage, DWORD rop);
int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT StartScan, UINT cLines,
                      const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse);
BOOL AlphaBlend(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc, int xoriginSrc,
                int yoriginSrc, int wSrc, int hSrc, BLENDFUNCTION ftn);
BOOL GradientFill(HDC hdc, PTRIVERTEX pVertex, ULONG nVertex, PVOID pMesh, ULONG nMesh, ULONG ulMode);
// crTransparent is a COLORREF despite its UINT type, so build it with RGB.
BOOL TransparentBlt(HDC hdcDest, int xoriginDest, int yoriginDest, int wDest, int hDest, HDC hdcSrc, int xoriginSrc,
                    int yoriginSrc, int wSrc, int hSrc, UINT crTransparent);
// lpPoint points to three points: the destination's upper-left, upper-right and lower-left
// corners.
BOOL PlgBlt(HDC hdcDest, const POINT* lpPoint, HDC hdcSrc, int xSrc, int ySrc, int width, int height, HBITMAP hbmMask,
            int xMask, int yMask);
// CLR_INVALID can't be mistaken for a pixel colour, because RGB never produces it.
COLORREF GetPixel(HDC hdc, int x, int y);

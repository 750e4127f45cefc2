// Pens, brushes and symbols as the OGR style strings that GDAL's MapInfo
// driver turns back into MapInfo styles.
#include <cstdio>

#include "standin/tabengine/tabengine.h"

namespace tabengine {

namespace {

// Callers check that the value lies within 0..0xFFFFFF first, so '#', six hex digits and the
// terminator fill the eight bytes exactly; 0xFF8000 gives "#ff8000".
std::string Colour(int64_t rgb) {
  char text[8];
  std::snprintf(text, sizeof text, "#%06x", static_cast<unsigned>(rgb));
  return text;
}

std::string Number(int64_t n) { return std::to_string(n); }

bool InRange(int64_t v, int64_t min, int64_t max) { return v >= min && v <= max; }

}  // namespace

std::optional<std::string> PenStyle(int64_t width, int64_t pattern, int64_t colour) {
  if (!InRange(width, 0, 2047) || !InRange(pattern, 1, 118) || !InRange(colour, 0, 0xFFFFFF)) return std::nullopt;
  std::string w;
  // Widths 0 and 8 to 10 pass the range check but reach neither branch, so they give no pen.
  if (width >= 1 && width <= 7) {
    w = Number(width) + "px";
  } else if (width >= 11) {
    // Widths above 10 are points in tenths, counted from 10.
    int64_t tenths = width - 10;
    // Width 25 gives 15 tenths, written "1.5pt"; width 30 gives 20 tenths, written "2pt" with no
    // fraction.
    w = Number(tenths / 10) + (tenths % 10 ? "." + Number(tenths % 10) : "") + "pt";
  } else {
    return std::nullopt;
  }
  return "PEN(w:" + w + ",c:" + Colour(colour) + ",id:\"mapinfo-pen-" + Number(pattern) + "\")";
}

std::optional<std::string> BrushStyle(int64_t pattern, int64_t fore, std::optional<int64_t> back) {
  if (!InRange(pattern, 1, 71) || !InRange(fore, 0, 0xFFFFFF)) return std::nullopt;
  std::string s = "BRUSH(fc:" + Colour(fore);
  // Without a background colour the string carries no bc part.
  if (back) {
    if (!InRange(*back, 0, 0xFFFFFF)) return std::nullopt;
    s += ",bc:" + Colour(*back);
  }
  return s + ",id:\"mapinfo-brush-" + Number(pattern) + "\")";
}

std::optional<std::string> SymbolStyle(int64_t shape, int64_t colour, int64_t size, std::u16string_view font,
                                       int64_t angle) {
  if (!InRange(shape, 0, 255) || !InRange(colour, 0, 0xFFFFFF) || !InRange(size, 1, 48)) return std::nullopt;
  std::string common = "c:" + Colour(colour) + ",s:" + Number(size) + "pt";
  // Only a symbol with no font, or one of that font at angle 0, takes the mapinfo-sym id, and its
  // shape must then lie within 31..67; any other angle goes the font way and keeps it.
  if (font.empty() || (SameName(font, u"MapInfo Symbols") && angle == 0)) {
    if (shape < 31 || shape > 67) return std::nullopt;
    return "SYMBOL(" + common + ",id:\"mapinfo-sym-" + Number(shape) + "\")";
  }
  std::string fontName = Utf16ToUtf8(font);
  // The name is written between double quotes, so a name that holds one, or that converts to
  // nothing, gives no symbol.
  if (fontName.empty() || fontName.find('"') != std::string::npos) return std::nullopt;
  return "SYMBOL(" + common + ",a:" + Number(angle) + ",id:\"font-sym-" + Number(shape) + "\",f:\"" + fontName +
         "\")";
}

}  // namespace tabengine

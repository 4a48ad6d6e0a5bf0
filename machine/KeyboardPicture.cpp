/*
 * Draws two pictures of the keyboard, one with every cap raised and one with every cap pressed,
 * from the rectangles in the layout. A font is loaded first and shared by both passes; Paint then
 * fills the case and hands each key that has a width to DrawKey, which looks up the legends,
 * decodes them to code points and sets pixels through tPainter. An unusable font is no error,
 * since text is then simply skipped. The caller's pointers change only after both pictures are
 * painted.
 */
#include "machine/KeyboardPicture.h"

#include <cstring>
#include <map>
#include <vector>

#include <zlib.h>

namespace {

// --- the legend font: a PSF2 console font with its Unicode table ----------------------

struct tGlyphFont {
  int Width = 0, Height = 0, RowBytes = 0;
  size_t GlyphBytes = 0;
  std::vector<uint8_t> Glyphs;
  std::map<char32_t, size_t> ByUnicode;  // code point to glyph number
  // Height is set before the Unicode table is read, so a font whose table yields no characters
  // still counts as not ready.
  bool Ready() const { return Height > 0 && !ByUnicode.empty(); }
  const uint8_t* Find(char32_t C) const {
    auto it = ByUnicode.find(C);
    return it == ByUnicode.end() ? nullptr : Glyphs.data() + it->second * GlyphBytes;
  }
  // The leftmost pixel is the high bit of its byte: with RowBytes 2, X = 9 and Y = 3 read byte 7
  // and shift it right by 6.
  bool Bit(const uint8_t* G, int X, int Y) const {
    return (G[size_t(Y * RowBytes + X / 8)] >> (7 - (X & 7))) & 1;
  }
};

// zlib passes uncompressed files through unchanged, so a plain font file works too. Success needs
// n to end at 0: a read error, or data going on past the size limit, leaves it nonzero.
bool ReadGz(const std::string& Name, std::vector<uint8_t>& Out) {
  gzFile f = gzopen(Name.c_str(), "rb");
  if (!f) return false;
  uint8_t buf[16384];
  int n;
  // Console fonts are a few kilobytes; anything near a megabyte is not one.
  while ((n = gzread(f, buf, sizeof buf)) > 0 && Out.size() < (1u << 20))
    Out.insert(Out.end(), buf, buf + n);
  gzclose(f);
  return n == 0 && !Out.empty();
}

uint32_t LE32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

bool LoadPSF2(const std::string& Name, tGlyphFont& F) {
  std::vector<uint8_t> d;
  static const uint8_t kMagic[4] = {0x72, 0xB5, 0x4A, 0x86};
  if (!ReadGz(Name, d) || d.size() < 32 || std::memcmp(d.data(), kMagic, 4) != 0) return false;
  uint32_t header = LE32(&d[8]), flags = LE32(&d[12]), count = LE32(&d[16]);
  uint32_t bytes = LE32(&d[20]), h = LE32(&d[24]), w = LE32(&d[28]);
  // Flag bit 0 announces the Unicode table, without which no legend could be looked up. The glyph
  // size must agree with the measures, so a 6 x 12 font needs 12 bytes a glyph. The end of the
  // glyphs is summed in 64 bits, so a huge header value cannot wrap past the size check.
  if (!(flags & 1) || w == 0 || w > 16 || h == 0 || h > 32 || count == 0 || count > 4096 ||
      bytes != h * ((w + 7) / 8) || header < 32 || header + uint64_t(count) * bytes > d.size())
    return false;
  F.Width = int(w);
  F.Height = int(h);
  F.RowBytes = int((w + 7) / 8);
  F.GlyphBytes = bytes;
  F.Glyphs.assign(d.begin() + header, d.begin() + header + ptrdiff_t(count * bytes));
  // The table: per glyph, UTF-8 characters, then 0xFE and sequences, ended by 0xFF.
  size_t p = header + size_t(count) * bytes;
  for (size_t g = 0; g < count && p < d.size(); ++g) {
    bool seq = false;
    while (p < d.size() && d[p] != 0xFF) {
      uint8_t c = d[p];
      if (c == 0xFE) {
        // From here to the 0xFF come sequences of several characters, which no single code point
        // can stand for; they are decoded only to step over them.
        seq = true;
        ++p;
        continue;
      }
      size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
      // A character cut off by the end of the file ends the table, and the ones found so far stay
      // usable.
      if (p + len > d.size()) return F.Ready();
      // The lead byte gives its low bits and each following byte six more: D0 90 starts as 0x10
      // and becomes 0x410.
      char32_t u = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
      for (size_t i = 1; i < len; ++i) u = (u << 6) | (d[p + i] & 0x3F);
      // emplace keeps the first glyph when a code point is listed twice.
      if (!seq) F.ByUnicode.emplace(u, g);
      p += len;
    }
    ++p;
  }
  return F.Ready();
}

// Decodes forms of one to three bytes, such as E2 86 93 to 0x2193; other bytes pass through
// singly. The following bytes are tested for zero before use, so a cut-off character cannot carry
// the loop past the terminator.
std::u32string Utf32(const char* S) {
  std::u32string r;
  const auto* p = reinterpret_cast<const unsigned char*>(S);
  while (*p) {
    char32_t c = *p++;
    if (c >= 0xC0 && c < 0xE0 && *p) c = ((c & 0x1F) << 6) | (*p++ & 0x3F);
    else if (c >= 0xE0 && c < 0xF0 && p[0] && p[1]) {
      c = ((c & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F);
      p += 2;
    }
    r.push_back(c);
  }
  return r;
}

// --- painting ---------------------------------------------------------------------------

struct tPainter {
  tPlxDC DC;
  // Clips to the bitmap, so callers may pass rectangles that stick out of it or have no area.
  void Fill(int32_t L, int32_t T, int32_t W, int32_t H, uint32_t C) const {
    for (int32_t y = std::max(T, 0); y < std::min(T + H, DC.Height); ++y)
      for (int32_t x = std::max(L, 0); x < std::min(L + W, DC.Width); ++x) DC.Row(y)[x] = C;
  }
  // Sets only the inked pixels, leaving the cap's face around them. A character the font lacks
  // still takes up its cell, which keeps the rest in place.
  void Text(const tGlyphFont& F, int32_t X, int32_t Y, const std::u32string& S, uint32_t C) const {
    if (!F.Ready()) return;
    for (char32_t ch : S) {
      const uint8_t* g = F.Find(ch);
      if (g)
        for (int r = 0; r < F.Height; ++r)
          for (int b = 0; b < F.Width; ++b)
            if (F.Bit(g, b, r)) Fill(X + b, Y + r, 1, 1, C);
      X += F.Width;
    }
  }
};

// Legends of every matrix place: the Latin (or main) one and the Cyrillic (or second) one.
struct tLegend {
  const char* First;
  const char* Second;
  bool Centred;  // special keys: both lines centred, one above the other
};

// Row must be 0 to 10 and Col 0 to 7; neither is checked. Row 1, Col 2 gives index 10, the pair J
// and Й.
tLegend LegendOf(int Row, int Col) {
  // Rows 0-3 follow the KOI-7 order @ A B ... _ with its Cyrillic pairs.
  static const char* kLatin = "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_";
  static const char* kCyr[32] = {"Ю", "А", "Б", "Ц", "Д", "Е", "Ф", "Г", "Х", "И", "Й",
                                 "К", "Л", "М", "Н", "О", "П", "Я", "Р", "С", "Т", "У",
                                 "Ж", "В", "Ь", "Ы", "З", "Ш", "Э", "Щ", "Ч", "Ъ"};
  // Static, with a slot per key, because the returned legend points into it after the call ends.
  static char latin[32][2];
  if (Row < 4) {
    int i = Row * 8 + Col;
    latin[i][0] = kLatin[i];
    latin[i][1] = 0;
    return {latin[i], kCyr[i], false};
  }
  static const tLegend kOther[7][8] = {
      // row 4: 0-7 (shifted sign above)
      {{"0", "", false}, {"!", "1", false}, {"\"", "2", false}, {"#", "3", false},
       {"$", "4", false}, {"%", "5", false}, {"&", "6", false}, {"'", "7", false}},
      // row 5: 8 9 : ; , - . /
      {{"(", "8", false}, {")", "9", false}, {"*", ":", false}, {"+", ";", false},
       {"<", ",", false}, {"=", "-", false}, {">", ".", false}, {"?", "/", false}},
      // row 6
      {{"Enter", "ВК", true}, {"-", "", true}, {"", "", true}, {"*", "", true},
       {"/", "", true}, {"BS", "ЗБ", true}, {"Tab", "ТАБ", true}, {"", "", true}},
      // row 7
      {{"Shift", "", true}, {"Alt", "", true}, {"Alt", "", true}, {"Esc", "АР2", true},
       {"Ctrl", "УПР", true}, {"Ctrl", "УПР", true}, {"РУС", "ЛАТ", true}, {"Shift", "", true}},
      // row 8: keypad 0-7
      {{"0", "", false}, {"1", "", false}, {"2", "↓", false}, {"3", "", false},
       {"4", "←", false}, {"5", "", false}, {"6", "→", false}, {"7", "", false}},
      // row 9
      {{"8", "↑", false}, {"9", "", false}, {"", "", true}, {"", "", true},
       {"", "", true}, {"", "", true}, {".", "", false}, {"", "", true}},
      // row 10
      {{"F1", "", true}, {"F2", "", true}, {"F3", "", true}, {"F4", "", true},
       {"F5", "", true}, {"", "", true}, {"", "", true}, {"", "", true}},
  };
  return kOther[Row - 4][Col];
}

constexpr uint32_t kCase = 0x2A2C30;
constexpr uint32_t kLetterFace = 0xECE6D6, kSpecialFace = 0xA8ACB4, kDownFace = 0xF2B347;
constexpr uint32_t kLight = 0xFFFFFF, kShadow = 0x50545A, kDownShadow = 0x8A5A10;
constexpr uint32_t kInk = 0x101010, kCyrInk = 0xB01818;

void DrawKey(const tPainter& P, const tGlyphFont& F, const tKeyRecord& K, int Row, int Col,
             bool Down, bool Enter) {
  tLegend lg = LegendOf(Row, Col);
  bool special = lg.Centred;
  uint32_t face = Down ? kDownFace : special ? kSpecialFace : kLetterFace;
  uint32_t shadow = Down ? kDownShadow : kShadow;
  // One pixel is taken off each side, so the case colour shows between neighbouring keys.
  int32_t L = K.Left + 1, T = K.Top + 1, W = K.Width - 2, H = K.Height - 2;
  // A raised cap: light top and left edges, a two-pixel shadow below and right. A pressed
  // cap sits lower: shadow above and left, the legends shifted by a pixel.
  auto cap = [&](int32_t l, int32_t t, int32_t w, int32_t h) {
    P.Fill(l, t, w, h, shadow);
    if (Down) {
      P.Fill(l + 1, t + 1, w - 1, h - 1, face);
    } else {
      // With w = 20 the light covers columns 0 to 17 and the face 1 to 17, which leaves one light
      // column and two of shadow.
      P.Fill(l, t, w - 2, h - 2, kLight);
      P.Fill(l + 1, t + 1, w - 3, h - 3, face);
    }
  };
  cap(L, T, W, H);
  if (Enter) {
    int32_t l2 = tKorvetKeyboard::EnterLeft2 + 1, t2 = tKorvetKeyboard::EnterTop2;
    int32_t w2 = tKorvetKeyboard::EnterRight2 - tKorvetKeyboard::EnterLeft2 - 2;
    int32_t h2 = tKorvetKeyboard::EnterBottom2 - tKorvetKeyboard::EnterTop2 - 1;
    // The second part starts three rows early to overlap the first, while its bottom edge stays
    // where it was.
    cap(l2, t2 - 3, w2, h2 + 3);
    // Join the two parts into one L-shaped cap.
    P.Fill(l2 + (Down ? 1 : 1), t2 - 4, w2 - (Down ? 1 : 3), 5, face);
  }
  int d = Down ? 1 : 0;
  std::u32string a = Utf32(lg.First), b = Utf32(lg.Second);
  // The font's cells have blank rows above and below the letters; place by the ink.
  const int cw = F.Width, top = F.Height >= 12 ? 2 : 0, ink = F.Height >= 12 ? 8 : F.Height;
  if (special) {
    int lines = (a.empty() ? 0 : 1) + (b.empty() ? 0 : 1);
    // Centres the ink, not the cells: with H = 20, two lines and ink 8, the ink starts one pixel
    // below T, and subtracting top lifts the blank rows out of the count.
    int32_t y = T + (H - lines * (ink + 2) + 2) / 2 - top + d;
    for (const auto* s : {&a, &b}) {
      if (s->empty()) continue;
      int32_t x = L + (W - int32_t(s->size()) * cw) / 2 + d;
      P.Text(F, x, y, *s, s == &a ? kInk : kCyrInk);
      y += ink + 2;
    }
  } else {
    P.Text(F, L + 3 + d, T + 3 - top + d, a, kInk);
    // The second legend is aligned to the right by its number of code points. Only in rows 0 to 3
    // is it the Cyrillic letter and so gets the red ink.
    P.Text(F, L + W - 4 - cw * int32_t(b.size()) + d, T + H - 4 - ink - top + d, b,
           Row < 4 ? kCyrInk : kInk);
  }
}

bool Paint(const tKorvetKeyboard& Layout, tPlxGDI32Bitmap& B, bool Down, const tGlyphFont& F) {
  if (!B.SetSize(KorvetKeyboardWidth, KorvetKeyboardHeight, false, 0)) return false;
  tPainter p{B.GetDC()};
  p.Fill(0, 0, KorvetKeyboardWidth, KorvetKeyboardHeight, kCase);
  for (int r = 0; r < tKorvetKeyboard::Rows; ++r)
    for (int c = 0; c < tKorvetKeyboard::Cols; ++c) {
      const tKeyRecord& k = Layout.Keys[r][c];
      // A width of 0 marks a matrix place without a key. Row 6, column 0 is Enter, the one key
      // made of two rectangles.
      if (k.Width) DrawKey(p, F, k, r, c, Down, r == 6 && c == 0);
    }
  B.Changed = true;
  return true;
}

}  // namespace

bool MakeKorvetKeyboardPictures(const tKorvetKeyboard& Layout, std::unique_ptr<tPlxGDI32Bitmap>& Up,
                                std::unique_ptr<tPlxGDI32Bitmap>& Down, const std::string& FontFile) {
  tGlyphFont font;
  // A named font is the only one tried; the list below is no fallback for it.
  if (!FontFile.empty()) {
    LoadPSF2(FontFile, font);
  } else {
    for (const char* f : {"/usr/share/consolefonts/CyrKoi-Terminus12x6.psf.gz",
                          "/usr/share/consolefonts/Uni2-Terminus12x6.psf.gz",
                          "/usr/share/consolefonts/CyrSlav-Terminus12x6.psf.gz"})
      if (LoadPSF2(f, font)) break;
  }
  // A failed load can leave measures behind, and DrawKey places legends by them, so they go back
  // to zero.
  if (!font.Ready()) font = tGlyphFont{};
  auto up = std::make_unique<tPlxGDI32Bitmap>();
  auto down = std::make_unique<tPlxGDI32Bitmap>();
  if (!Paint(Layout, *up, false, font) || !Paint(Layout, *down, true, font)) return false;
  Up = std::move(up);
  Down = std::move(down);
  return true;
}

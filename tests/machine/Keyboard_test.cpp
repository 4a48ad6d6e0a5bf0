// The keyboard model: matrix, event queue, Ctrl pairing, mouse on the picture, the Korvet,
// Spectrum and MSX reads and the PC key words.
#include "machine/Keyboard.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <zlib.h>

#include "TestSupport.h"
#include "machine/KeyboardPicture.h"

namespace {

// A surface with its own pixels, standing in for a window.
class tMemorySurface : public tPlxSurface {
public:
  // A plain pixel buffer behind the surface interface, one 32-bit value per pixel, zeroed at the
  // start so that any drawn colour stands out against black.
  tMemorySurface(int w, int h) : W(w), H(h), Px(size_t(w * h), 0) {}
  int32_t SurfaceWidth() const override { return W; }
  int32_t SurfaceHeight() const override { return H; }
  // The DC points straight into Px with a row step of W pixels, so drawing through it needs no
  // copy and At can read the result at once. Px must not be resized while a DC is in use.
  bool OpenPixels(tPlxDC& DC) override {
    DC = tPlxDC{Px.data(), W, H, W, false, {}};
    return true;
  }
  void ClosePixels() override { ++Presents; }
  uint32_t At(int x, int y) const { return Px[size_t(y * W + x)]; }
  int W, H;
  std::vector<uint32_t> Px;
  int Presents = 0;
};

// A minimal PNG writer (zlib does the compression), to look at the pictures.
void WritePNG(const std::string& Path, const tPlxGDI32Bitmap& B) {
  // PNG stores its integers most significant byte first, whatever the host's order: a value of 500
  // (0x1F4) becomes 00 00 01 F4.
  auto be32 = [](std::string& s, uint32_t v) {
    for (int i = 3; i >= 0; --i) s.push_back(char((v >> (i * 8)) & 255));
  };
  std::string raw;
  for (int y = 0; y < B.Height; ++y) {
    // Every PNG scanline starts with a filter byte; 0 means the row's bytes are stored unfiltered.
    raw.push_back(0);
    // RowTable is indexed here from the other end: the first scanline written comes from entry
    // Height - 1 and the last from entry 0. Without the reversal the image would come out upside
    // down.
    const uint32_t* row = B.RowTable[size_t(B.Height - 1 - y)];
    for (int x = 0; x < B.Width; ++x) {
      // Pixels hold red in bits 16-23, green in 8-15 and blue in 0-7. PNG wants them in that
      // order, and the top byte is left out.
      raw.push_back(char((row[x] >> 16) & 255));
      raw.push_back(char((row[x] >> 8) & 255));
      raw.push_back(char(row[x] & 255));
    }
  }
  // compressBound gives the worst-case size for the buffer. compress then overwrites len with the
  // size really used, and the resize below cuts off the unused tail, which would otherwise end up
  // in the IDAT chunk.
  uLongf len = compressBound(uLong(raw.size()));
  std::string z(len, '\0');
  compress(reinterpret_cast<Bytef*>(z.data()), &len, reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()));
  z.resize(len);
  std::string png = "\x89PNG\r\n\x1a\n";
  // A chunk is length, type, data and CRC. The length counts the data alone, while the CRC covers
  // type and data together, hence the joined string td.
  auto chunk = [&](const char* type, const std::string& data) {
    be32(png, uint32_t(data.size()));
    std::string td = std::string(type, 4) + data;
    png += td;
    be32(png, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(td.data()), uInt(td.size()))));
  };
  std::string ihdr;
  be32(ihdr, uint32_t(B.Width));
  be32(ihdr, uint32_t(B.Height));
  // Bit depth 8 and colour type 2 (RGB), then compression, filter and interlace methods, all 0.
  // The explicit length 5 is needed because a bare literal would end at its first zero byte.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  chunk("IHDR", ihdr);
  chunk("IDAT", z);
  chunk("IEND", "");
  std::ofstream(Path, std::ios::binary) << png;
}

// Copies the queue oldest first without consuming it, so a test can compare it and carry on. A
// press appears as the key code, its release as the negated code.
std::vector<int32_t> Events(const tKorvetKeyboard& k) {
  std::vector<int32_t> v;
  for (int i = 0; i < k.QueuedEvents(); ++i) v.push_back(k.EventAt(i));
  return v;
}

// A matrix place counts as held while either the host key or the mouse holds it; the two flags are
// kept apart so that one can let go without the other.
bool HeldInMatrix(const tKorvetKeyboard& k, int r, int c) {
  return k.Keys[r][c].DownByKey || k.Keys[r][c].DownByMouse;
}

}  // namespace

// Several host keys may share one place: Insert and keypad 0 both give row 8, column 0. Keys with
// no Korvet counterpart, the side-neutral VK_SHIFT among them, give -1, -1.
TEST(Keyboard, HostKeysToMatrix) {
  struct {
    int32_t VK;
    int Row, Col;
  } cases[] = {
      {'A', 0, 1}, {'G', 0, 7}, {VK_OEM_7, 0, 0}, {'H', 1, 0}, {'O', 1, 7}, {'P', 2, 0},
      {'W', 2, 7}, {'X', 3, 0}, {'Z', 3, 2}, {VK_OEM_4, 3, 3}, {VK_OEM_5, 3, 4}, {VK_OEM_6, 3, 5},
      {VK_OEM_PLUS, 3, 7}, {'0', 4, 0}, {'7', 4, 7}, {'8', 5, 0}, {'9', 5, 1}, {VK_OEM_1, 5, 2},
      {VK_OEM_3, 5, 3}, {VK_OEM_COMMA, 5, 4}, {VK_OEM_MINUS, 5, 5}, {VK_OEM_PERIOD, 5, 6},
      {VK_OEM_2, 5, 7}, {VK_RETURN, 6, 0}, {VK_SUBTRACT, 6, 1}, {VK_MULTIPLY, 6, 3},
      {VK_DIVIDE, 6, 4}, {VK_BACK, 6, 5}, {VK_TAB, 6, 6}, {VK_SPACE, 6, 7}, {VK_LSHIFT, 7, 0},
      {VK_LMENU, 7, 1}, {VK_RMENU, 7, 2}, {VK_ESCAPE, 7, 3}, {VK_RCONTROL, 7, 4},
      {VK_LCONTROL, 7, 5}, {VK_CAPITAL, 7, 6}, {VK_RSHIFT, 7, 7}, {VK_INSERT, 8, 0},
      {VK_NUMPAD0, 8, 0}, {VK_END, 8, 1}, {VK_NUMPAD1, 8, 1}, {VK_DOWN, 8, 2}, {VK_NEXT, 8, 3},
      {VK_LEFT, 8, 4}, {VK_CLEAR, 8, 5}, {VK_NUMPAD5, 8, 5}, {VK_RIGHT, 8, 6}, {VK_HOME, 8, 7},
      {VK_NUMPAD7, 8, 7}, {VK_UP, 9, 0}, {VK_PRIOR, 9, 1}, {VK_NUMPAD9, 9, 1}, {VK_DELETE, 9, 6},
      {VK_DECIMAL, 9, 6}, {VK_F1, 10, 0}, {VK_F5, 10, 4},
      {VK_F6, -1, -1}, {VK_F11, -1, -1}, {VK_ADD, -1, -1}, {VK_SHIFT, -1, -1}, {0, -1, -1}, {255, -1, -1},
  };
  for (auto& c : cases) {
    tMatrixPos p = tKorvetKeyboard::VKToMatrix(c.VK);
    EXPECT_EQ(p.Row, c.Row) << c.VK;
    EXPECT_EQ(p.Col, c.Col) << c.VK;
  }
}

TEST(Keyboard, LayoutHitsEveryKeyAndTheSecondEnterRectangle) {
  tKorvetKeyboard k;
  int keys = 0;
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 8; ++c) {
      const tKeyRecord& key = k.Keys[r][c];
      // A zero width marks a matrix place that has no key on the picture.
      if (!key.Width) continue;
      ++keys;
      EXPECT_LE(key.Left + key.Width, KorvetKeyboardWidth);
      EXPECT_LE(key.Top + key.Height, KorvetKeyboardHeight);
      // Round trip: the centre of a key's rectangle must lead back to the same matrix place, which
      // also shows that no other key found earlier covers that point.
      tMatrixPos p = k.KeyAt(key.Left + key.Width / 2, key.Top + key.Height / 2);
      EXPECT_EQ(p, (tMatrixPos{int8_t(r), int8_t(c)})) << r << "," << c;
    }
  // Every place a host key reaches has a key on the picture.
  for (int32_t vk = 0; vk < 256; ++vk) {
    tMatrixPos p = tKorvetKeyboard::VKToMatrix(vk);
    if (p.Valid()) {
      EXPECT_NE(k.Keys[p.Row][p.Col].Width, 0) << vk;
    }
  }
  EXPECT_GT(keys, 70);
  // The points probe both sides of the border: x = 348 and 374 hit Enter while 347 and 375 miss,
  // and y = 99 hits while 100 misses.
  struct {
    int X, Y, Row, Col;
  } hits[] = {
      {360, 85, 6, 0}, {348, 75, 6, 0}, {374, 99, 6, 0},  // the second Enter rectangle
      {347, 85, -1, -1}, {375, 85, -1, -1}, {360, 100, -1, -1},
      {0, 0, -1, -1},  // edges are outside (strict comparisons)
      {-5, 10, -1, -1}, {1000, 10, -1, -1},
  };
  for (auto& h : hits) {
    tMatrixPos p = k.KeyAt(h.X, h.Y);
    EXPECT_EQ(p.Row, h.Row) << h.X << "," << h.Y;
    EXPECT_EQ(p.Col, h.Col) << h.X << "," << h.Y;
  }
}

// Group is the set of column counters a row belongs to: row 0 counts in group 0, row 7 in group 1
// and row 10 in group 2. F9 has no matrix place, so only its queue entries are checked.
TEST(Keyboard, PressReleasePairsQueueAndMark) {
  struct {
    int32_t VK;
    int Row, Col, Group;
  } cases[] = {{'A', 0, 1, 0}, {VK_LSHIFT, 7, 0, 1}, {VK_F3, 10, 2, 2}, {VK_F9, -1, -1, -1}};
  for (auto& c : cases) {
    tKorvetKeyboard k;
    k.KeyDown(c.VK, nullptr, 0, 0);
    k.KeyDown(c.VK, nullptr, 0, 0);  // auto-repeat: queued again, held once
    EXPECT_EQ(Events(k), (std::vector<int32_t>{c.VK, c.VK})) << c.VK;
    if (c.Row >= 0) {
      EXPECT_TRUE(HeldInMatrix(k, c.Row, c.Col));
      // Two KeyDown calls still count as one holder. Were auto-repeat counted, the single KeyUp
      // below would leave the counter at 1 and the column would look held for good.
      EXPECT_EQ(k.ColumnCounters[c.Group][c.Col], 1);
    }
    k.KeyUp(c.VK, nullptr, 0, 0);
    EXPECT_EQ(Events(k), (std::vector<int32_t>{c.VK, c.VK, -c.VK}));
    if (c.Row >= 0) {
      EXPECT_FALSE(HeldInMatrix(k, c.Row, c.Col));
      EXPECT_EQ(k.ColumnCounters[c.Group][c.Col], 0);
    }
    EXPECT_TRUE(k.HasEvents());
    k.ClearEvents();
    EXPECT_FALSE(k.HasEvents());
  }
}

TEST(Keyboard, CtrlPairing) {
  struct {
    int32_t VK;
    // A pointer to member lets one loop check the left and the right flag with the same steps.
    bool tKorvetKeyboard::*Flag;
  } keys[] = {{VK_LCONTROL, &tKorvetKeyboard::LeftCtrlDown}, {VK_RCONTROL, &tKorvetKeyboard::RightCtrlDown}};
  for (auto& c : keys) {
    tKorvetKeyboard k;
    k.KeyUp(c.VK, nullptr, 0, 0);  // a release without its press: dropped
    EXPECT_FALSE(k.HasEvents());
    k.KeyDown(c.VK, nullptr, 0, 0);
    EXPECT_TRUE(k.*c.Flag);
    k.KeyUp(c.VK, nullptr, 0, 0);
    EXPECT_FALSE(k.*c.Flag);
    EXPECT_EQ(Events(k), (std::vector<int32_t>{c.VK, -c.VK}));
    k.KeyUp(c.VK, nullptr, 0, 0);  // a second release: dropped as well
    EXPECT_EQ(k.QueuedEvents(), 2);
  }
  // The other Ctrl's press does not pair with this one's release.
  tKorvetKeyboard k;
  k.KeyDown(VK_LCONTROL, nullptr, 0, 0);
  k.KeyUp(VK_RCONTROL, nullptr, 0, 0);
  // The right Ctrl's release is dropped because its own flag was never set, so only the left press
  // is in the queue.
  EXPECT_EQ(Events(k), (std::vector<int32_t>{VK_LCONTROL}));
}

TEST(Keyboard, FullQueue) {
  tKorvetKeyboard k;
  k.KeyDown('Q', nullptr, 0, 0);
  // One Q and 254 Bs make 255 entries, the most that presses can fill. The Q goes in first so that
  // its press is still waiting when its release comes at the end.
  for (int i = 1; i < 255; ++i) k.KeyDown('B', nullptr, 0, 0);
  ASSERT_EQ(k.QueuedEvents(), 255);
  // A right-Ctrl press that finds the queue full is not queued, so its release is dropped.
  k.KeyDown(VK_RCONTROL, nullptr, 0, 0);
  // The flag follows the queue, not the matrix: the press was not queued, so the flag stays clear,
  // yet the matrix place is marked as held.
  EXPECT_FALSE(k.RightCtrlDown);
  EXPECT_TRUE(HeldInMatrix(k, 7, 4));
  k.KeyUp(VK_RCONTROL, nullptr, 0, 0);
  EXPECT_EQ(k.QueuedEvents(), 255);
  // Another key that is not queued: nothing.
  k.KeyDown('C', nullptr, 0, 0);
  k.KeyUp('C', nullptr, 0, 0);
  EXPECT_EQ(k.QueuedEvents(), 255);
  // The matrix lets go of C even though neither of its events found room in the queue.
  EXPECT_FALSE(HeldInMatrix(k, 0, 3));
  // A release whose press waits in the queue still gets in.
  k.KeyUp('Q', nullptr, 0, 0);
  // The 256th entry is open to a release but not to a press, so a guest that saw Q go down also
  // sees it come up.
  EXPECT_EQ(k.QueuedEvents(), 256);
  EXPECT_EQ(k.EventAt(255), -'Q');
  k.KeyUp('Q', nullptr, 0, 0);  // but only once
  // The queue stays at 256 entries, so the second release adds nothing.
  EXPECT_EQ(k.QueuedEvents(), 256);
}

TEST(Keyboard, KeyAndMouseHoldTogether) {
  tKorvetKeyboard k;
  const tKeyRecord& a = k.Keys[0][1];
  int mx = a.Left + 5, my = a.Top + 5;
  k.KeyDown('A', nullptr, 0, 0);
  k.MouseDown(mx, my, nullptr, 0, 0);
  // The counter counts holders, not keys: the host key and the mouse each add one, so the column
  // stays active until both have let go.
  EXPECT_EQ(k.ColumnCounters[0][1], 2);
  EXPECT_EQ(k.MouseKey, (tMatrixPos{0, 1}));
  k.KeyUp('A', nullptr, 0, 0);
  EXPECT_TRUE(HeldInMatrix(k, 0, 1));
  // The guest still reads column 1 of row 0 as held, since the mouse alone is enough for the
  // Korvet matrix.
  EXPECT_EQ(k.ReadKorvetMatrix(0x01), 0x02);
  k.MouseUp(mx, my, nullptr, 0, 0);
  EXPECT_FALSE(HeldInMatrix(k, 0, 1));
  EXPECT_EQ(k.ColumnCounters[0][1], 0);
  EXPECT_EQ(k.MouseKey, (tMatrixPos{-1, -1}));
  // Mouse presses queue nothing; the second Enter rectangle presses Enter.
  EXPECT_EQ(Events(k), (std::vector<int32_t>{'A', -'A'}));
  k.MouseDown(360, 90, nullptr, 0, 0);
  EXPECT_TRUE(HeldInMatrix(k, 6, 0));
  EXPECT_EQ(k.QueuedEvents(), 2);
  // The release point lies on no key. MouseUp must let go of the key remembered in MouseKey, or
  // dragging off a key before releasing would leave it stuck.
  k.MouseUp(0, 0, nullptr, 0, 0);
  EXPECT_FALSE(HeldInMatrix(k, 6, 0));
  k.MouseDown(-10, -10, nullptr, 0, 0);  // no key
  EXPECT_FALSE(k.MouseKey.Valid());
}

TEST(Keyboard, ReleaseAll) {
  tKorvetKeyboard k;
  k.KeyDown('A', nullptr, 0, 0);
  k.KeyDown(VK_LCONTROL, nullptr, 0, 0);
  k.KeyUp('A', nullptr, 0, 0);
  k.KeyDown('Z', nullptr, 0, 0);
  k.MouseDown(k.Keys[10][0].Left + 3, k.Keys[10][0].Top + 3, nullptr, 0, 0);
  k.ReleaseAll(nullptr, 0, 0);
  // The queue held A, Ctrl, -A, Z. Each waiting press is negated in place and the existing release
  // stays as it is, so the length remains 4 and a guest reading later sees no press.
  EXPECT_EQ(Events(k), (std::vector<int32_t>{-'A', -VK_LCONTROL, -'A', -'Z'}));
  EXPECT_FALSE(k.LeftCtrlDown);
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 8; ++c) EXPECT_FALSE(HeldInMatrix(k, r, c));
  for (auto& g : k.ColumnCounters)
    for (auto c : g) EXPECT_EQ(c, 0);
  // The Ctrl press was turned into its release; a later release finds nothing to pair with.
  k.KeyUp(VK_LCONTROL, nullptr, 0, 0);
  EXPECT_EQ(k.QueuedEvents(), 4);
}

TEST(Keyboard, KorvetSpectrumAndMSXReads) {
  tKorvetKeyboard k;
  k.KeyDown('A', nullptr, 0, 0);
  // In the first page each offset bit selects a row and the result has one bit per column: A is
  // row 0, column 1, so bit 0 reads 0x02.
  EXPECT_EQ(k.ReadKorvetMatrix(0x01), 0x02);
  EXPECT_EQ(k.ReadKorvetMatrix(0x110), 0x01);
  EXPECT_EQ(k.ReadKorvetMatrix(0x02), 0x00);
  // Selecting several rows at once ORs their columns together; only A is held, so all eight rows
  // give the same 0x02.
  EXPECT_EQ(k.ReadKorvetMatrix(0xFF), 0x02);
  EXPECT_EQ(k.ReadKorvetMatrix(512), 0x00);
  k.KeyDown(VK_F2, nullptr, 0, 0);    // row 10, column 1
  k.KeyDown(VK_NUMPAD8, nullptr, 0, 0);  // row 9, column 0
  EXPECT_EQ(k.ReadKorvetMatrix(0x104), 0x02);
  EXPECT_EQ(k.ReadKorvetMatrix(0x102), 0x01);
  // Offset bits 0, 1, 2 and 4 combine the reads above: 0x02 from F2, 0x01 from keypad 8 and 0x01
  // from A make 0x03.
  EXPECT_EQ(k.ReadKorvetMatrix(0x117), 0x03);
  k.KeyDown(VK_RSHIFT, nullptr, 0, 0);  // row 7 is read only through the first page
  EXPECT_EQ(k.ReadKorvetMatrix(0x80), 0x80);
  EXPECT_EQ(k.ReadKorvetMatrix(0x1FF) & 0x80, 0);

  tKorvetKeyboard s;
  s.KeyDown(VK_BACK, nullptr, 0, 0);
  // Spectrum bits are active low and a zero in the port's high byte selects a half-row. Backspace
  // is Caps Shift with 0 there, so bit 0 drops in both half-rows.
  EXPECT_EQ(s.ReadSpectrumPort(0xFEFE), 0xFE);
  EXPECT_EQ(s.ReadSpectrumPort(0xEFFE), 0xFE);
  s.KeyDown('B', nullptr, 0, 0);
  EXPECT_EQ(s.ReadSpectrumPort(0x7FFE), 0xEF);
  s.KeyDown('T', nullptr, 0, 0);
  EXPECT_EQ(s.ReadSpectrumPort(0xFBFE), 0xEF);
  EXPECT_EQ(s.ReadSpectrumPort(0x7EFE), 0xFF);  // two half-rows at once: not a port we serve
  // Mouse holds do not reach the Spectrum.
  s.MouseDown(s.Keys[0][1].Left + 4, s.Keys[0][1].Top + 4, nullptr, 0, 0);
  // A would clear bit 0 of this half-row if the host key held it; the mouse hold leaves it at
  // 0xFF.
  EXPECT_EQ(s.ReadSpectrumPort(0xFDFE), 0xFF);

  EXPECT_EQ(s.ReadMSXRow(0), 0);
  s.KeyDown('0', nullptr, 0, 0);
  // Unlike the Spectrum port, this read returns a set bit for a held key: 0 is bit 0 of row 0.
  EXPECT_EQ(s.ReadMSXRow(0), 1);
  EXPECT_EQ(s.ReadMSXRow(1), 0);
}

TEST(Keyboard, PCKeyWords) {
  tKorvetKeyboard k;
  uint16_t key = 0x1234;
  EXPECT_FALSE(k.GetPCKey(0, key, false));  // nothing queued: no key
  EXPECT_EQ(key, 0x1234);
  k.KeyDown('A', nullptr, 0, 0);
  // The last argument true leaves the event in the queue, so one press can be read under several
  // shift states. The word is the scan code above the character: 0x1E and 0x41.
  EXPECT_TRUE(k.GetPCKey(0x04, key, true));
  EXPECT_EQ(key, 0x1E41);
  EXPECT_TRUE(k.GetPCKey(0x01, key, true));
  EXPECT_EQ(key, 0x1E01);
  EXPECT_TRUE(k.GetPCKey(0x02, key, true));
  EXPECT_EQ(key, 0x1E00);
  EXPECT_TRUE(k.GetPCKey(0x05, key, false));  // Shift wins over Ctrl
  EXPECT_EQ(key, 0x1E41);
  EXPECT_FALSE(k.HasEvents());
  k.KeyUp('A', nullptr, 0, 0);
  EXPECT_TRUE(k.GetPCKey(0x04, key, false));
  // A release is the same word with bit 15 set: 0x1E41 becomes 0x9E41.
  EXPECT_EQ(key, 0x9E41);

  struct {
    int32_t VK;
    int32_t Shift;
    bool Ok;
    uint16_t Word;
  } cases[] = {
      {VK_NUMPAD7, 0x00, true, 0x4700}, {VK_NUMPAD7, 0x10, true, 0x4737}, {VK_HOME, 0x10, true, 0x4737},
      {VK_NUMPAD7, 0x01, true, 0x7700}, {VK_NUMPAD7, 0x11, true, 0x7737},
      {VK_F1, 0x08, true, 0x5400}, {VK_F1, 0x02, true, 0x6800}, {'2', 0x01, true, 0x0300},
      {VK_TAB, 0x01, true, 0x0F09},  // not in the Ctrl table: the normal word
      {VK_RCONTROL, 0, true, 0x1DE0}, {VK_F11, 0, false, 0}, {VK_F12, 0, false, 0},
      {VK_MULTIPLY, 0, false, 0}, {91, 0, false, 0},
  };
  for (auto& c : cases) {
    k.ClearEvents();
    k.KeyDown(c.VK, nullptr, 0, 0);
    // A marker value shows that a key without a PC code leaves the caller's word alone.
    key = 0xBEEF;
    EXPECT_EQ(k.GetPCKey(c.Shift, key, false), c.Ok) << c.VK;
    EXPECT_EQ(key, c.Ok ? c.Word : 0xBEEF) << c.VK << " shift " << c.Shift;
    EXPECT_FALSE(k.HasEvents());  // removed even when it has no PC code
  }
}

// The scan codes against IBM's scan code set 1 (PC/XT keyboard, as published in the IBM
// PC/XT Technical Reference), written out here key by key.
TEST(Keyboard, ScanCodesFollowIBMSetOne) {
  struct {
    int32_t VK;
    uint8_t Scan;
  } set1[] = {
      {VK_ESCAPE, 0x01}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06},
      {'6', 0x07}, {'7', 0x08}, {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {VK_OEM_MINUS, 0x0C},
      {VK_OEM_PLUS, 0x0D}, {VK_BACK, 0x0E}, {VK_TAB, 0x0F}, {'Q', 0x10}, {'W', 0x11},
      {'E', 0x12}, {'R', 0x13}, {'T', 0x14}, {'Y', 0x15}, {'U', 0x16}, {'I', 0x17}, {'O', 0x18},
      {'P', 0x19}, {VK_OEM_4, 0x1A}, {VK_OEM_6, 0x1B}, {VK_RETURN, 0x1C}, {VK_LCONTROL, 0x1D},
      {'A', 0x1E}, {'S', 0x1F}, {'D', 0x20}, {'F', 0x21}, {'G', 0x22}, {'H', 0x23}, {'J', 0x24},
      {'K', 0x25}, {'L', 0x26}, {VK_OEM_1, 0x27}, {VK_OEM_7, 0x28}, {VK_OEM_3, 0x29},
      {VK_LSHIFT, 0x2A}, {VK_OEM_5, 0x2B}, {'Z', 0x2C}, {'X', 0x2D}, {'C', 0x2E}, {'V', 0x2F},
      {'B', 0x30}, {'N', 0x31}, {'M', 0x32}, {VK_OEM_COMMA, 0x33}, {VK_OEM_PERIOD, 0x34},
      {VK_OEM_2, 0x35}, {VK_RSHIFT, 0x36}, {VK_LMENU, 0x38}, {VK_SPACE, 0x39},
      {VK_CAPITAL, 0x3A}, {VK_F1, 0x3B}, {VK_F2, 0x3C}, {VK_F3, 0x3D}, {VK_F4, 0x3E},
      {VK_F5, 0x3F}, {VK_F6, 0x40}, {VK_F7, 0x41}, {VK_F8, 0x42}, {VK_F9, 0x43}, {VK_F10, 0x44},
      {VK_NUMLOCK, 0x45}, {VK_SCROLL, 0x46}, {VK_NUMPAD7, 0x47}, {VK_NUMPAD8, 0x48},
      {VK_NUMPAD9, 0x49}, {VK_SUBTRACT, 0x4A}, {VK_NUMPAD4, 0x4B}, {VK_NUMPAD5, 0x4C},
      {VK_NUMPAD6, 0x4D}, {VK_ADD, 0x4E}, {VK_NUMPAD1, 0x4F}, {VK_NUMPAD2, 0x50},
      {VK_NUMPAD3, 0x51}, {VK_NUMPAD0, 0x52}, {VK_DECIMAL, 0x53},
      // The grey keys share the keypad's codes (the E0 prefix is not part of the word).
      {VK_HOME, 0x47}, {VK_UP, 0x48}, {VK_PRIOR, 0x49}, {VK_LEFT, 0x4B}, {VK_RIGHT, 0x4D},
      {VK_END, 0x4F}, {VK_DOWN, 0x50}, {VK_NEXT, 0x51}, {VK_INSERT, 0x52}, {VK_DELETE, 0x53},
      {VK_RCONTROL, 0x1D}, {VK_RMENU, 0x38},
  };
  tKorvetKeyboard k;
  for (auto& c : set1) {
    // Also removes the release that the previous round's last KeyUp left behind, so the first read
    // below gets this key's press.
    k.ClearEvents();
    k.KeyDown(c.VK, nullptr, 0, 0);
    k.KeyUp(c.VK, nullptr, 0, 0);
    uint16_t press = 0, release = 0;
    ASSERT_TRUE(k.GetPCKey(0, press, false)) << c.VK;
    ASSERT_TRUE(k.GetPCKey(0, release, false)) << c.VK;
    EXPECT_EQ(press >> 8, c.Scan) << "VK " << c.VK;
    EXPECT_EQ(release, press | 0x8000) << "VK " << c.VK;
    // Shifted, the scan code stays.
    k.KeyDown(c.VK, nullptr, 0, 0);
    ASSERT_TRUE(k.GetPCKey(0x04, press, false));
    // F1 to F10 are left out because a shifted function key has its own code: F1 goes from 0x3B to
    // 0x54.
    if (c.VK < VK_F1 || c.VK > VK_F10) {
      EXPECT_EQ(press >> 8, c.Scan) << "VK " << c.VK;
    }
    k.KeyUp(c.VK, nullptr, 0, 0);
  }
}

TEST(KeyboardPicture, PicturesMatchTheKeysAndShowPresses) {
  tKorvetKeyboard k;
  std::unique_ptr<tPlxGDI32Bitmap> up, down;
  ASSERT_TRUE(MakeKorvetKeyboardPictures(k, up, down));
  ASSERT_EQ(up->Width, KorvetKeyboardWidth);
  ASSERT_EQ(up->Height, KorvetKeyboardHeight);
  tPlxDC u = up->GetDC(), d = down->GetDC();
  // Inside every key the two pictures differ; between keys (the case) they agree.
  for (int r = 0; r < 11; ++r)
    for (int c = 0; c < 8; ++c) {
      const tKeyRecord& key = k.Keys[r][c];
      if (!key.Width) continue;
      int x = key.Left + key.Width / 2, y = key.Top + 4;
      EXPECT_NE(u.Row(y)[x], d.Row(y)[x]) << r << "," << c;
    }
  EXPECT_EQ(u.Row(KorvetKeyboardHeight - 1)[0], d.Row(KorvetKeyboardHeight - 1)[0]);
  EXPECT_EQ(u.Row(5)[380], d.Row(5)[380]);  // the gap before the keypad

  // SetPictures takes over both bitmaps, leaving up and down empty. The raw pointers keep the
  // originals reachable for the comparisons below, and hold only as long as k keeps the pictures.
  tPlxGDI32Bitmap* upRaw = up.get();
  tPlxGDI32Bitmap* downRaw = down.get();
  std::unique_ptr<tPlxGDI32Bitmap> small = std::make_unique<tPlxGDI32Bitmap>();
  ASSERT_TRUE(small->SetSize(3, 3, true, 0));
  // A pair of the wrong size or a null pair is refused. Throwaway bitmaps are passed so that the
  // real ones are still here for the call that must succeed.
  EXPECT_FALSE(k.SetPictures(std::move(small), std::make_unique<tPlxGDI32Bitmap>()));
  EXPECT_FALSE(k.SetPictures(nullptr, nullptr));
  ASSERT_TRUE(k.SetPictures(std::move(up), std::move(down)));

  // Pressing draws the key from the down picture, into the composite and onto the canvas.
  tMemorySurface surf(500, 180);
  TPlxBMPCanvas2D canvas;
  ASSERT_TRUE(canvas.Attach(&surf));
  // 21, 13 is where the picture's corner sits on the canvas, so picture point x, y lands at 21 +
  // x, 13 + y. Later calls must pass the same offset.
  k.Draw(&canvas, 21, 13);
  const tKeyRecord& e = k.Keys[6][0];
  // The DC refers to the composite's own pixels, so taken once it shows each later press and
  // release. The cast is needed because Composite returns a const bitmap.
  tPlxDC comp = const_cast<tPlxGDI32Bitmap*>(k.Composite())->GetDC();
  k.KeyDown(VK_RETURN, &canvas, 21, 13);
  // One point in each of Enter's two rectangles: a press has to redraw both, not just the one
  // stored in the key record.
  for (auto [x, y] : {std::pair{e.Left + 10, e.Top + 10}, std::pair{360, 90}}) {
    EXPECT_EQ(comp.Row(y)[x], downRaw->GetDC().Row(y)[x]);
    // The surface is compared on its 24 colour bits only, so the mask takes off the bitmap's top
    // byte.
    EXPECT_EQ(surf.At(21 + x, 13 + y), downRaw->GetDC().Row(y)[x] & 0xFFFFFF);
  }
  k.KeyDown('A', &canvas, 21, 13);
  // With the variable set, the pictures are also written to that directory for viewing; the checks
  // do not depend on it.
  if (const char* out = std::getenv("QUORVANE_KEYBOARD_PNG")) {
    WritePNG(std::string(out) + "/keyboard-up.png", *upRaw);
    WritePNG(std::string(out) + "/keyboard-down.png", *downRaw);
    WritePNG(std::string(out) + "/keyboard-composite.png", *k.Composite());
  }
  testsupport::TempDir dir;
  WritePNG(dir.file("keyboard.png"), *k.Composite());
  EXPECT_GT(std::filesystem::file_size(dir.file("keyboard.png")), 1000u);
  k.KeyUp(VK_RETURN, &canvas, 21, 13);
  EXPECT_EQ(comp.Row(90)[360], upRaw->GetDC().Row(90)[360]);
  EXPECT_EQ(surf.At(21 + 360, 13 + 90), upRaw->GetDC().Row(90)[360] & 0xFFFFFF);
  // Released all at once, the composite is the up picture again.
  k.ReleaseAll(&canvas, 21, 13);
  const tPlxGDI32Bitmap* c = k.Composite();
  EXPECT_EQ(std::memcmp(c->Bits, upRaw->Bits, size_t(c->Height * c->Stride)), 0);
}

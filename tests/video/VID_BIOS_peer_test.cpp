// The VGA's video BIOS against qemu's (Debian's SeaBIOS VGA BIOS on qemu's standard VGA):
// the registers, the DAC and the BIOS data area after INT 10h AH=00h for modes 03h, 0Dh,
// 0Eh, 10h, 12h and 13h, and the text page after a teletype script in mode 03h. qemu's
// answers are checked in (tests/golden/vbios/qemu_vbios.hex, made by
// tools/vbios_qemu_golden.py from tests/video/peer/vbios_dump.asm), so this needs no qemu.
//
// Where our BIOS deliberately does otherwise than the hardware, the field is listed below
// with the reason; every other field must be equal, and every listed one must still differ.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>

#include "Golden.h"
#include "video/PCVideoTestSupport.h"

namespace {

const uint8_t Modes[] = {0x03, 0x0D, 0x0E, 0x10, 0x12, 0x13};

// The block layout of vbios_dump.asm.
enum : size_t { AtMisc = 0x000, AtCRTC = 0x001, AtSeq = 0x01A, AtGC = 0x01F, AtAttr = 0x028, AtDAC = 0x040, AtBDA = 0x400 };
constexpr size_t BlockSize = 0x800, AtText = 0x3000, AtTextBDA = 0x4000, ResultsSize = 0x4100;

// Our answers laid out as qemu's: the registers as the adapter holds them (it reads several
// of them back as FFh), the DAC as red, green, blue.
std::vector<uint8_t> OurBlock(pcvideo::tFakePC& PC) {
  std::vector<uint8_t> b(BlockSize, 0);
  const tVID_PC_STD& v = *PC.Adapter;
  b[AtMisc] = v.MiscOutput;
  std::memcpy(&b[AtCRTC], v.CRTC, 25);
  std::memcpy(&b[AtSeq], v.Seq, 5);
  std::memcpy(&b[AtGC], v.GC, 9);
  std::memcpy(&b[AtAttr], v.Attr, 21);
  for (int i = 0; i < 256; i++)
    for (int c = 0; c < 3; c++) b[AtDAC + 3 * size_t(i) + size_t(c)] = v.DAC[i][2 - c];
  std::memcpy(&b[AtBDA], &PC.RAM[0x400], 256);
  return b;
}

// A field's name for the messages and the exception list.
std::string FieldName(size_t At) {
  char s[32];
  if (At == AtMisc) return "Misc";
  if (At < AtSeq) std::snprintf(s, sizeof s, "CRTC %02zX", At - AtCRTC);
  else if (At < AtGC) std::snprintf(s, sizeof s, "Seq %02zX", At - AtSeq);
  else if (At < AtAttr) std::snprintf(s, sizeof s, "GC %02zX", At - AtGC);
  else if (At < AtDAC) std::snprintf(s, sizeof s, "Attr %02zX", At - AtAttr);
  else if (At < AtBDA) return "DAC";
  else std::snprintf(s, sizeof s, "40:%02zX", At - AtBDA);
  return s;
}

// The data area bytes the video BIOS keeps; the rest belong to the machine's BIOS.
bool IsVideoBDA(size_t Offset) {
  return (Offset >= 0x49 && Offset <= 0x66) || Offset == 0x84 || Offset == 0x87 || Offset == 0x8A;
}

// The fields where our BIOS deliberately differs from qemu's, by mode.
struct tDifference {
  uint8_t Mode;
  const char* Fields;  // names as FieldName gives them, separated by commas
  const char* Why;
};

const tDifference Differences[] = {
    {0x03, "Misc,Seq 01,Seq 02,Seq 04,CRTC 00,CRTC 02,CRTC 03,CRTC 04,CRTC 05,CRTC 06,CRTC 09,CRTC 0A,CRTC 0B,"
           "CRTC 10,CRTC 11,CRTC 12,CRTC 14,CRTC 15,CRTC 16,GC 07,Attr 10,Attr 13",
     "the set-mode table's text mode is the 350-line one of 8 x 14 cells, qemu's the 400-line one of 9 x 16"},
    {0x03, "Attr 06,Attr 08,Attr 09,Attr 0A,Attr 0B,Attr 0C,Attr 0D,Attr 0E,Attr 0F",
     "the text palette picks the CGA colours of the adapter's colour table (06h 0Eh, 08h-0Fh 10h-17h)"},
    {0x0D, "CRTC 0F,GC 05,GC 07", "the set-mode table's values"},
    {0x0E, "CRTC 0F", "the set-mode table's value"},
    {0x10, "Attr 06", "the set-mode table's value"},
    {0x12, "Attr 06,CRTC 0F", "the set-mode table's values"},
    {0x13, "Seq 04,CRTC 11,Attr 08,Attr 09,Attr 0A,Attr 0B,Attr 0C,Attr 0D,Attr 0E,Attr 0F",
     "the set-mode table's values: no chain-4 bit, registers 0-7 left writable, the text palette's 10h-17h"},
    {0x03, "DAC", "the adapter's default colours: the CGA-like 64, repeated"},
    {0x0D, "DAC", "the adapter's default colours: the CGA-like 64, repeated"},
    {0x0E, "DAC", "the adapter's default colours: the CGA-like 64, repeated"},
    {0x10, "DAC 40-FF", "the EGA's 64 colours (equal to qemu's) repeated over the 256 entries"},
    {0x12, "DAC", "the adapter's default colours: the CGA-like 64, repeated"},
    {0x13, "DAC", "the adapter's own default 256 colours"},
    {0x10, "40:4D", "the page size is the cleared size rounded up to 1 KB: 7000h, not 8000h"},
    {0x12, "40:4D", "the page size is the cleared size rounded up to 1 KB: C800h, not A000h"},
    {0x13, "40:4D", "the page size is the cleared size rounded up to 1 KB: FC00h, not 2000h"},
    {0x12, "40:84", "60 rows of 8 x 8 cells: 59, not 29"},
};

// In every mode: the cursor shape's start line at 40:60h and end line at 40:61h (swapped
// against the hardware's, and written in graphics modes too), and 40:65h holds the mode
// register's value, which qemu's BIOS leaves 0.
const char* EveryMode = "40:60,40:61,40:65";

std::set<std::string> Split(const char* List) {
  std::set<std::string> r;
  std::string s(List), f;
  std::istringstream in(s);
  while (std::getline(in, f, ',')) r.insert(f);
  return r;
}

TEST(VideoBIOSPeer, ModesAgainstQemu) {
  const std::vector<uint8_t> q = testsupport::ReadGoldenHex("vbios/qemu_vbios.hex");
  if (q.empty()) GTEST_SKIP() << "no qemu data in tests/golden/vbios (tools/vbios_qemu_golden.py makes it)";
  ASSERT_EQ(q.size(), ResultsSize) << "the boot sector changed since qemu ran it: run tools/vbios_qemu_golden.py";
  pcvideo::tFakePC pc(3);
  ASSERT_TRUE(pc.InitBIOS());
  for (size_t m = 0; m < std::size(Modes); m++) {
    const uint8_t mode = Modes[m];
    ASSERT_TRUE(pc.Int10h(mode));
    const std::vector<uint8_t> ours = OurBlock(pc);
    const uint8_t* theirs = &q[m * BlockSize];
    std::set<std::string> differ;
    for (size_t at = 0; at < AtAttr + 21; at++)
      if (ours[at] != theirs[at]) differ.insert(FieldName(at));
    if (std::memcmp(&ours[AtDAC], theirs + AtDAC, 64 * 3) != 0) differ.insert("DAC");
    else if (std::memcmp(&ours[AtDAC + 64 * 3], theirs + AtDAC + 64 * 3, 192 * 3) != 0) differ.insert("DAC 40-FF");
    for (size_t o = 0; o < 256; o++)
      if (IsVideoBDA(o) && ours[AtBDA + o] != theirs[AtBDA + o]) differ.insert(FieldName(AtBDA + o));

    std::set<std::string> expected = Split(EveryMode);
    for (const tDifference& d : Differences)
      if (d.Mode == mode)
        for (const std::string& f : Split(d.Fields)) expected.insert(f);
    for (const std::string& f : differ)
      EXPECT_TRUE(expected.count(f)) << "mode " << std::hex << int(mode) << ": " << f << " differs from qemu's";
    for (const std::string& f : expected)
      EXPECT_TRUE(differ.count(f)) << "mode " << std::hex << int(mode) << ": " << f << " is listed but equal now";
  }
}

// The text page after the teletype script: the same characters and attributes, scrolled
// the same, the cursor in the same place.
TEST(VideoBIOSPeer, TeletypeAgainstQemu) {
  const std::vector<uint8_t> q = testsupport::ReadGoldenHex("vbios/qemu_vbios.hex");
  if (q.empty()) GTEST_SKIP() << "no qemu data in tests/golden/vbios (tools/vbios_qemu_golden.py makes it)";
  ASSERT_EQ(q.size(), ResultsSize);
  pcvideo::tFakePC pc(3);
  ASSERT_TRUE(pc.InitBIOS());
  ASSERT_TRUE(pc.Int10h(0x0003));
  auto print = [&](const std::string& Text) {
    for (char c : Text) pc.Int10h(uint16_t(0x0E00 | uint8_t(c)), 0x0007);
  };
  print("Video BIOS teletype\r\nbell\a back\b\bck\r\n");
  print("a line of more than eighty characters wraps onto the next line of the screen, here.\r\n");
  for (int i = 0; i < 30; i++) {
    char line[40];
    std::snprintf(line, sizeof line, "%02d: the quick brown fox\r\n", i);
    print(line);
  }
  print("end");
  // Our blank cells hold character 0 (the mode set's and the scroll's fill), qemu's a space.
  int wrong = 0;
  for (uint16_t i = 0; i < 4000; i++) {
    const uint8_t ours = pc.Screen(0xB800, i), theirs = q[AtText + i];
    wrong += ours != theirs && !(i % 2 == 0 && ours == 0 && theirs == ' ');
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(pc.BDAWord(vidbda::Cursors), q[AtTextBDA + 0x50] | q[AtTextBDA + 0x51] << 8);
  EXPECT_EQ(pc.Screen(0xB800, 2 * 24 * 80), 'e');
}

}  // namespace

// The i8042 keyboard controller: its command table, the data port's paths, the keys as
// scan bytes, the keyboard's own commands, and its state record.
#include <gtest/gtest.h>

#include <vector>

#include "host/Stream.h"
#include "machine/KBD_I8042.h"
#include "machine/Keyboard.h"

namespace {

class KBD : public ::testing::Test {
protected:
  tKorvetKeyboard keyboard;
  tKBD_I8042 kbd;
  void SetUp() override { kbd.Keyboard = &keyboard; }

  // Everything the guest can read at port 60h now, as the status register lets it.
  std::vector<uint8_t> Drain() {
    std::vector<uint8_t> got;
    while ((kbd.ReadStatus() & tKBD_I8042::ST_OUTPUT_FULL) && got.size() < 16) got.push_back(kbd.ReadData());
    return got;
  }
  void Press(int VK) { keyboard.KeyDown(VK, nullptr, 0, 0); }
  void Release(int VK) { keyboard.KeyUp(VK, nullptr, 0, 0); }
};

using Bytes = std::vector<uint8_t>;

TEST_F(KBD, ResetValues) {
  EXPECT_EQ(kbd.Status, 0x14);
  EXPECT_EQ(kbd.CommandByte, 0xD5);
  EXPECT_EQ(kbd.IrqLine, 1);
  EXPECT_EQ(kbd.KeyWord, -1);
  EXPECT_FALSE(kbd.GetA20());
  EXPECT_FALSE(kbd.HasData());
}

// What each controller command queues, and what it leaves waiting for its data byte.
TEST_F(KBD, CommandTable) {
  struct tCase {
    uint8_t Command;
    Bytes Queued;
    uint8_t Pending;
  };
  const tCase cases[] = {
      {0x20, {0xD5}, 0},    {0x60, {}, 0x60},     {0xA1, {0x10}, 0},    {0xAF, {0x10}, 0},
      {0xA4, {0xF1}, 0},    {0xA5, {}, 0xA5},     {0xA9, {0x00}, 0},    {0xAB, {0x00}, 0},
      {0xE0, {0x00}, 0},    {0xAA, {0x55}, 0},    {0xAD, {}, 0},        {0xAE, {}, 0},
      {0xC0, {0xF0}, 0},    {0xD0, {0x00}, 0},    {0xD1, {}, 0xD1},     {0xED, {}, 0xED},
      {0xF3, {}, 0xF3},     {0xEE, {0xEE}, 0},    {0xF5, {0xFA}, 0},    {0xF6, {0xFA}, 0},
      {0xEF, {0xFA}, 0},    {0xF2, {0xFA}, 0},    {0xF4, {0xFA}, 0},    {0xF7, {0xFA}, 0},
      {0xFD, {0xFA}, 0},    {0xFF, {0xFA}, 0},    {0x00, {}, 0},        {0x1F, {}, 0},
      {0x21, {}, 0},        {0x5F, {}, 0},        {0x61, {}, 0},        {0xA0, {}, 0},
      {0xA2, {}, 0},        {0xA8, {}, 0},        {0xAC, {}, 0},        {0xB5, {}, 0},
      {0xC1, {}, 0},        {0xCF, {}, 0},        {0xD2, {}, 0},        {0xDF, {}, 0},
      {0xE1, {}, 0},        {0xEC, {}, 0},        {0xFE, {}, 0},
  };
  for (const tCase& c : cases) {
    kbd.Reset();
    kbd.WriteCommand(c.Command);
    SCOPED_TRACE(testing::Message() << "command " << std::hex << int(c.Command));
    EXPECT_EQ(kbd.PendingCommand, c.Pending);
    // The controller's reset takes the status back to its reset value as well.
    EXPECT_EQ((kbd.Status & tKBD_I8042::ST_COMMAND) != 0, c.Command != 0xF5 && c.Command != 0xF6);
    if (c.Pending == 0) {
      EXPECT_EQ(Drain(), c.Queued);
    }
  }
}

TEST_F(KBD, SelfTestAndCommandByte) {
  kbd.WriteCommand(0xAA);
  EXPECT_EQ(kbd.ReadData(), 0x55);
  kbd.WriteCommand(0x20);
  EXPECT_EQ(kbd.ReadData(), 0xD5);
  kbd.WriteCommand(0x60);
  kbd.WriteData(0x44);
  kbd.WriteCommand(0x20);
  EXPECT_EQ(kbd.ReadData(), 0x44);
  kbd.WriteCommand(0xAD);
  EXPECT_EQ(kbd.CommandByte, 0x54);
  kbd.WriteCommand(0xAE);
  EXPECT_EQ(kbd.CommandByte, 0x44);
}

TEST_F(KBD, OutputPortCarriesA20AndTheInterruptBit) {
  kbd.WriteCommand(0xD1);
  kbd.WriteData(0xDF);
  EXPECT_TRUE(kbd.GetA20());
  EXPECT_TRUE(kbd.IrqPending);
  kbd.WriteCommand(0xD0);
  EXPECT_EQ(kbd.ReadData(), 0x12);
  kbd.WriteCommand(0xD1);
  kbd.WriteData(0xDD);
  EXPECT_FALSE(kbd.GetA20());
  // A reset of the controller takes the output port down.
  kbd.WriteCommand(0xD1);
  kbd.WriteData(0xDF);
  kbd.WriteCommand(0xF6);
  EXPECT_FALSE(kbd.GetA20());
}

TEST_F(KBD, PendingCommandHidesTheOutputUntilItsByte) {
  kbd.WriteCommand(0xED);
  EXPECT_FALSE(kbd.ReadStatus() & tKBD_I8042::ST_OUTPUT_FULL);
  EXPECT_FALSE(kbd.HasData());
  EXPECT_EQ(kbd.ReadData(), 0xFF);
  kbd.WriteData(0x07);  // the LEDs, swallowed
  EXPECT_EQ(kbd.PendingCommand, 0);
  EXPECT_EQ(Drain(), Bytes{0xFA});
  // The password: other bytes keep it waiting, its zero ends it.
  kbd.WriteCommand(0xA5);
  kbd.WriteData('x');
  EXPECT_EQ(kbd.PendingCommand, 0xA5);
  kbd.WriteData(0);
  EXPECT_EQ(kbd.PendingCommand, 0);
  EXPECT_FALSE(kbd.Status & tKBD_I8042::ST_COMMAND);
}

TEST_F(KBD, NoKeysReadFFAndLeaveTheBufferEmpty) {
  EXPECT_EQ(kbd.ReadData(), 0xFF);
  EXPECT_FALSE(kbd.ReadStatus() & tKBD_I8042::ST_OUTPUT_FULL);
}

TEST_F(KBD, KeysArriveAsScanBytesGreyKeysBehindE0) {
  struct tCase {
    int VK;
    Bytes Press, Release;
  };
  const tCase cases[] = {
      {'A', {0x1E}, {0x9E}},
      {VK_HOME, {0xE0, 0x47}, {0xE0, 0xC7}},
      {VK_UP, {0xE0, 0x48}, {0xE0, 0xC8}},
      {VK_DELETE, {0xE0, 0x53}, {0xE0, 0xD3}},
      {VK_NUMPAD5, {0x4C}, {0xCC}},
      {VK_RETURN, {0x1C}, {0x9C}},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.VK);
    Press(c.VK);
    Release(c.VK);
    Bytes want = c.Press;
    want.insert(want.end(), c.Release.begin(), c.Release.end());
    EXPECT_EQ(Drain(), want);
    EXPECT_FALSE(keyboard.HasEvents());
  }
}

TEST_F(KBD, KeyWordFollowsTheKeyAndTheShiftStateHandedIn) {
  Press('A');
  kbd.ShiftState = 0x04;  // Shift
  EXPECT_TRUE(kbd.HasData());
  EXPECT_EQ(kbd.ReadData(), 0x1E);
  EXPECT_EQ(kbd.KeyWord, 0x1E41);
  // The prefix of a grey key comes first; the key word was computed when the key was fetched.
  Press(VK_HOME);
  kbd.ShiftState = 0x10;  // Num Lock
  EXPECT_EQ(kbd.ReadData(), 0xE0);
  kbd.ShiftState = 0;
  EXPECT_EQ(kbd.ReadData(), 0x47);
  EXPECT_EQ(kbd.KeyWord, 0x4737);
}

TEST_F(KBD, AKeyWithoutAPCCodeIsDroppedUnseen) {
  Press(VK_F11);
  Press('B');
  EXPECT_EQ(kbd.ReadData(), 0xFF);
  EXPECT_EQ(kbd.KeyWord, -1);
  EXPECT_EQ(kbd.ReadData(), 0x30);
}

TEST_F(KBD, TheLastByteStaysReadableUntilTheNextIsFetched) {
  Press('C');
  EXPECT_EQ(kbd.ReadData(), 0x2E);
  // A guest handler read it; the BIOS reading after it still sees the key.
  EXPECT_FALSE(kbd.ReadStatus() & tKBD_I8042::ST_OUTPUT_FULL);
  EXPECT_EQ(kbd.ReadData(), 0x2E);
  EXPECT_EQ(kbd.KeyWord, 0x2E63);
  Release('C');
  EXPECT_EQ(kbd.ReadData(), 0xAE);
}

TEST_F(KBD, AnAnswerWaitsBehindAKeyByte) {
  Press(VK_END);
  EXPECT_EQ(kbd.ReadData(), 0xE0);
  kbd.WriteCommand(0x20);
  EXPECT_EQ(kbd.ReadData(), 0x4F);
  EXPECT_EQ(kbd.KeyWord, 0x4F00);
  EXPECT_EQ(kbd.ReadData(), 0xD5);
  EXPECT_EQ(kbd.KeyWord, -1) << "an answer is no key";
}

// A keyboard command written to port 60h with no controller command waiting is answered as
// the keyboard answers it.
TEST_F(KBD, KeyboardCommandsOnTheDataPort) {
  struct tCase {
    Bytes Written;
    Bytes Answer;
  };
  const tCase cases[] = {
      {{0xED, 0x02}, {0xFA, 0xFA}}, {{0xF3, 0x20}, {0xFA, 0xFA}}, {{0xF2}, {0xFA}},
      {{0xF4}, {0xFA}},             {{0xF5}, {0xFA}},             {{0xF6}, {0xFA}},
      {{0xEE}, {0xEE}},             {{0xFF}, {0xFA, 0xAA}},       {{0x12}, {}},
      // The LED byte is an argument even when it looks like a command.
      {{0xED, 0xFF}, {0xFA, 0xFA}},
  };
  for (const tCase& c : cases) {
    kbd.Reset();
    Bytes got;
    for (uint8_t b : c.Written) {
      kbd.WriteData(b);
      Bytes d = Drain();
      got.insert(got.end(), d.begin(), d.end());
    }
    EXPECT_EQ(got, c.Answer) << std::hex << int(c.Written[0]);
  }
}

TEST_F(KBD, InterruptFollowsTheCommandByte) {
  Press('D');
  EXPECT_TRUE(kbd.HasData());
  EXPECT_TRUE(kbd.IrqPending);
  kbd.ReadData();
  EXPECT_FALSE(kbd.IrqPending);
  kbd.WriteCommand(0x60);
  kbd.WriteData(0x44);
  Release('D');
  EXPECT_TRUE(kbd.HasData());
  EXPECT_FALSE(kbd.IrqPending);
}

TEST_F(KBD, ClearOutputDropsWhatIsQueued) {
  kbd.WriteCommand(0xAA);
  kbd.ClearOutput();
  EXPECT_EQ(kbd.OutputCount, 0);
  EXPECT_FALSE(kbd.IrqPending);
  EXPECT_EQ(kbd.KeyWord, -1);
}

TEST_F(KBD, StateRecordRoundTripAndDamage) {
  kbd.WriteCommand(0xD1);
  kbd.WriteData(0xDF);
  Press(VK_HOME);
  kbd.ReadData();  // 47h stays queued
  kbd.WriteCommand(0x60);
  host::tStream s;
  ASSERT_TRUE(kbd.SaveState(s));
  ASSERT_EQ(s.Size(), size_t(tKBD_I8042::StateRecordSize));
  const std::vector<uint8_t> good = s.Bytes();
  EXPECT_EQ(std::vector<uint8_t>(good.begin() + 17, good.end()),
            (std::vector<uint8_t>{0x47, 0, 0, 0, 1, 0x60, 0x1C, 0xD5, 0, 1, 0xDF}));

  tKBD_I8042 other;
  host::tStream in(good);
  ASSERT_TRUE(other.LoadState(in));
  host::tStream again;
  other.SaveState(again);
  EXPECT_EQ(again.Bytes(), good);
  EXPECT_TRUE(other.GetA20());

  struct tDamage {
    size_t At;
    uint8_t Value;
  };
  for (tDamage d : {tDamage{0, 0x0F}, tDamage{16, 1}, tDamage{21, 5}, tDamage{26, 8}}) {
    std::vector<uint8_t> bad = good;
    bad[d.At] = d.Value;
    host::tStream b(bad);
    EXPECT_FALSE(other.LoadState(b)) << d.At;
    EXPECT_EQ(other.CommandByte, 0xD5) << "a failed load leaves the controller reset";
    EXPECT_FALSE(other.GetA20());
  }
  for (size_t n = 0; n < good.size(); n++) {
    host::tStream cut(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
    EXPECT_FALSE(other.LoadState(cut)) << n;
  }
}

}  // namespace

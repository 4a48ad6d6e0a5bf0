/*
 * Checks the timer by moving its time by hand: calls carry a time in processor cycles, and Update
 * brings a channel's count, output and edge count to that moment. A channel is programmed by a
 * control word and then its count bytes; in the modes that wait for a trigger, a rising gate
 * starts the countdown. Edges are rises of the output and add up until a test clears them. One
 * Update may jump over many periods, so results are compared with arithmetic on the period length.
 * State records are checked for layout, for resuming identically and for refusing bad fields.
 */
#include "machine/TIMER_I8253.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

namespace {

// With the processor clock equal to the timer's, one cycle is one input clock.
class Timer : public ::testing::Test {
protected:
  tTimer_i8254 T;
  tTimer_i8254_Channel& Ch(int i) { return *T.Channels[i]; }

  // Programs channel I: control word (access low then high, Mode, binary), then the count.
  void Program(int I, int Mode, uint16_t N, int64_t At = 0) {
    // For channel 1 in mode 2 this gives 0x40 | 0x30 | 0x04 = 0x74. Both count bytes must follow,
    // low first, before the new count is complete.
    T.WriteControl(uint8_t(I << 6 | 0x30 | Mode << 1), At);
    Ch(I).WriteCount(uint8_t(N), At);
    Ch(I).WriteCount(uint8_t(N >> 8), At);
  }
  // Takes two reads, low byte first. A latched status would come out as the first of them, so
  // tests have to read it separately beforehand.
  uint16_t ReadWord(int I, int64_t At) {
    uint8_t lo = Ch(I).ReadCount(At);
    uint8_t hi = Ch(I).ReadCount(At);
    return uint16_t(lo | hi << 8);
  }
};

TEST_F(Timer, PcSystemTimerCountsFFFFhAndOneEdgePerPeriod) {
  T.WriteControl(0x36, 0);
  Ch(0).WriteCount(0x00, 0);
  Ch(0).WriteCount(0x00, 0);
  // A written count of 0 is held as 65535, so the period is 65535 clocks and the first edge falls
  // there.
  EXPECT_EQ(Ch(0).Reload, 0xFFFF);
  EXPECT_DOUBLE_EQ(Ch(0).Period, 65535.0);
  Ch(0).EdgeCount = 0;  // the rise at the start of the square wave
  Ch(0).Update(0, 65534);
  EXPECT_EQ(Ch(0).EdgeCount, 0);
  Ch(0).Update(0, 65535);
  EXPECT_EQ(Ch(0).EdgeCount, 1);
  // Each step ends 17 clocks into the next period, so each adds one edge and the total is 20.
  for (int k = 2; k <= 20; k++) Ch(0).Update(0, int64_t(k) * 65535 + 17);
  EXPECT_EQ(Ch(0).EdgeCount, 20);
}

TEST_F(Timer, ModesAtExactClockMultiples) {
  struct tStep { int64_t At; uint16_t Count; bool Output; };
  // GateRise is -1 where the gate stays high; in modes 1 and 5 it starts low, and its rise begins
  // the countdown. The count falls by one per clock in mode 3 as well, where an even period is
  // high for half its length and an odd count of 5 is high for 3 clocks and low for 2.
  struct tCase { const char* Name; int Mode; uint16_t N; int64_t GateRise; std::vector<tStep> Steps; };
  const tCase cases[] = {
      {"mode 0", 0, 5, -1, {{0, 5, 0}, {1, 4, 0}, {4, 1, 0}, {5, 0, 1}, {9, 0, 1}}},
      {"mode 1", 1, 5, 10, {{9, 0, 1}, {10, 5, 0}, {14, 1, 0}, {15, 0, 1}, {30, 0, 1}}},
      {"mode 2", 2, 4, -1, {{0, 4, 1}, {1, 3, 1}, {2, 2, 1}, {3, 1, 0}, {4, 4, 1}, {7, 1, 0}, {8, 4, 1}}},
      {"mode 3 even", 3, 4, -1, {{0, 4, 1}, {1, 3, 1}, {2, 2, 0}, {3, 1, 0}, {4, 4, 1}, {6, 2, 0}}},
      {"mode 3 odd", 3, 5, -1, {{0, 5, 1}, {2, 3, 1}, {3, 2, 0}, {4, 1, 0}, {5, 5, 1}}},
      {"mode 6 acts as 2", 6, 3, -1, {{0, 3, 1}, {2, 1, 0}, {3, 3, 1}}},
      {"mode 4", 4, 3, -1, {{0, 3, 1}, {2, 1, 1}, {3, 0, 0}, {4, 0, 1}, {9, 0, 1}}},
      {"mode 5", 5, 3, 10, {{9, 0, 1}, {10, 3, 1}, {12, 1, 1}, {13, 0, 0}, {14, 0, 1}}},
  };
  for (const tCase& c : cases) {
    tTimer_i8254 t;
    tTimer_i8254_Channel& ch = *t.Channels[1];
    if (c.GateRise >= 0) ch.SetGate(false, 0);
    t.WriteControl(uint8_t(0x70 | (c.Mode << 1)), 0);
    ch.WriteCount(uint8_t(c.N), 0);
    ch.WriteCount(uint8_t(c.N >> 8), 0);
    for (const tStep& s : c.Steps) {
      // The gate rises before the update for the same time, so the step sees the count just
      // loaded.
      if (c.GateRise >= 0 && s.At == c.GateRise) ch.SetGate(true, s.At);
      ch.Update(0, s.At);
      EXPECT_EQ(ch.Count, s.Count) << c.Name << " at " << s.At;
      EXPECT_EQ(ch.Output, s.Output) << c.Name << " at " << s.At;
    }
  }
}

TEST_F(Timer, EveryWholePeriodGivesAnEdge) {
  for (int mode : {2, 3}) {
    for (int k : {1, 2, 3, 7, 1000}) {
      tTimer_i8254 t;
      tTimer_i8254_Channel& ch = *t.Channels[0];
      t.WriteControl(uint8_t(0x30 | mode << 1), 0);
      ch.WriteCount(10, 0);
      ch.WriteCount(0, 0);
      ch.EdgeCount = 0;
      // One jump over k periods and 3 clocks: the edges passed on the way must not be lost, and 3
      // clocks into a period of 10 the output is high in both modes.
      ch.Update(0, int64_t(k) * 10 + 3);
      EXPECT_EQ(ch.EdgeCount, k) << "mode " << mode << ", " << k << " periods";
      EXPECT_TRUE(ch.Output);
    }
  }
}

TEST_F(Timer, EdgesAreCountedOnlyWhileOutputIsEnabled) {
  Program(0, 2, 10);
  Ch(0).EdgeCount = 0;
  Ch(0).SetOutputEnable(false, 0);
  Ch(0).Update(0, 55);
  EXPECT_EQ(Ch(0).EdgeCount, 0);
  // The edges at 10 to 50 passed while the output was off and are not made up; those at 60 and 70
  // count.
  Ch(0).SetOutputEnable(true, 55);
  Ch(0).Update(0, 75);
  EXPECT_EQ(Ch(0).EdgeCount, 2);
}

TEST_F(Timer, CounterLatchHoldsTheCountAtLatchTime) {
  T.WriteControl(0x36, 0);
  Ch(0).WriteCount(1193 & 0xFF, 0);
  Ch(0).WriteCount(1193 >> 8, 0);
  // A latch command for channel 0 at clock 100: 1193 - 100 = 1093 must be read however late the
  // reads come. Reading both bytes releases the latch.
  T.WriteControl(0x06, 100);
  EXPECT_EQ(ReadWord(0, 1000000), 1093);
  EXPECT_FALSE(Ch(0).Latched);
  // Unlatched, the live count again.
  EXPECT_EQ(ReadWord(0, 1193 * 3 + 200), 993);
}

TEST_F(Timer, ReadBackLatchesStatusThenCount) {
  Program(2, 2, 50, 0);
  // Clear bits 5 and 4 ask for both count and status. The status is read first, and the count is
  // 50 - 20 = 30, from the time of the command.
  T.WriteControl(0xC8, 20);  // read-back: count and status of channel 2
  uint8_t status = Ch(2).ReadCount(30);
  EXPECT_EQ(status, 0x80 | 0x34);  // output high, no null count, control bits
  EXPECT_EQ(ReadWord(2, 40), 30);
  EXPECT_FALSE(Ch(2).Latched);

  // While a count is latched and unread, a read-back does nothing, not even the status.
  T.WriteControl(0x80, 45);  // counter latch of channel 2
  T.WriteControl(0xC8, 46);
  EXPECT_EQ(ReadWord(2, 47), 5);
  EXPECT_FALSE(Ch(2).Latched);

  // Status only: a new count is null until the running period has ended.
  Ch(2).WriteCount(9, 60);
  Ch(2).WriteCount(0, 60);
  // Bit 5 leaves the count out. The new count came at 60 and the running period of 50 ends at 100,
  // so the null bit is set at 61 and clear at 101.
  T.WriteControl(0xC8 | 0x20, 61);
  EXPECT_EQ(Ch(2).ReadCount(61) & 0x40, 0x40);
  T.WriteControl(0xC8 | 0x20, 101);
  EXPECT_EQ(Ch(2).ReadCount(101) & 0x40, 0x00);
}

TEST_F(Timer, ReadBackSelectsChannelsByBits) {
  Program(0, 2, 100);
  Program(1, 2, 200);
  Program(2, 2, 300);
  // 0x0A sets bits 1 and 3, which stand for channels 0 and 2. The counts are 100 - 10 and 300 -
  // 10, although they are read at 50.
  T.WriteControl(0xD0 | 0x0A, 10);  // count only, channels 0 and 2
  EXPECT_TRUE(Ch(0).Latched);
  EXPECT_FALSE(Ch(1).Latched);
  EXPECT_TRUE(Ch(2).Latched);
  EXPECT_EQ(ReadWord(0, 50), 90);
  EXPECT_EQ(ReadWord(2, 50), 290);
}

TEST_F(Timer, ModeZeroBeforeItsCount) {
  T.WriteControl(0x30, 0);
  Ch(0).Update(0, 1000);
  EXPECT_FALSE(Ch(0).Output);
  EXPECT_EQ(Ch(0).Count, 0);
  EXPECT_TRUE(Ch(0).Status & 0x40);
}

TEST_F(Timer, ModeTwoGateLowFreezesWithOutputHigh) {
  Program(0, 2, 10);
  Ch(0).Update(0, 9);  // count 1: output low
  EXPECT_FALSE(Ch(0).Output);
  Ch(0).SetGate(false, 9);
  EXPECT_TRUE(Ch(0).Output);
  Ch(0).Update(0, 500);
  EXPECT_EQ(Ch(0).Count, 1);
  EXPECT_TRUE(Ch(0).Output);
  Ch(0).SetGate(true, 500);  // the rising gate starts again from the count
  EXPECT_EQ(Ch(0).Count, 10);
  Ch(0).Update(0, 504);
  EXPECT_EQ(Ch(0).Count, 6);
}

TEST_F(Timer, GateTriggersInModesOneAndFive) {
  Ch(0).SetGate(false, 0);
  Program(0, 1, 5);
  Ch(0).Update(0, 50);
  EXPECT_TRUE(Ch(0).Output);  // no trigger yet
  Ch(0).SetGate(true, 100);
  Ch(0).Update(0, 102);
  EXPECT_EQ(Ch(0).Count, 3);
  Ch(0).SetGate(false, 102);
  // Loads 5 again at 103, so the low pulse lasts until 108 instead of ending at 105.
  Ch(0).SetGate(true, 103);  // retrigger
  Ch(0).Update(0, 107);
  EXPECT_EQ(Ch(0).Count, 1);
  EXPECT_FALSE(Ch(0).Output);
  Ch(0).Update(0, 108);
  EXPECT_TRUE(Ch(0).Output);
}

TEST_F(Timer, ModeZeroHalfWrittenCountFreezes) {
  Program(0, 0, 10);
  Ch(0).WriteCount(20, 3);  // first byte of a new count
  // The count stopped at 10 - 3 = 7 when the first byte arrived. It starts afresh with the second
  // byte at 8, so 20 clocks end at 28.
  Ch(0).Update(0, 8);
  EXPECT_EQ(Ch(0).Count, 7);
  EXPECT_FALSE(Ch(0).Output);
  Ch(0).WriteCount(0, 8);  // second byte: 20 from now
  Ch(0).Update(0, 27);
  EXPECT_EQ(Ch(0).Count, 1);
  Ch(0).Update(0, 28);
  EXPECT_TRUE(Ch(0).Output);
}

TEST_F(Timer, ModeZeroGateLowPausesTheCount) {
  Program(0, 0, 10);
  Ch(0).SetGate(false, 4);
  Ch(0).Update(0, 100);
  EXPECT_EQ(Ch(0).Count, 6);
  EXPECT_FALSE(Ch(0).Output);
  // Six clocks were left when the gate fell at 4, so the output rises at 106.
  Ch(0).SetGate(true, 100);
  Ch(0).Update(0, 105);
  EXPECT_EQ(Ch(0).Count, 1);
  Ch(0).Update(0, 106);
  EXPECT_TRUE(Ch(0).Output);
}

TEST_F(Timer, NewCountInModeTwoWaitsForThePeriodEnd) {
  Program(0, 2, 10);
  Ch(0).EdgeCount = 0;
  // The period that began at 10 runs to 20, and the new count of 4 takes over from there.
  Ch(0).WriteCount(4, 13);
  Ch(0).WriteCount(0, 13);
  Ch(0).Update(0, 19);
  EXPECT_EQ(Ch(0).Count, 1);  // still the old period
  Ch(0).Update(0, 21);
  EXPECT_EQ(Ch(0).Count, 3);  // the new count began at 20
  Ch(0).Update(0, 32);
  EXPECT_EQ(Ch(0).EdgeCount, 5);  // at 10, 20, 24, 28 and 32
  EXPECT_FALSE(Ch(0).NullCount());
}

TEST_F(Timer, BcdCounts) {
  T.WriteControl(0x31, 0);  // mode 0, BCD
  Ch(0).WriteCount(0x34, 0);
  Ch(0).WriteCount(0x12, 0);
  EXPECT_EQ(Ch(0).Reload, 1234);
  // 1234 - 34 = 1200, read back as BCD digits.
  EXPECT_EQ(ReadWord(0, 34), 0x1200);
  // Stray digits count as (digit + 6) and 0Fh; zero is ten thousand.
  T.WriteControl(0x31, 0);
  // The low digit A becomes (10 + 6) & 0x0F = 0, so 0x1A loads 10.
  Ch(0).WriteCount(0x1A, 0);
  Ch(0).WriteCount(0x00, 0);
  EXPECT_EQ(Ch(0).Reload, 10);
  T.WriteControl(0x31, 0);
  Ch(0).WriteCount(0x00, 0);
  Ch(0).WriteCount(0x00, 0);
  EXPECT_EQ(Ch(0).Reload, 10000);
  EXPECT_EQ(ReadWord(0, 1), 0x9999);
}

TEST_F(Timer, ByteAccessModes) {
  T.WriteControl(0x14, 0);  // channel 0, low byte only, mode 2
  Ch(0).WriteCount(0x20, 0);
  EXPECT_EQ(Ch(0).Reload, 0x20);
  EXPECT_EQ(Ch(0).ReadCount(4), 0x1C);
  T.WriteControl(0x24, 0);  // high byte only
  Ch(0).WriteCount(0x01, 0);
  EXPECT_EQ(Ch(0).Reload, 0x100);
  EXPECT_EQ(Ch(0).ReadCount(1), 0x00);  // FFh: high byte of 00FFh
}

TEST_F(Timer, SetCPUClockKeepsThePhase) {
  Program(0, 2, 100);
  Ch(0).Update(0, 250);
  EXPECT_EQ(Ch(0).Count, 50);
  int32_t edges = Ch(0).EdgeCount;
  bool out = Ch(0).Output;
  // 50 timer clocks are left; at two cycles each they take 100 cycles, so the next edge moves to
  // 250 + 100 = 350. At 270, 20 cycles have passed as 10 clocks and the count is 40.
  T.SetCPUClock(4000000, 250);  // now two cycles per timer clock
  EXPECT_EQ(Ch(0).EdgeCount, edges);  // no early edge
  EXPECT_EQ(Ch(0).Output, out);
  EXPECT_EQ(Ch(0).CPUClock, 4000000u);
  Ch(0).Update(0, 270);
  EXPECT_EQ(Ch(0).Count, 40);
  Ch(0).Update(0, 349);
  EXPECT_EQ(Ch(0).EdgeCount, edges);
  Ch(0).Update(0, 350);
  EXPECT_EQ(Ch(0).EdgeCount, edges + 1);
  EXPECT_EQ(Ch(0).Count, 100);
  T.SetCPUClock(0, 350);  // ignored
  EXPECT_EQ(Ch(0).CPUClock, 4000000u);
}

TEST_F(Timer, ResetKeepsGateEnableAndLine) {
  Ch(1).IrqLine = 3;
  Program(1, 3, 100);
  T.Reset();
  EXPECT_TRUE(Ch(1).Gate);
  EXPECT_TRUE(Ch(1).OutputEnable);
  EXPECT_EQ(Ch(1).IrqLine, 3);
  EXPECT_EQ(Ch(1).ControlWord, 0);
  EXPECT_EQ(Ch(1).EdgeCount, 0);
  EXPECT_FALSE(Ch(1).Output);
}

TEST_F(Timer, ChannelsMayShareAPlace) {
  tTimer_i8254_Channel* c = new tTimer_i8254_Channel();
  // The timer owns its channels, so one that sits in two places must live until the last place
  // gives it up.
  T.SetChannel(0, c);
  T.SetChannel(2, c);
  T.SetChannel(0, nullptr);  // still at 2: not freed
  EXPECT_EQ(T.Channels[2], c);
  EXPECT_EQ(T.GetChannel(3), nullptr);
  EXPECT_EQ(T.GetSoundChannel(), nullptr);
  T.SetChannel(7, c);  // outside: ignored
}

TEST_F(Timer, StateRecordRoundTrip) {
  Ch(0).IrqLine = 0;
  Program(0, 3, 1000);
  Program(1, 0, 77, 5);
  Ch(0).Update(0, 2500);
  T.SetChannel(2, nullptr);
  host::tStream s;
  ASSERT_TRUE(T.SaveState(s));
  // A channel takes a kind byte and its record of 93 bytes, an empty place the single byte 0xFF: 2
  // * (1 + 93) + 1 = 189.
  EXPECT_EQ(s.Size(), size_t(2 * (1 + tTimer_i8254_Channel::StateRecordSize) + 1));
  EXPECT_EQ(s.Bytes()[0], 0);  // kind of channel 0
  EXPECT_EQ(s.Bytes().back(), 0xFF);  // place 2 empty

  tTimer_i8254 u;
  s.Seek(0);
  ASSERT_TRUE(u.LoadState(s));
  EXPECT_EQ(u.Channels[2], nullptr);
  EXPECT_EQ(u.Channels[0]->Reload, 1000);
  EXPECT_EQ(u.Channels[0]->IrqLine, 0);
  EXPECT_EQ(u.Channels[1]->Count, Ch(1).Count);
  // Both go on identically.
  Ch(0).Update(0, 9000);
  // Both timers run on to the same later time, where a start time or phase lost in the record
  // would show.
  u.Channels[0]->Update(0, 9000);
  EXPECT_EQ(u.Channels[0]->Count, Ch(0).Count);
  EXPECT_EQ(u.Channels[0]->EdgeCount, Ch(0).EdgeCount);
}

TEST_F(Timer, StateRecordFieldOffsets) {
  Program(0, 2, 0x1234);
  host::tStream s;
  ASSERT_TRUE(Ch(0).SaveState(s));
  ASSERT_EQ(s.Size(), 93u);
  const std::vector<uint8_t>& b = s.Bytes();
  EXPECT_EQ(b[0] | b[1] << 8, 0x1234);  // Reload
  EXPECT_EQ(b[9], 0x34);                // ControlWord
  EXPECT_EQ(b[11], 1);                  // Gate
  EXPECT_EQ(b[16] | b[17] << 8 | b[18] << 16 | b[19] << 24, 2000000);  // TimerClock
  EXPECT_EQ(b[84], 255);                // IrqLine, then Periods (8)
}

TEST_F(Timer, StateRecordRejectsBadInput) {
  Program(0, 2, 100);
  host::tStream good;
  ASSERT_TRUE(T.SaveState(good));
  // Writes a double in the record's form, its eight bytes from low to high.
  auto putF64 = [](std::vector<uint8_t>& b, size_t at, double v) {
    uint64_t u;
    std::memcpy(&u, &v, 8);
    for (int i = 0; i < 8; i++) b[at + i] = uint8_t(u >> (8 * i));
  };
  const size_t rec = 1;  // channel 0's record follows its kind byte
  struct tCase { const char* Name; std::function<void(std::vector<uint8_t>&)> Spoil; };
  // The offsets are those of the channel record, moved on by the kind byte. At 82 and 92 the top
  // byte of the edge count and of the periods becomes 0x80, which sets the sign bit.
  const tCase cases[] = {
      {"unknown kind", [](std::vector<uint8_t>& b) { b[0] = 7; }},
      {"timer clock 0", [&](std::vector<uint8_t>& b) { std::memset(&b[rec + 16], 0, 4); }},
      {"processor clock 0", [&](std::vector<uint8_t>& b) { std::memset(&b[rec + 20], 0, 4); }},
      {"period not a number", [&](std::vector<uint8_t>& b) { putF64(b, rec + 34, std::nan("")); }},
      {"negative period", [&](std::vector<uint8_t>& b) { putF64(b, rec + 34, -5); }},
      {"start time infinite", [&](std::vector<uint8_t>& b) { putF64(b, rec + 24, INFINITY); }},
      {"write state", [&](std::vector<uint8_t>& b) { b[rec + 14] = 9; }},
      {"negative edge count", [&](std::vector<uint8_t>& b) { b[rec + 82] = 0x80; }},
      {"negative periods", [&](std::vector<uint8_t>& b) { b[rec + 92] = 0x80; }},
      {"short", [](std::vector<uint8_t>& b) { b.resize(50); }},
  };
  for (const tCase& c : cases) {
    std::vector<uint8_t> bytes = good.Bytes();
    c.Spoil(bytes);
    host::tStream s(bytes);
    tTimer_i8254 u;
    EXPECT_FALSE(u.LoadState(s)) << c.Name;
    // Whatever was read, the channel still computes safely.
    u.Channels[0]->Update(0, 1000000);
    // A refused record must still leave channel 0 in its place with a timer clock above zero, even
    // where the record's own clock was 0.
    EXPECT_NE(u.Channels[0]->TimerClock, 0u) << c.Name;
  }
}

TEST_F(Timer, HostileStoredCountdownStaysBounded) {
  Program(0, 2, 100);
  host::tStream s;
  ASSERT_TRUE(Ch(0).SaveState(s));
  std::vector<uint8_t> b = s.Bytes();
  // A period of one cycle on a countdown of nothing, and a tiny period on a real count.
  b[32] = b[33] = 0;  // StartCount 0
  host::tStream s2(b);
  tTimer_i8254_Channel c;
  ASSERT_TRUE(c.LoadState(s2));
  c.Update(0, INT64_MAX / 2);
  EXPECT_GE(c.EdgeCount, 0);
  c.CPUClock = 1;
  // Dividing so long a time by such a period goes far beyond an integer's range, so the edge count
  // has to stop at MaxEdgeCount.
  c.Period = 1e-300;
  c.StartCount = 100;
  c.Update(0, INT64_MAX);
  EXPECT_LE(c.EdgeCount, tTimer_i8254_Channel::MaxEdgeCount);
}

}  // namespace

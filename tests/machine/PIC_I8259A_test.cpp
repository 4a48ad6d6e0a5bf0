/*
 * Drives one interrupt controller through its command and data ports and checks which request it
 * delivers, and as what vector or call address. The order of writes matters: ICW1 opens an
 * initialisation in which data writes are taken as the following ICWs, and after the last one they
 * set the mask. Requests are counted per line and an acknowledge uses up one. The line then stays
 * in service, holding back lower priorities, until an end of interrupt, unless that is automatic.
 * The last tests cover the saved state.
 */
#include "machine/PIC_I8259A.h"

#include <gtest/gtest.h>

namespace {

class PIC : public ::testing::Test {
protected:
  tPIC_i8259A P;
  int32_t Address = -1;
  uint8_t Vector = 0;

  // Adds one to the line's count, so two calls leave two requests to deliver.
  void Raise(int Line) { P.SetRequest(Line, P.GetRequest(Line) + 1); }
  // The acknowledged line (from the vector), or -1.
  int Ack() { return P.Acknowledge(Address, Vector) ? Vector : -1; }
  // ICW1 0x16 means a single controller without ICW4, so these two writes complete the sequence.
  // In 8080 mode the vector is the bare line number, which lets tests compare Ack with a line.
  void Init8080(uint8_t ICW1 = 0x16, uint8_t ICW2 = 0xF0) {
    P.WriteCommand(ICW1);
    P.WriteData(ICW2);
  }
};

TEST_F(PIC, PcBiosSequenceGives8086Vectors) {
  P.WriteCommand(0x11);
  P.WriteData(0x08);
  EXPECT_NE(P.InitSequence, 0);
  P.WriteData(0x04);
  P.WriteData(0x01);
  EXPECT_EQ(P.InitSequence, 0);
  EXPECT_EQ(P.ICW3, 0x04);
  Raise(0);
  ASSERT_TRUE(P.Acknowledge(Address, Vector));
  EXPECT_EQ(Vector, 0x08);
  // In 8086 mode the address is that of the vector's table entry: 8 * 4 = 0x20.
  EXPECT_EQ(Address, 0x20);
}

TEST_F(PIC, SingleModeWithIC4SkipsICW3) {
  P.WriteCommand(0x13);
  P.WriteData(0x70);
  P.WriteData(0x03);  // ICW4: 8086 mode, automatic EOI
  EXPECT_EQ(P.InitSequence, 0);
  EXPECT_EQ(P.ICW2, 0x70);
  EXPECT_EQ(P.ICW3, 0);
  EXPECT_EQ(P.ICW4, 0x03);
  EXPECT_TRUE(P.ModeBits & tPIC_i8259A::MODE_AUTO_EOI);
  P.WriteData(0x5A);  // now OCW1
  EXPECT_EQ(P.IMR, 0x5A);
  EXPECT_EQ(P.ReadData(), 0x5A);
}

TEST_F(PIC, CallAddressesIn8080Mode) {
  // ICW2 is the high byte; the low byte is line times interval plus the top bits of ICW1. In the
  // last case 7 * 4 = 0x1C and the 0xE0 of 0xF6 make 0xFC.
  struct { uint8_t ICW1, ICW2; int Line; int32_t Want; } cases[] = {
      {0x16, 0xF0, 3, 0xF00C},  // interval 4
      {0x12, 0xF0, 3, 0xF018},  // interval 8
      {0xF6, 0x12, 7, 0x12FC},  // address bits 7-5 from ICW1
  };
  for (auto& c : cases) {
    tPIC_i8259A p;
    p.WriteCommand(c.ICW1);
    p.WriteData(c.ICW2);
    p.SetRequest(c.Line, 1);
    ASSERT_TRUE(p.Acknowledge(Address, Vector));
    EXPECT_EQ(Address, c.Want);
    EXPECT_EQ(Vector, c.Line);
  }
}

TEST_F(PIC, InServiceLineBlocksLowerPriorities) {
  Init8080();
  Raise(2);
  EXPECT_EQ(Ack(), 2);
  Raise(5);
  EXPECT_EQ(Ack(), -1);
  Raise(1);
  EXPECT_EQ(Ack(), 1);  // higher priority than the line in service
  P.WriteCommand(0x20);  // EOI of line 1
  EXPECT_EQ(P.ISR, 0x04);
  EXPECT_EQ(Ack(), -1);
  P.WriteCommand(0x20);  // EOI of line 2
  EXPECT_EQ(Ack(), 5);
}

TEST_F(PIC, CountsDeliverEveryRequest) {
  Init8080();
  Raise(4);
  Raise(4);
  EXPECT_EQ(P.GetRequest(4), 2);
  EXPECT_EQ(Ack(), 4);
  P.WriteCommand(0x20);
  EXPECT_EQ(Ack(), 4);
  P.WriteCommand(0x20);
  EXPECT_EQ(Ack(), -1);
  EXPECT_EQ(P.IRR, 0);
}

TEST_F(PIC, MaskedLineKeepsItsCount) {
  Init8080();
  P.WriteData(0x08);  // mask line 3
  Raise(3);
  EXPECT_EQ(Ack(), -1);
  EXPECT_EQ(P.GetRequest(3), 1);
  P.WriteData(0x00);
  EXPECT_EQ(Ack(), 3);
}

TEST_F(PIC, NothingWhileInitialising) {
  // Raised before the initialisation and delivered after it, so ICW1 must not drop waiting
  // requests.
  Raise(0);
  P.WriteCommand(0x17);  // ICW2 and ICW4 follow
  EXPECT_EQ(Ack(), -1);
  P.WriteData(0x08);
  EXPECT_EQ(Ack(), -1);
  P.WriteData(0x01);
  EXPECT_EQ(Ack(), 0x08);  // 8086 mode: vector ICW2 + 0
}

TEST_F(PIC, PollCommand) {
  Init8080();
  P.WriteCommand(0x0C);  // poll
  EXPECT_EQ(P.ReadCommand(), 0x00);
  Raise(6);
  // 0x80 says that a request waits, 6 is its line. Polling does not use the request up, as the
  // later acknowledge shows.
  EXPECT_EQ(P.ReadCommand(), 0x86);
  EXPECT_EQ(Ack(), -1);  // the poll bit blocks acknowledges
  P.WriteCommand(0x20);  // a non-specific EOI clears it
  EXPECT_EQ(Ack(), 6);
  P.WriteCommand(0x0C);
  Init8080();  // so does ICW1
  EXPECT_FALSE(P.ModeBits & tPIC_i8259A::MODE_POLL);
}

TEST_F(PIC, ReadRegisterSelect) {
  Init8080();
  P.WriteData(0x01);
  Raise(0);
  Raise(2);
  P.WriteCommand(0x0A);
  EXPECT_EQ(P.ReadCommand(), 0x05);  // IRR
  EXPECT_EQ(Ack(), 2);
  P.WriteCommand(0x0B);
  EXPECT_EQ(P.ReadCommand(), 0x04);  // ISR
}

TEST_F(PIC, PriorityRotation) {
  Init8080();
  P.WriteCommand(0xC4);  // line 4 lowest: 5 is highest
  EXPECT_EQ(P.PriorityBase, 5);
  Raise(4);
  Raise(6);
  EXPECT_EQ(Ack(), 6);
  P.WriteCommand(0xA0);  // rotate on non-specific EOI: 6 leaves, 7 becomes highest
  EXPECT_EQ(P.PriorityBase, 7);
  EXPECT_EQ(P.ISR, 0);
  EXPECT_EQ(Ack(), 4);
  P.WriteCommand(0xE4);  // rotate on specific EOI of 4
  EXPECT_EQ(P.PriorityBase, 5);
  P.WriteCommand(0xA0);  // nothing in service: the base moves on
  EXPECT_EQ(P.PriorityBase, 6);
  P.WriteCommand(0xC7);
  EXPECT_EQ(P.PriorityBase, 0);
  // Rotate bit with a specific EOI.
  P.WriteCommand(0x80);
  Raise(1);
  EXPECT_EQ(Ack(), 1);
  P.WriteCommand(0x61);
  EXPECT_EQ(P.PriorityBase, 2);
  P.WriteCommand(0x00);
  EXPECT_FALSE(P.ModeBits & tPIC_i8259A::MODE_ROTATE);
}

TEST_F(PIC, AutomaticEoiWithRotation) {
  P.WriteCommand(0x13);
  P.WriteData(0x08);
  P.WriteData(0x03);
  P.WriteCommand(0x80);
  Raise(3);
  EXPECT_EQ(Ack(), 0x0B);
  EXPECT_EQ(P.ISR, 0);
  EXPECT_EQ(P.PriorityBase, 4);
}

TEST_F(PIC, SpecialMaskModeIgnoresInService) {
  Init8080();
  Raise(1);
  EXPECT_EQ(Ack(), 1);
  Raise(5);
  EXPECT_EQ(Ack(), -1);
  P.WriteCommand(0x68);  // set special mask mode
  EXPECT_EQ(Ack(), 5);
  P.WriteCommand(0x48);  // clear it
  EXPECT_FALSE(P.ModeBits & tPIC_i8259A::MODE_SPECIAL_MASK);
}

TEST_F(PIC, LinesOutsideTheControllerAreIgnored) {
  for (int line : {-1, 8, 127, 255, 1 << 30}) {
    P.SetRequest(line, 5);
    EXPECT_EQ(P.GetRequest(line), 0);
  }
  EXPECT_EQ(P.IRR, 0);
  P.SetRequest(2, -4);
  EXPECT_EQ(P.GetRequest(2), 0);
  EXPECT_EQ(P.IRR, 0);
  P.SetRequest(2, INT32_MAX);
  EXPECT_EQ(P.GetRequest(2), tPIC_i8259A::MaxRequestCount);
}

TEST_F(PIC, GetRequestDropsACountWithoutItsIrrBit) {
  // Sets the count without going through SetRequest; the IRR bit decides whether a count is valid.
  P.RequestCount[3] = 7;
  EXPECT_EQ(P.GetRequest(3), 0);
}

TEST_F(PIC, ResetKeepsTheRequestCounts) {
  Init8080();
  Raise(2);
  P.Reset();
  EXPECT_EQ(P.IRR, 0);
  // Looks at the raw count, because GetRequest would report 0 once the IRR bit is gone.
  EXPECT_EQ(P.RequestCount[2], 1);
}

TEST_F(PIC, StateRecord) {
  Init8080();
  P.WriteData(0x81);
  Raise(3);
  Raise(3);
  Raise(6);
  EXPECT_EQ(Ack(), 3);
  host::tStream s;
  ASSERT_TRUE(P.SaveState(s));
  ASSERT_EQ(s.Size(), size_t(tPIC_i8259A::StateRecordSize));
  ASSERT_EQ(tPIC_i8259A::StateRecordSize, 16 + 1 + 15 + 32);
  const uint8_t sig[16] = {0xBD, 0xBB, 0xE5, 0x4C, 0x9C, 0x61, 0x45, 0x61,
                           0xBE, 0x2D, 0x21, 0xD7, 0xF7, 0xFF, 0xBA, 0x2A};
  const std::vector<uint8_t>& b = s.Bytes();
  EXPECT_TRUE(std::equal(sig, sig + 16, b.begin()));
  EXPECT_EQ(b[16], 0);
  const uint8_t fields[15] = {0x48, 0x08, 0x81, 0x00, 0x00, 0xF0, 0x16, 0xF0, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00, 0x00};
  EXPECT_TRUE(std::equal(fields, fields + 15, b.begin() + 17));
  EXPECT_EQ(b[32 + 3 * 4], 1);  // line 3 still has one count
  EXPECT_EQ(b[32 + 6 * 4], 1);

  tPIC_i8259A q;
  s.Seek(0);
  ASSERT_TRUE(q.LoadState(s));
  EXPECT_EQ(q.ISR, 0x08);
  EXPECT_EQ(q.GetRequest(3), 1);
  EXPECT_EQ(q.ICW2, 0xF0);
}

TEST_F(PIC, StateRecordRejectsBadInput) {
  host::tStream good;
  ASSERT_TRUE(P.SaveState(good));
  struct { const char* Name; size_t At; uint8_t Value; bool Truncate; } cases[] = {
      {"signature", 0, 0x00, false},
      {"version", 16, 0x01, false},
      {"priority base", 17 + 4, 0x08, false},
      {"negative count", 32 + 3, 0x80, false},
      {"short", 40, 0, true},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> bytes = good.Bytes();
    if (c.Truncate) bytes.resize(c.At);
    else bytes[c.At] = c.Value;
    host::tStream s(bytes);
    tPIC_i8259A q;
    // Leaves q in the middle of an initialisation, so the zeros below prove that a failed load
    // resets it.
    q.WriteCommand(0x16);
    EXPECT_FALSE(q.LoadState(s)) << c.Name;
    EXPECT_EQ(q.InitSequence, 0) << c.Name;  // reset again
    EXPECT_EQ(q.ICW1, 0) << c.Name;
  }
}

}  // namespace

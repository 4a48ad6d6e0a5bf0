// The built-in mouse driver on the PC model, called with a register record of our own: the
// host's moves and buttons held to the limits, the line 7 request and the routine behind
// vector 0Fh that calls the guest's handler (its bytes, its scaled position, every byte
// reported to the translating core), events gathered while a request waits, and the INT 33h
// functions.
#include <gtest/gtest.h>

#include <vector>

#include "PCBiosCall.h"
#include "PCMachine.h"
#include "machine/PCBios.h"
#include "machine/PIC_I8259A.h"
#include "video/VGAScript.h"
#include "video/VID.h"

namespace {

using Bytes = std::vector<uint8_t>;

class PCMouse : public pctest::tPCTest {
protected:
  void TearDown() override {
    if (cpu) pctest::RemoveSafeEntries(*cpu);
    tPCTest::TearDown();
  }
  // A PC/AT (or Type) with the mouse on, its core reporting every byte the host rewrites.
  void Start(uint8_t Type = 6, bool Mouse = true) {
    Make(Type);
    PowerUp(0, 1, Mouse);
    // Text mode 3, 640 x 400, as the BIOS leaves the screen.
    vgascript::RunScript(*m->VideoAdapter, vgascript::SetMode(0x03));
    // Guest memory through the bus, and every byte the host rewrites reported.
    pctest::InstallSafeEntries(*cpu);
  }
  // INT 33h with AX, BX, CX, DX (and ES); the registers as the service left them.
  void Int33(uint16_t AX, uint16_t BX = 0, uint16_t CX = 0, uint16_t DX = 0, uint16_t ES = 0) {
    cpu->Regs.Set16(X86_EAX, AX);
    cpu->Regs.Set16(X86_EBX, BX);
    cpu->Regs.Set16(X86_ECX, CX);
    cpu->Regs.Set16(X86_EDX, DX);
    cpu->Regs.LoadRealSegment(SEG_ES, ES);
    m->ServeMouse(*cpu);
  }
  uint16_t R(int Reg) const { return cpu->Regs.Get16(Reg); }
  void GraphicsMode320() {
    vgascript::RunScript(*m->VideoAdapter, vgascript::SetMode(0x13));
    ASSERT_TRUE(m->VideoAdapter->ModeInfo.IsGraphics);
    ASSERT_EQ(m->VideoAdapter->ModeInfo.Width, 320);
  }
  // The guest takes the pending request, runs the routine and ends the interrupt.
  void Deliver() {
    int32_t address;
    uint8_t vector;
    ASSERT_TRUE(m->PIC->Acknowledge(address, vector));
    EXPECT_EQ(vector, 0x0F);
    m->PIC->WriteCommand(0x20);
  }
  Bytes Routine(size_t N) const { return Bytes(m->RAM + pcbios::MouseArea, m->RAM + pcbios::MouseArea + N); }
  // The immediates of the routine's MOV AX, BX, CX, DX (16-bit pushes).
  uint16_t Immediate(int Index) const {
    const uint32_t at = pcbios::MouseArea + 1 + 7 + 2 + 3 * uint32_t(Index) + 1;
    return Word(at);
  }
  static Bytes Jump() { return {0xEA, 0xF0, 0x15, 0x20, 0xF0}; }
};

TEST_F(PCMouse, WithoutTheOptionNothingMovesAndINT33hIsNotAnswered) {
  Start(6, false);
  m->MouseMove(100, 50);
  m->MouseButton(0, 100, 50, true);
  EXPECT_EQ(m->MousePos.X, 0);
  EXPECT_EQ(m->MousePressCount[0], 0);
  EXPECT_EQ(m->MouseEvents, 0);
  EXPECT_EQ(m->PIC->GetRequest(7), 0);
  EXPECT_EQ(m->VideoAdapter->MouseCursorPos.X, 0);
  Int33(0x0000, 0x1234);
  EXPECT_EQ(R(X86_EAX), 0x0000);
  EXPECT_EQ(R(X86_EBX), 0x1234);
}

TEST_F(PCMouse, ResetAnswersFFFFhAndTwoButtons) {
  Start();
  for (uint16_t ax : {0x0000, 0x0021}) {
    m->MouseEventMask = 0x1F;
    m->GuestMouseActive = true;
    m->MouseAutoLimits = false;
    m->VideoAdapter->SetMouseCursorVisible(true);
    Int33(ax, 0x1234);
    EXPECT_EQ(R(X86_EAX), 0xFFFF);
    EXPECT_EQ(R(X86_EBX), 2);
    EXPECT_EQ(m->MouseEventMask, 0);
    EXPECT_FALSE(m->GuestMouseActive);
    EXPECT_TRUE(m->MouseAutoLimits);
    // Only the hard reset puts the adapter's pointer back.
    EXPECT_EQ(m->VideoAdapter->MouseCursorVisible, ax == 0x0021);
  }
}

TEST_F(PCMouse, HandlerForLeftPressesIsCalledOncePerPressWithTheScaledPosition) {
  Start();
  Int33(0x000C, 0, 0x0002, 0x0123, 0x2000);  // left presses only, handler 2000:0123
  EXPECT_TRUE(m->GuestMouseActive);
  m->MouseMove(30, 40);
  EXPECT_EQ(m->PIC->GetRequest(7), 1);
  EXPECT_EQ(cpu->IntrPending, 0xFF);
  EXPECT_EQ(Routine(5), Jump()) << "a move alone calls no handler";
  Deliver();

  pctest::SafeEntries.Invalidated.clear();
  m->MouseButton(0, 30, 40, true);
  EXPECT_EQ(m->PIC->GetRequest(7), 1);
  const Bytes routine = {0xFA, 0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57, 0x06, 0x1E,
                         0xB8, 0x02, 0x00, 0xBB, 0x01, 0x00, 0xB9, 30, 0x00, 0xBA, 40, 0x00,
                         0xBE, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x9A, 0x23, 0x01, 0x00, 0x20,
                         0x1F, 0x07, 0x5F, 0x5E, 0x5D, 0x5B, 0x5A, 0x59, 0x58, 0xEA, 0xF0, 0x15, 0x20, 0xF0};
  EXPECT_EQ(Routine(routine.size()), routine);
  EXPECT_EQ(m->MouseEvents, 0);
  std::vector<uint32_t> expected;
  for (uint32_t i = 0; i < routine.size(); i++) expected.push_back(pcbios::MouseArea + i);
  EXPECT_EQ(pctest::SafeEntries.Invalidated, expected) << "every byte written is reported to the core";
  Deliver();

  // The release is no event the handler asked for: the routine only ends the interrupt, and
  // the bytes behind the jump stay whole for a handler still returning into them.
  m->MouseButton(0, 30, 40, false);
  EXPECT_EQ(Routine(5), Jump());
  EXPECT_EQ(m->RAM[pcbios::MouseArea + 33], 0x1F);
}

TEST_F(PCMouse, TheRoutinePushesAndPopsThirtyTwoBitsOnThe386AndLater) {
  Start(10);  // the P5
  Int33(0x000C, 0, 0x0008, 0x0010, 0x3000);
  m->MouseButton(1, 5, 6, true);
  const Bytes routine = {0xFA, 0x66, 0x50, 0x66, 0x51, 0x66, 0x52, 0x66, 0x53, 0x66, 0x55, 0x66, 0x56, 0x66, 0x57,
                         0x06, 0x1E, 0xB8, 0x08, 0x00, 0xBB, 0x02, 0x00, 0xB9, 0x00, 0x00, 0xBA, 0x00, 0x00,
                         0xBE, 0x00, 0x00, 0xBF, 0x00, 0x00, 0x9A, 0x10, 0x00, 0x00, 0x30, 0x1F, 0x07,
                         0x66, 0x5F, 0x66, 0x5E, 0x66, 0x5D, 0x66, 0x5B, 0x66, 0x5A, 0x66, 0x59, 0x66, 0x58,
                         0xEA, 0xF0, 0x15, 0x20, 0xF0};
  EXPECT_EQ(Routine(routine.size()), routine) << "the pointer has not moved: (0, 0)";
}

TEST_F(PCMouse, EventsGatherWhileTheRequestWaitsAndArriveOnAPollSlice) {
  Start();
  Int33(0x000C, 0, 0x0003, 0x0000, 0x2000);  // moves and left presses
  m->MouseMove(10, 10);
  EXPECT_EQ(Immediate(0), 0x0001);
  EXPECT_EQ(Immediate(2), 10);
  pctest::SafeEntries.Invalidated.clear();
  m->MouseMove(11, 10);
  m->MouseMove(12, 12);
  m->MouseButton(0, 12, 12, true);
  EXPECT_TRUE(pctest::SafeEntries.Invalidated.empty()) << "nothing is rebuilt while the request waits";
  EXPECT_EQ(m->PIC->GetRequest(7), 1);
  EXPECT_EQ(m->MouseEvents, 0x0003);
  EXPECT_EQ(Immediate(2), 10) << "the waiting routine is the first move's";

  // A poll slice while the request still waits changes nothing either.
  m->PollDevices(1, 0);
  EXPECT_EQ(m->PIC->GetRequest(7), 1);
  Deliver();
  m->PollDevices(1, 0);
  EXPECT_EQ(m->PIC->GetRequest(7), 1) << "the gathered events make one more request";
  EXPECT_EQ(Immediate(0), 0x0003) << "the move and the press in one call";
  EXPECT_EQ(Immediate(1), 0x0001);
  EXPECT_EQ(Immediate(2), 12);
  EXPECT_EQ(Immediate(3), 12);
  Deliver();
  m->PollDevices(1, 0);
  EXPECT_EQ(m->PIC->GetRequest(7), 0) << "no events, no request";
}

TEST_F(PCMouse, PressAndReleaseRecordsCountUntilRead) {
  Start();
  for (int i = 0; i < 3; i++) {
    m->MouseButton(0, 10 + i, 20, true);
    m->MouseButton(0, 10 + i, 21, false);
  }
  m->MouseButton(1, 7, 8, true);
  m->MouseButton(2, 9, 9, true);  // the middle button: counted, no event bits
  EXPECT_EQ(m->MouseButtons, 0x02);
  struct tCase {
    uint16_t AX, BX, Count, X, Y;
  };
  for (tCase c : {tCase{5, 0, 3, 12, 20}, {5, 0, 0, 12, 20}, {6, 0, 3, 12, 21}, {6, 0, 0, 12, 21},
                  {5, 1, 1, 7, 8}, {6, 1, 0, 0, 0}, {5, 2, 1, 9, 9}, {5, 3, 0, 0, 0}, {6, 0xFFFF, 0, 0, 0}}) {
    SCOPED_TRACE(testing::Message() << "AX " << c.AX << " BX " << c.BX);
    Int33(c.AX, c.BX, 0x5555, 0x5555);
    EXPECT_EQ(R(X86_EAX), 0x0002) << "the buttons held";
    EXPECT_EQ(R(X86_EBX), c.Count);
    EXPECT_EQ(R(X86_ECX), c.X);
    EXPECT_EQ(R(X86_EDX), c.Y);
  }
  EXPECT_TRUE(m->GuestMouseActive);
}

TEST_F(PCMouse, InAGraphicsModePositionsAreScaled) {
  Start();
  GraphicsMode320();
  Int33(0x0000);
  EXPECT_EQ(m->MouseScale.X, 2);
  EXPECT_EQ(m->MouseMickeys.X, 8);
  m->MouseMove(100, 50);
  EXPECT_EQ(m->VideoAdapter->MouseCursorPos.X, 100);
  Int33(0x0003);
  EXPECT_EQ(R(X86_ECX), 200);
  EXPECT_EQ(R(X86_EDX), 50);
  Deliver();
  Int33(0x000C, 0, 0x0001, 0, 0x2000);
  m->MouseMove(101, 60);
  EXPECT_EQ(Immediate(2), 404) << "the handler's x is four times the adapter's";
  EXPECT_EQ(Immediate(3), 60);
  // The limits follow the mode: 319 x 4 and 199.
  m->MouseMove(5000, 5000);
  EXPECT_EQ(m->MousePos.X, 319 + 1);
  EXPECT_EQ(m->MousePos.Y, 199 + 1);
  // In a text mode the scale is 1.
  vgascript::RunScript(*m->VideoAdapter, vgascript::SetMode(0x03));
  Int33(0x0003);
  EXPECT_EQ(m->MouseScale.X, 1);
  EXPECT_EQ(m->MouseMickeys.X, 16);
}

TEST_F(PCMouse, LimitsHoldThePointerInDriverCoordinates) {
  Start();
  Int33(0x0007, 0, 100, 200);
  Int33(0x0008, 0, 10, 20);
  EXPECT_FALSE(m->MouseAutoLimits);
  struct tCase {
    int32_t X, Y, WantX, WantY;
  };
  for (tCase c : {tCase{0, 0, 100, 10}, {150, 15, 150, 15}, {201, 21, 201, 21}, {500, 99, 201, 21},
                  {-50, -50, 100, 10}}) {
    m->MouseMove(c.X, c.Y);
    EXPECT_EQ(m->MousePos.X, c.WantX) << c.X;
    EXPECT_EQ(m->MousePos.Y, c.WantY) << c.Y;
    EXPECT_EQ(m->VideoAdapter->MouseCursorPos.X, c.WantX);
  }
  // With the scale 8 of a mickey ratio 2 the same limits leave 12 to 26 pixels.
  Int33(0x000F, 0, 2, 8);
  EXPECT_EQ(m->MouseScale.X, 8);
  EXPECT_EQ(m->MouseScale.Y, 2);
  EXPECT_FALSE(m->MouseAutoScale);
  m->MouseMove(0, 0);
  EXPECT_EQ(m->MousePos.X, 12);
  EXPECT_EQ(m->MousePos.Y, 5);
  m->MouseButton(0, 90, 90, true);
  EXPECT_EQ(m->MousePressPos[0].X, 26);
  EXPECT_EQ(m->MousePressPos[0].Y, 11);
}

TEST_F(PCMouse, MotionCountersInMickeys) {
  Start();
  m->MouseMove(10, 10);
  Int33(0x000B);
  EXPECT_EQ(R(X86_ECX), 80);  // 10 pixels at 16 mickeys per 2 pixels
  EXPECT_EQ(R(X86_EDX), 80);
  m->MouseMove(7, 13);
  Int33(0x000B);
  EXPECT_EQ(int16_t(R(X86_ECX)), -24);
  EXPECT_EQ(R(X86_EDX), 24);
  Int33(0x000F, 0, 3, 5);
  m->MouseMove(8, 12);
  Int33(0x000B);
  EXPECT_EQ(R(X86_ECX), 1) << "1 x 3 / 2, towards zero";
  EXPECT_EQ(int16_t(R(X86_EDX)), -2) << "-1 x 5 / 2, towards zero";
  Int33(0x000B);
  EXPECT_EQ(R(X86_ECX), 0);
}

TEST_F(PCMouse, PointerShapesVisibilityAndTheHandlerMask) {
  Start();
  // A graphics pointer: hot spot (-1, 2), 16 screen mask words then 16 cursor mask words.
  for (uint32_t i = 0; i < 32; i++) {
    m->RAM[0x30100 + 2 * i] = uint8_t(i);
    m->RAM[0x30101 + 2 * i] = 0xA0;
  }
  Int33(0x0009, 0xFFFF, 2, 0x0100, 0x3000);
  EXPECT_EQ(m->VideoAdapter->MouseHotSpot.X, -1);
  EXPECT_EQ(m->VideoAdapter->MouseHotSpot.Y, 2);
  EXPECT_EQ(m->VideoAdapter->GetCursorScreenMask(0), 0xA000);
  EXPECT_EQ(m->VideoAdapter->GetCursorScreenMask(15), 0xA00F);
  EXPECT_EQ(m->VideoAdapter->GetCursorMask(0), 0xA010);
  EXPECT_EQ(m->VideoAdapter->GetCursorMask(15), 0xA01F);
  Int33(0x000A, 0, 0x00FF, 0x0F00);
  EXPECT_EQ(m->VideoAdapter->GetCursorScreenMask(16), 0x00FF);
  EXPECT_EQ(m->VideoAdapter->GetCursorMask(16), 0x0F00);
  Int33(0x000A, 1, 0x1234, 0x5678);
  EXPECT_EQ(m->VideoAdapter->GetCursorScreenMask(16), 0xFFFF);
  EXPECT_EQ(m->VideoAdapter->GetCursorMask(16), 0x7700);

  Int33(0x0001);
  EXPECT_TRUE(m->VideoAdapter->MouseCursorVisible);
  EXPECT_TRUE(m->GuestMouseActive);
  Int33(0x0002);
  EXPECT_FALSE(m->VideoAdapter->MouseCursorVisible);
  EXPECT_FALSE(m->GuestMouseActive);
  for (uint16_t ax : {0x000C, 0x0014, 0x0018}) {
    Int33(ax, 0, 0x001F, 0x4321, 0x1234);
    EXPECT_EQ(m->MouseEventMask, 0x001F);
    EXPECT_EQ(m->MouseHandlerSeg, 0x1234);
    EXPECT_EQ(m->MouseHandlerOfs, 0x4321);
    EXPECT_TRUE(m->GuestMouseActive);
    Int33(ax, 0, 0, 0, 0);
    EXPECT_FALSE(m->GuestMouseActive);
  }
  // Functions not served leave the registers alone.
  for (uint16_t ax : {0x0004, 0x0010, 0x0033, 0xFFFF}) {
    Int33(ax, 1, 2, 3);
    EXPECT_EQ(R(X86_EAX), ax);
    EXPECT_EQ(R(X86_EBX), 1);
  }
}

}  // namespace

// The built-in mouse driver: the host's moves and buttons as the PC model receives them, the
// interrupt on line 7 that tells the guest, the small guest routine behind vector 0Fh that
// calls the handler the guest installed, and the INT 33h functions.
//
// Coordinates come in three kinds: the host's points are emulated-screen pixels, which are the
// adapter's picture pixels (its pointer position); the guest sees driver coordinates, the
// adapter pixels times MouseScale; the limits are driver coordinates.
#include <algorithm>

#include "machine/Memory_PCXT.h"
#include "machine/PCBios.h"
#include "machine/PCBios_Guest.h"
#include "machine/PIC_I8259A.h"
#include "video/VID.h"

using namespace pcbios;

namespace {

constexpr int MouseLine = 7;

// A driver coordinate as a 16-bit register value: nothing below 0, nothing above FFFFh.
uint16_t DriverCoordinate(int32_t Pixel, int32_t Scale) {
  const int64_t v = int64_t(Pixel) * Scale;
  return v < 0 ? 0 : v > 0xFFFF ? 0xFFFF : uint16_t(v);
}

// The pixel range the limits leave to the pointer on one axis.
int32_t ClampToLimits(int32_t Pixel, int32_t Low, int32_t High, int32_t Scale) {
  const int64_t lo = Low / Scale, hi = int64_t(High / Scale) + 1;
  if (Pixel < lo) return int32_t(lo);
  if (Pixel > hi) return int32_t(hi);
  return Pixel;
}

}  // namespace

bool tMemory_PCXT::MouseInGraphicsMode() const { return VideoAdapter && VideoAdapter->ModeInfo.IsGraphics; }

void tMemory_PCXT::AutoMouseScale(int32_t GraphicsScaleX) {
  if (MouseInGraphicsMode()) {
    MouseMickeys = {8, 16};
    MouseScale = {GraphicsScaleX, 1};
  } else {
    MouseMickeys = {16, 16};
    MouseScale = {1, 1};
  }
}

void tMemory_PCXT::ResetMouseDriver() {
  GuestMouseActive = false;
  MouseEventMask = 0;
  MouseAutoScale = true;
  AutoMouseScale(2);
  MouseLimits = {0, 0, 0xFFFF, 0xFFFF};
  MouseAutoLimits = true;
}

// Host input ---------------------------------------------------------------------------------

tPoint tMemory_PCXT::ClampMousePoint(int32_t X, int32_t Y) {
  if (MouseAutoLimits) {
    const tVIDModeInfo* mode = VideoAdapter ? &VideoAdapter->ModeInfo : nullptr;
    const int32_t w = mode ? mode->Width : 0, h = mode ? mode->Height : 0;
    MouseLimits = {0, 0, (w - 1) * MouseScale.X, (h - 1) * MouseScale.Y};
  }
  return {ClampToLimits(X, MouseLimits.Left, MouseLimits.Right, MouseScale.X),
          ClampToLimits(Y, MouseLimits.Top, MouseLimits.Bottom, MouseScale.Y)};
}

void tMemory_PCXT::MouseMove(int32_t X, int32_t Y) {
  if (!MouseSupport) return;
  const tPoint p = ClampMousePoint(X, Y);
  if (VideoAdapter) VideoAdapter->SetMouseCursorPos({p.X, p.Y});
  MousePos = p;
  MouseEvents |= 0x01;
  RequestMouseInterrupt();
}

void tMemory_PCXT::MouseButton(uint8_t Button, int32_t X, int32_t Y, bool Down) {
  // Records exist for three buttons; any other has no effect.
  if (!MouseSupport || Button > 2) return;
  const tPoint p = ClampMousePoint(X, Y);
  if (Down) {
    MousePressPos[Button] = p;
    MousePressCount[Button]++;
  } else {
    MouseReleasePos[Button] = p;
    MouseReleaseCount[Button]++;
  }
  MousePos = p;
  // The middle button is counted but raises no event.
  if (Button < 2) {
    const uint8_t held = uint8_t(1 << Button);
    MouseEvents |= uint16_t((Down ? 0x02 : 0x04) << (2 * Button));
    MouseButtons = Down ? uint8_t(MouseButtons | held) : uint8_t(MouseButtons & ~held);
  }
  RequestMouseInterrupt();
}

void tMemory_PCXT::RequestMouseInterrupt() {
  // While a request waits the events gather; the poll slices deliver what gathered after it.
  if (!PIC || PIC->GetRequest(MouseLine) != 0) return;
  BuildMouseHandler();
  PIC->SetRequest(MouseLine, 1);
  if (tCPURecord* cpu = AttachedCPU()) cpu->IntrPending = 0xFF;
}

void tMemory_PCXT::PollMouse() {
  if (MouseSupport && MouseEvents != 0) RequestMouseInterrupt();
}

// The routine behind vector 0Fh ---------------------------------------------------------------

void tMemory_PCXT::BuildMouseHandler() {
  if (MouseAutoScale) AutoMouseScale(4);
  tX86CPURecord* cpu = AttachedX86();
  const bool p32 = Uses32BitPushes(CPUKind());
  uint32_t at = MouseArea;
  auto byte = [&](uint8_t B) {
    RAM[at] = B;
    // The routine is code the translating core may hold translated from an earlier event.
    if (cpu && cpu->InvalidateCodeAt) cpu->InvalidateCodeAt(cpu, nullptr, at);
    at++;
  };
  auto word = [&](uint16_t W) {
    byte(uint8_t(W));
    byte(uint8_t(W >> 8));
  };
  auto stack = [&](std::initializer_list<uint8_t> Ops) {
    for (uint8_t op : Ops) {
      if (p32) byte(0x66);
      byte(op);
    }
  };
  if (MouseEventMask & MouseEvents) {
    GuestMouseActive = true;
    const tPlxPoint pos = VideoAdapter ? VideoAdapter->MouseCursorPos : tPlxPoint{};
    byte(0xFA);  // CLI
    stack({0x50, 0x51, 0x52, 0x53, 0x55, 0x56, 0x57});
    byte(0x06);  // PUSH ES
    byte(0x1E);  // PUSH DS
    byte(0xB8);  // MOV AX, events
    word(MouseEvents);
    byte(0xBB);  // MOV BX, buttons
    word(MouseButtons);
    byte(0xB9);  // MOV CX, x
    word(DriverCoordinate(pos.X, MouseScale.X));
    byte(0xBA);  // MOV DX, y
    word(DriverCoordinate(pos.Y, MouseScale.Y));
    byte(0xBE);  // MOV SI, 0
    word(0);
    byte(0xBF);  // MOV DI, 0
    word(0);
    byte(0x9A);  // CALL FAR handler
    word(MouseHandlerOfs);
    word(MouseHandlerSeg);
    byte(0x1F);  // POP DS
    byte(0x07);  // POP ES
    stack({0x5F, 0x5E, 0x5D, 0x5B, 0x5A, 0x59, 0x58});
  }
  // On to the end of the interrupt. A routine without the call leaves the bytes behind the
  // jump as they were, so a handler still running from an older routine returns into code
  // that is whole.
  byte(0xEA);
  word(uint16_t(MouseEOITail - StubBase));
  word(StubSegment);
  MouseEvents = 0;
}

// INT 33h -------------------------------------------------------------------------------------

void tMemory_PCXT::ServeMouse(tX86CPURecord& CPU) {
  if (!MouseSupport) return;
  tGuest g(*this, CPU);
  tVID_PC_STD* video = VideoAdapter;
  switch (g.AX()) {
    case 0x0000:
    case 0x0021:
      if (g.AX() == 0x0000 && video) video->ResetMouseCursor();
      ResetMouseDriver();
      g.SetAX(0xFFFF);
      g.SetBX(2);  // buttons
      return;
    case 0x0001:
    case 0x0002:
      if (video) video->SetMouseCursorVisible(g.AX() == 0x0001);
      GuestMouseActive = g.AX() == 0x0001;
      return;
    case 0x0003: {
      if (MouseAutoScale) AutoMouseScale(2);
      const tPlxPoint pos = video ? video->MouseCursorPos : tPlxPoint{};
      g.SetBX(MouseButtons);
      g.SetCX(uint16_t(int64_t(pos.X) * MouseScale.X));
      g.SetDX(uint16_t(int64_t(pos.Y) * MouseScale.Y));
      GuestMouseActive = true;
      return;
    }
    case 0x0005:
    case 0x0006: {
      const bool press = g.AX() == 0x0005;
      GuestMouseActive = true;
      const uint16_t button = g.BX();
      g.SetAX(MouseButtons);
      if (button > 2) {
        g.SetBX(0);
        g.SetCX(0);
        g.SetDX(0);
        return;
      }
      const tPoint& pos = press ? MousePressPos[button] : MouseReleasePos[button];
      uint16_t& count = press ? MousePressCount[button] : MouseReleaseCount[button];
      g.SetCX(uint16_t(pos.X));
      g.SetDX(uint16_t(pos.Y));
      g.SetBX(count);
      count = 0;
      return;
    }
    case 0x0007:
      MouseLimits.Left = g.CX();
      MouseLimits.Right = g.DX();
      MouseAutoLimits = false;
      return;
    case 0x0008:
      MouseLimits.Top = g.CX();
      MouseLimits.Bottom = g.DX();
      MouseAutoLimits = false;
      return;
    case 0x0009:
      if (!video) return;
      video->SetMouseHotSpot({int16_t(g.BX()), int16_t(g.CX())});
      for (uint8_t i = 0; i < 16; i++) video->SetCursorScreenMask(i, g.ReadWordES(uint16_t(g.DX() + 2 * i)));
      for (uint8_t i = 0; i < 16; i++) video->SetCursorMask(i, g.ReadWordES(uint16_t(g.DX() + 32 + 2 * i)));
      return;
    case 0x000A:
      if (!video) return;
      video->SetCursorScreenMask(tVID_PC_STD::MouseTextEntry, g.BX() == 0 ? g.CX() : 0xFFFF);
      video->SetCursorMask(tVID_PC_STD::MouseTextEntry, g.BX() == 0 ? g.DX() : 0x7700);
      return;
    case 0x000B: {
      GuestMouseActive = true;
      // Signed, rounded towards zero.
      const int64_t dx = (int64_t(MousePos.X) - MouseLastReadPos.X) * MouseMickeys.X / 2;
      const int64_t dy = (int64_t(MousePos.Y) - MouseLastReadPos.Y) * MouseMickeys.Y / 2;
      g.SetCX(uint16_t(dx));
      g.SetDX(uint16_t(dy));
      MouseLastReadPos = MousePos;
      return;
    }
    case 0x000C:
    case 0x0014:
    case 0x0018:
      MouseEventMask = g.CX();
      MouseHandlerSeg = g.ES();
      MouseHandlerOfs = g.DX();
      GuestMouseActive = g.CX() != 0;
      return;
    case 0x000F: {
      MouseAutoScale = false;
      MouseMickeys = {g.CX(), g.DX()};
      auto scale = [](uint16_t Ratio) { return Ratio == 2 ? 8 : Ratio == 8 ? 2 : 1; };
      MouseScale = {scale(g.CX()), scale(g.DX())};
      return;
    }
    default: return;  // 0004h (set position) among them
  }
}

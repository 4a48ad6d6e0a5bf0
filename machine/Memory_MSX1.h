#pragma once
// The MSX 1 on the Z80: flat RAM with no ROM and no slots, the TMS9918 on ports 98h and 99h,
// the interval timer on 84h-87h and the keyboard row selected through port AAh.
#include <cstdint>

#include "machine/Memory_Flat64Kb.h"
#include "video/VID_TMS9918.h"

class tMemory_MSX1 : public tMemory_Flat64Kb {
public:
  explicit tMemory_MSX1(tComputer_I8080_Korvet* AOwner);
  ~tMemory_MSX1() override;

  bool FitsMachineType(uint8_t Type) override { return Type == 3; }
  void Reset(bool ASingleGraphicsPage) override;
  // The Korvet record; the video chip, the screen and the port latch are not in it and keep
  // what they hold across a load.
  bool LoadState(host::tStream& Stream) override;
  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  tPlxBitmap* GetScreenBitmap() override;

  tTMS9918 VDP;
  // The last byte written to port AAh sits at index AAh; no other entry is used.
  uint8_t PortLatch[256] = {};
};

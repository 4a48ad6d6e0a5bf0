#pragma once
// The i8259A interrupt controller. Lines carry request counts rather than levels, so that
// several edges of one line waiting at once are each delivered.
#include <cstdint>

#include "host/Stream.h"

class tPIC_i8259A {
public:
  tPIC_i8259A() { Reset(); }
  virtual ~tPIC_i8259A() = default;

  void Reset();
  void WriteCommand(uint8_t Value);
  void WriteData(uint8_t Value);
  uint8_t ReadCommand();
  uint8_t ReadData() const { return IMR; }
  bool Acknowledge(int32_t& Address, uint8_t& Vector);
  int32_t GetRequest(uint8_t Line);
  void SetRequest(uint8_t Line, int32_t Count);
  bool SaveState(host::tStream& Stream);
  bool LoadState(host::tStream& Stream);

  uint8_t IRR = 0, ISR = 0, IMR = 0, ModeBits = 0, PriorityBase = 0, ICW2Copy = 0;
  uint8_t ICW1 = 0, ICW2 = 0, ICW3 = 0, ICW4 = 0, OCW1 = 0, OCW2 = 0, OCW3 = 0;
  uint8_t InitSequence = 0, ReadSelect = 0;
  int32_t RequestCount[8] = {};

  static constexpr int32_t RecordSize = 64;

private:
  int Resolve(bool ForAck) const;
  int HighestInService() const;
  void OCW2Write(uint8_t Value);
};

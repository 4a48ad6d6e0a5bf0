#pragma once
// The i8259A programmable interrupt controller. A line holds a request count instead of a
// level: devices and the run loop add to it, each acknowledge takes one, so several edges of
// one line waiting at once are each delivered.
#include <cstdint>

#include "host/Stream.h"

class tPIC_i8259A {
public:
  enum : uint8_t {
    MODE_ROTATE = 0x01,       // rotate on automatic EOI (OCW2 80h sets, 00h clears)
    MODE_AUTO_EOI = 0x02,     // ICW4 bit 1
    MODE_SPECIAL_MASK = 0x04, // OCW3
    MODE_POLL = 0x08,         // a poll command is pending
  };
  enum : uint8_t { INIT_ICW2 = 0x01, INIT_ICW3 = 0x02, INIT_ICW4 = 0x04 };
  // Counts are capped here so that a run loop adding a slice's edges never overflows them.
  static constexpr int32_t MaxRequestCount = 0x3FFFFFFF;
  // Signature, version, 15 register bytes, 8 counts.
  static constexpr int32_t StateRecordSize = 64;

  tPIC_i8259A() { Reset(); }

  void Reset();
  void WriteCommand(uint8_t Value);  // A0 = 0
  void WriteData(uint8_t Value);     // A0 = 1
  uint8_t ReadCommand();
  uint8_t ReadData() { return IMR; }
  // The bus's acknowledge: True with the vector (8086 mode) or CALL address (8080 mode) of
  // the highest-priority request, which loses one count.
  bool Acknowledge(int32_t& Address, uint8_t& Vector);
  // A line outside 0-7 has no requests and ignores new ones.
  int32_t GetRequest(int Line);
  void SetRequest(int Line, int32_t Count);

  bool SaveState(host::tStream& Stream);
  bool LoadState(host::tStream& Stream);

  uint8_t IRR = 0;
  uint8_t ISR = 0;
  uint8_t IMR = 0;
  uint8_t ModeBits = 0;
  uint8_t PriorityBase = 0;  // 0-7: the line of highest priority
  uint8_t ICW2Copy = 0;
  uint8_t ICW1 = 0, ICW2 = 0, ICW3 = 0, ICW4 = 0;
  uint8_t OCW1 = 0, OCW2 = 0, OCW3 = 0;
  uint8_t InitSequence = 0;  // ICW words still expected; 0 = initialised
  uint8_t ReadSelect = 0;    // 2 reads give IRR, 3 ISR
  int32_t RequestCount[8] = {};

private:
  void WriteICW1(uint8_t Value);
  void WriteOCW2(uint8_t Value);
  void WriteOCW3(uint8_t Value);
  // The highest-priority line in service, or -1.
  int HighestInService() const;
  // The line the controller would deliver now, or -1. ForAck: a pending poll blocks it.
  int Resolve(bool ForAck) const;
  int Position(int Line) const { return (Line - PriorityBase) & 7; }
  void RotateBehind(int Line) { PriorityBase = uint8_t((Line + 1) & 7); }
};

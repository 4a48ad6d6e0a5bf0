/*
 * Register writes set masks, modes and priority, and Acknowledge turns a waiting request into a
 * vector or CALL address. SetRequest and Acknowledge keep a line's count and its IRR bit in step.
 * Resolve picks the line from IRR, IMR, ISR and the rotating PriorityBase; Acknowledge then marks
 * it in service until an EOI through WriteOCW2 clears it, unless automatic EOI is on. Nothing is
 * delivered while ICW words are outstanding, so a guest has to finish the sequence that WriteICW1
 * opens.
 */
#include "machine/PIC_I8259A.h"

namespace {
const uint8_t StateSignature[16] = {0xBD, 0xBB, 0xE5, 0x4C, 0x9C, 0x61, 0x45, 0x61,
                                    0xBE, 0x2D, 0x21, 0xD7, 0xF7, 0xFF, 0xBA, 0x2A};

inline int32_t Bounded(int32_t Count) {
  if (Count < 0) return 0;
  return Count > tPIC_i8259A::MaxRequestCount ? tPIC_i8259A::MaxRequestCount : Count;
}
}  // namespace

void tPIC_i8259A::Reset() {
  IRR = ISR = IMR = 0;
  PriorityBase = 0;
  ICW2Copy = 0;
  ICW1 = ICW2 = ICW3 = ICW4 = 0;
  OCW1 = OCW2 = OCW3 = 0;
  InitSequence = 0;
  ReadSelect = 0;
  ModeBits = 0;
  // The request counts stay: a device's pending edges survive a guest's re-initialisation.
}

void tPIC_i8259A::WriteCommand(uint8_t Value) {
  if (Value & 0x10) WriteICW1(Value);
  else if (Value & 0x08) WriteOCW3(Value);
  else WriteOCW2(Value);
}

// The lowest bit still set in InitSequence decides where the byte goes. After an ICW1 of 11h the
// sequence is 07h, so three writes fill ICW2, ICW3 and ICW4 in turn and the fourth is the mask.
void tPIC_i8259A::WriteData(uint8_t Value) {
  if (InitSequence == 0) {
    IMR = OCW1 = Value;
  } else if (InitSequence & INIT_ICW2) {
    ICW2 = ICW2Copy = Value;
    InitSequence &= uint8_t(~INIT_ICW2);
  } else if (InitSequence & INIT_ICW3) {
    ICW3 = Value;
    InitSequence &= uint8_t(~INIT_ICW3);
  } else {
    ICW4 = Value;
    InitSequence &= uint8_t(~INIT_ICW4);
    ModeBits = uint8_t((ModeBits & ~MODE_AUTO_EOI) | (Value & MODE_AUTO_EOI));
  }
}

void tPIC_i8259A::WriteICW1(uint8_t Value) {
  ICW1 = Value;
  ICW2 = ICW3 = ICW4 = 0;
  ISR = 0;
  ModeBits = 0;
  InitSequence = INIT_ICW2;
  if (!(Value & 0x02)) InitSequence |= INIT_ICW3;  // cascade: ICW3 follows
  if (Value & 0x01) InitSequence |= INIT_ICW4;
}

void tPIC_i8259A::WriteOCW2(uint8_t Value) {
  OCW2 = Value;
  int line = Value & 7;
  switch (Value & 0xE0) {
    case 0x00: ModeBits &= uint8_t(~MODE_ROTATE); break;
    case 0x80: ModeBits |= MODE_ROTATE; break;
    case 0x20: {  // non-specific EOI
      ModeBits &= uint8_t(~MODE_POLL);
      int s = HighestInService();
      if (s >= 0) {
        ISR &= uint8_t(~(1 << s));
        if (ModeBits & MODE_ROTATE) RotateBehind(s);
      }
      break;
    }
    case 0x60:  // specific EOI
      ISR &= uint8_t(~(1 << line));
      if (ModeBits & MODE_ROTATE) RotateBehind(line);
      break;
    case 0xA0: {  // rotate on non-specific EOI
      ModeBits &= uint8_t(~MODE_POLL);
      int s = HighestInService();
      if (s >= 0) {
        ISR &= uint8_t(~(1 << s));
        RotateBehind(s);
      } else {
        RotateBehind(PriorityBase);
      }
      break;
    }
    case 0xC0: RotateBehind(line); break;  // set priority
    case 0xE0:                              // rotate on specific EOI
      ISR &= uint8_t(~(1 << line));
      RotateBehind(line);
      break;
    default: break;  // 40h: no operation
  }
}

void tPIC_i8259A::WriteOCW3(uint8_t Value) {
  OCW3 = Value;
  if ((Value & 7) == 2 || (Value & 7) == 3) ReadSelect = Value & 7;
  else if (Value & 0x04) ModeBits |= MODE_POLL;
  // Bit 6 says whether bit 5 counts: without it the special mask mode stays as it was.
  if (Value & 0x40)
    ModeBits = uint8_t((ModeBits & ~MODE_SPECIAL_MASK) | ((Value & 0x20) ? MODE_SPECIAL_MASK : 0));
}

// The scan starts at PriorityBase and wraps: with base 3 the order is 3, 4, 5, 6, 7, 0, 1, 2.
int tPIC_i8259A::HighestInService() const {
  for (int i = 0; i < 8; i++) {
    int line = (PriorityBase + i) & 7;
    if (ISR & (1 << line)) return line;
  }
  return -1;
}

int tPIC_i8259A::Resolve(bool ForAck) const {
  if (InitSequence != 0) return -1;
  if (ForAck && (ModeBits & MODE_POLL)) return -1;
  // A line already in service is left out, so its further counts wait for the EOI even in special
  // mask mode.
  uint8_t candidates = uint8_t(IRR & ~IMR & ~ISR);
  if (!candidates) return -1;
  int line = -1;
  for (int i = 0; i < 8; i++) {
    int l = (PriorityBase + i) & 7;
    if (candidates & (1 << l)) {
      line = l;
      break;
    }
  }
  if (ModeBits & MODE_SPECIAL_MASK) return line;
  int s = HighestInService();
  if (s >= 0 && Position(line) >= Position(s)) return -1;
  return line;
}

uint8_t tPIC_i8259A::ReadCommand() {
  if (ModeBits & MODE_POLL) {
    int line = Resolve(false);
    return line < 0 ? 0 : uint8_t(0x80 | line);
  }
  switch (ReadSelect) {
    case 2: return IRR;
    case 3: return ISR;
    default: return 0;
  }
}

bool tPIC_i8259A::Acknowledge(int32_t& Address, uint8_t& Vector) {
  if (IRR == 0) return false;
  int line = Resolve(true);
  if (line < 0) return false;
  if (RequestCount[line] > 0) RequestCount[line]--;
  // The IRR bit stays set while counts remain: three waiting edges take three acknowledges.
  if (RequestCount[line] == 0) IRR &= uint8_t(~(1 << line));
  if (ICW4 & 0x01) {  // 8086 mode: a vector
    Vector = uint8_t(ICW2 + line);
    Address = int32_t(Vector) * 4;
  } else {  // 8080 mode: a CALL address
    Vector = uint8_t(line);
    Address = (ICW1 & 0xE0) + ICW2 * 256 + line * ((ICW1 & 0x04) ? 4 : 8);
  }
  if (!(ModeBits & MODE_AUTO_EOI)) ISR |= uint8_t(1 << line);
  else if (ModeBits & MODE_ROTATE) RotateBehind(line);
  return true;
}

int32_t tPIC_i8259A::GetRequest(int Line) {
  if (Line < 0 || Line > 7) return 0;
  // IRR has the last word: a count left behind without its bit is dropped here.
  if (!(IRR & (1 << Line))) RequestCount[Line] = 0;
  return RequestCount[Line];
}

void tPIC_i8259A::SetRequest(int Line, int32_t Count) {
  if (Line < 0 || Line > 7) return;
  RequestCount[Line] = Bounded(Count);
  if (RequestCount[Line] != 0) IRR |= uint8_t(1 << Line);
  else IRR &= uint8_t(~(1 << Line));
}

bool tPIC_i8259A::SaveState(host::tStream& Stream) {
  Stream.WriteSignature(StateSignature);
  const uint8_t bytes[15] = {IRR,  ISR,  IMR,  ModeBits, PriorityBase, ICW2Copy,     ICW1,      ICW2,
                             ICW3, ICW4, OCW1, OCW2,     OCW3,         InitSequence, ReadSelect};
  Stream.Write(bytes, sizeof bytes);
  for (int32_t c : RequestCount) Stream.WriteI32(c);
  return true;
}

// The record is read into locals and checked before a register is assigned, so a bad one leaves
// the controller reset. The byte order has to match the array in SaveState.
bool tPIC_i8259A::LoadState(host::tStream& Stream) {
  Reset();
  uint8_t b[15];
  int32_t counts[8];
  bool ok = Stream.ReadSignature(StateSignature) && Stream.Read(b, sizeof b);
  for (int i = 0; ok && i < 8; i++) ok = Stream.ReadI32(counts[i]) && counts[i] >= 0 && counts[i] <= MaxRequestCount;
  ok = ok && b[4] <= 7;  // PriorityBase
  if (!ok) {
    Reset();
    return false;
  }
  IRR = b[0]; ISR = b[1]; IMR = b[2]; ModeBits = b[3]; PriorityBase = b[4]; ICW2Copy = b[5];
  ICW1 = b[6]; ICW2 = b[7]; ICW3 = b[8]; ICW4 = b[9];
  OCW1 = b[10]; OCW2 = b[11]; OCW3 = b[12]; InitSequence = b[13]; ReadSelect = b[14];
  for (int i = 0; i < 8; i++) RequestCount[i] = counts[i];
  return true;
}

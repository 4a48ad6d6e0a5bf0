#include "machine/PIC_I8259A.h"

namespace {
const uint8_t Signature[16] = {0xBD, 0xBB, 0xE5, 0x4C, 0x9C, 0x61, 0x45, 0x61,
                               0xBE, 0x2D, 0x21, 0xD7, 0xF7, 0xFF, 0xBA, 0x2A};
enum : uint8_t { MODE_ROTATE = 1, MODE_AEOI = 2, MODE_SMM = 4, MODE_POLL = 8 };
inline uint8_t Next(int L) { return uint8_t((L + 1) & 7); }
}  // namespace

void tPIC_i8259A::Reset() {
  IRR = ISR = IMR = PriorityBase = ICW2Copy = 0;
  ICW1 = ICW2 = ICW3 = ICW4 = OCW1 = OCW2 = OCW3 = 0;
  InitSequence = ReadSelect = 0;
  ModeBits = 0;
}

int tPIC_i8259A::HighestInService() const {
  for (int i = 0; i < 8; i++) {
    int L = (PriorityBase + i) & 7;
    if (ISR & (1 << L)) return L;
  }
  return -1;
}

int tPIC_i8259A::Resolve(bool ForAck) const {
  if (InitSequence != 0) return -1;
  if (ForAck && (ModeBits & MODE_POLL)) return -1;
  uint8_t cand = IRR & uint8_t(~IMR) & uint8_t(~ISR);
  if (!cand) return -1;
  int L = -1;
  for (int i = 0; i < 8; i++) {
    int l = (PriorityBase + i) & 7;
    if (cand & (1 << l)) { L = l; break; }
  }
  if (ModeBits & MODE_SMM) return L;
  int S = HighestInService();
  if (S < 0) return L;
  return ((L - PriorityBase) & 7) < ((S - PriorityBase) & 7) ? L : -1;
}

void tPIC_i8259A::OCW2Write(uint8_t Value) {
  OCW2 = Value;
  uint8_t L = Value & 7;
  switch (Value & 0xE0) {
    case 0x00: ModeBits &= uint8_t(~MODE_ROTATE); break;
    case 0x80: ModeBits |= MODE_ROTATE; break;
    case 0x20: {
      ModeBits &= uint8_t(~MODE_POLL);
      int S = HighestInService();
      if (S >= 0) {
        ISR &= uint8_t(~(1 << S));
        if (ModeBits & MODE_ROTATE) PriorityBase = Next(S);
      }
      break;
    }
    case 0x60:
      ISR &= uint8_t(~(1 << L));
      if (ModeBits & MODE_ROTATE) PriorityBase = Next(L);
      break;
    case 0xA0: {
      ModeBits &= uint8_t(~MODE_POLL);
      int S = HighestInService();
      if (S >= 0) {
        ISR &= uint8_t(~(1 << S));
        PriorityBase = Next(S);
      } else {
        PriorityBase = Next(PriorityBase);
      }
      break;
    }
    case 0xC0: PriorityBase = Next(L); break;
    case 0xE0:
      ISR &= uint8_t(~(1 << L));
      PriorityBase = Next(L);
      break;
    default: break;
  }
}

void tPIC_i8259A::WriteCommand(uint8_t Value) {
  if ((Value & 0x18) == 0) {
    OCW2Write(Value);
  } else if ((Value & 0x10) == 0) {
    OCW3 = Value;
    if ((Value & 7) == 2 || (Value & 7) == 3) ReadSelect = Value & 7;
    else if (Value & 4) ModeBits |= MODE_POLL;
    if (Value & 0x40) ModeBits = uint8_t((ModeBits & ~MODE_SMM) | ((Value & 0x20) ? MODE_SMM : 0));
  } else {
    ICW1 = Value;
    ICW2 = ICW3 = ICW4 = 0;
    ISR = 0;
    ModeBits = 0;
    InitSequence = (Value & 2) ? 1 : 3;
    if (Value & 1) InitSequence |= 4;
  }
}

void tPIC_i8259A::WriteData(uint8_t Value) {
  if (InitSequence == 0) {
    IMR = OCW1 = Value;
  } else if (InitSequence & 1) {
    ICW2 = ICW2Copy = Value;
    InitSequence &= uint8_t(~1);
  } else if (InitSequence & 2) {
    ICW3 = Value;
    InitSequence &= uint8_t(~2);
  } else if (InitSequence & 4) {
    ICW4 = Value;
    InitSequence &= uint8_t(~4);
    ModeBits = uint8_t((ModeBits & ~MODE_AEOI) | (Value & 2));
  }
}

uint8_t tPIC_i8259A::ReadCommand() {
  if (ModeBits & MODE_POLL) {
    int L = Resolve(false);
    return L < 0 ? 0 : uint8_t(0x80 | L);
  }
  if (ReadSelect == 2) return IRR;
  if (ReadSelect == 3) return ISR;
  return 0;
}

bool tPIC_i8259A::Acknowledge(int32_t& Address, uint8_t& Vector) {
  if (IRR == 0) return false;
  int L = Resolve(true);
  if (L < 0) return false;
  if (RequestCount[L] > 0) RequestCount[L]--;
  if (RequestCount[L] == 0) IRR &= uint8_t(~(1 << L));
  if (ICW4 & 1) {
    Vector = uint8_t(ICW2 + L);
    Address = int32_t(Vector) * 4;
  } else {
    Vector = uint8_t(L);
    Address = (ICW1 & 0xE0) + ICW2 * 256 + ((ICW1 & 4) ? L * 4 : L * 8);
  }
  if (!(ModeBits & MODE_AEOI)) ISR |= uint8_t(1 << L);
  else if (ModeBits & MODE_ROTATE) PriorityBase = Next(L);
  return true;
}

int32_t tPIC_i8259A::GetRequest(uint8_t Line) {
  Line &= 7;
  if (!(IRR & (1 << Line))) RequestCount[Line] = 0;
  return RequestCount[Line];
}

void tPIC_i8259A::SetRequest(uint8_t Line, int32_t Count) {
  Line &= 7;
  RequestCount[Line] = Count;
  if (Count != 0) IRR |= uint8_t(1 << Line);
  else IRR &= uint8_t(~(1 << Line));
}

bool tPIC_i8259A::SaveState(host::tStream& S) {
  S.WriteSignature(Signature);
  for (uint8_t b : {IRR, ISR, IMR, ModeBits, PriorityBase, ICW2Copy, ICW1, ICW2, ICW3, ICW4, OCW1,
                    OCW2, OCW3, InitSequence, ReadSelect})
    S.WriteU8(b);
  for (int32_t c : RequestCount) S.WriteI32(c);
  return true;
}

bool tPIC_i8259A::LoadState(host::tStream& S) {
  Reset();
  uint8_t* fields[15] = {&IRR, &ISR, &IMR, &ModeBits, &PriorityBase, &ICW2Copy, &ICW1, &ICW2,
                         &ICW3, &ICW4, &OCW1, &OCW2, &OCW3, &InitSequence, &ReadSelect};
  bool ok = S.ReadSignature(Signature);
  for (int i = 0; ok && i < 15; i++) ok = S.ReadU8(*fields[i]);
  int32_t counts[8];
  for (int i = 0; ok && i < 8; i++) ok = S.ReadI32(counts[i]);
  if (!ok) {
    Reset();
    return false;
  }
  for (int i = 0; i < 8; i++) RequestCount[i] = counts[i];
  PriorityBase &= 7;
  return true;
}

// The PC port map: the interrupt controllers, the timer and speaker gate, the keyboard (the
// XT's port pair or the AT's i8042), the CMOS answers, the disk controller and the video
// adapter's register file.
#include <algorithm>

#include "machine/EmuKorvet.h"
#include "machine/FDC.h"
#include "machine/KBD_I8042.h"
#include "machine/Keyboard.h"
#include "machine/Memory_PCXT.h"
#include "machine/PIC_I8259A.h"
#include "machine/TIMER_I8253.h"
#include "video/VID.h"

namespace {

// Decodes the guest's port accesses: PortIn and PortOut switch on the port number, hand the access
// to the device object behind it, and offer whatever their own cases leave to the video adapter.
// PortShadow carries state between accesses: bit 7 of the byte written to 61h picks what port 60h
// returns, and the byte written to 70h picks the CMOS register that 71h answers. IsATClass chooses
// between the i8042 and the XT's keyboard ports. Timed devices are passed Now(), so their answers
// follow emulated cycles, not host time.
constexpr uint32_t A20Bit = 1u << 20;

// The hard-disk types of the BIOS parameter tables, by image size.
uint8_t HardDiskTypeOfSize(int64_t Size) {
  // Only an exact byte count matches: an image one sector longer gets 0, the same answer as no
  // drive at all.
  switch (Size) {
    case 32117760: return 1;
    case 64339968: return 2;
    case 101941248: return 3;
    default: return 0;
  }
}

// True means the port was decoded and V holds the answer; for a port outside the list V stays as
// the caller set it. The monochrome and colour addresses (3B4h and 3D4h, 3BAh and 3DAh) reach the
// same registers.
bool AdapterIn(tVID_PC_STD& A, uint16_t Port, int64_t Now, uint8_t& V) {
  switch (Port) {
    case 0x3B4: case 0x3D4: V = A.ReadCRTCIndex(); return true;
    case 0x3B5: case 0x3D5: V = A.ReadCRTCData(); return true;
    case 0x3BA: case 0x3DA: V = A.ReadStatus(Now); return true;
    case 0x3C0: V = A.ReadAttrIndex(); return true;
    case 0x3C1: V = A.ReadAttrData(); return true;
    case 0x3C2: V = A.Read3C2(); return true;
    case 0x3C3: V = A.Read3C3(); return true;
    case 0x3C4: V = A.ReadSeqIndex(); return true;
    case 0x3C5: V = A.ReadSeqData(); return true;
    case 0x3C7: V = A.ReadDACReadIndex(); return true;
    case 0x3C8: V = A.ReadDACWriteIndex(); return true;
    case 0x3C9: V = A.ReadDACData(); return true;
    case 0x3CA: V = A.Read3CA(); return true;
    case 0x3CC: V = A.Read3CC(); return true;
    case 0x3CE: V = A.ReadGCIndex(); return true;
    case 0x3CF: V = A.ReadGCData(); return true;
    case 0x3D8: V = A.Read3D8(); return true;
    case 0x3D9: V = A.Read3D9(); return true;
    case 0x3DB: V = A.Read3DB(); return true;
    case 0x3DC: V = A.Read3DC(); return true;
    default: return false;
  }
}

// Takes the same ports as AdapterIn and drops a write to any other. Port 3C0h has a single entry
// because the attribute controller receives index and data there by turns, so WriteAttr has to
// tell which one is due.
void AdapterOut(tVID_PC_STD& A, uint16_t Port, uint8_t V) {
  switch (Port) {
    case 0x3B4: case 0x3D4: A.WriteCRTCIndex(V); return;
    case 0x3B5: case 0x3D5: A.WriteCRTCData(V); return;
    case 0x3BA: case 0x3DA: A.WriteStatus(V); return;
    case 0x3C0: A.WriteAttr(V); return;
    case 0x3C1: A.WriteAttrData(V); return;
    case 0x3C2: A.Write3C2(V); return;
    case 0x3C3: A.Write3C3(V); return;
    case 0x3C4: A.WriteSeqIndex(V); return;
    case 0x3C5: A.WriteSeqData(V); return;
    case 0x3C7: A.WriteDACReadIndex(V); return;
    case 0x3C8: A.WriteDACWriteIndex(V); return;
    case 0x3C9: A.WriteDACData(V); return;
    case 0x3CA: A.Write3CA(V); return;
    case 0x3CC: A.Write3CC(V); return;
    case 0x3CE: A.WriteGCIndex(V); return;
    case 0x3CF: A.WriteGCData(V); return;
    case 0x3D8: A.Write3D8(V); return;
    case 0x3D9: A.Write3D9(V); return;
    case 0x3DB: A.Write3DB(V); return;
    case 0x3DC: A.Write3DC(V); return;
    default: return;
  }
}

}  // namespace

// A missing controller and an empty drive both give 0, so CMOSRead can ask about drives 2 and 3
// without checking first.
uint8_t tMemory_PCXT::HardDiskType(uint32_t Drive) const {
  const tFDC_Drive* d = FDC ? FDC->GetDrive(Drive) : nullptr;
  return d ? HardDiskTypeOfSize(d->GetSize()) : 0;
}

uint8_t tMemory_PCXT::SwitchByte() {
  uint8_t v = 0x4D;
  if (HasCoprocessor(CPUKind())) v |= 0x02;
  if (GetVideoBIOSKind() == 1) v |= 0x20;  // 80 x 25 colour
  return v;
}

uint8_t tMemory_PCXT::CMOSRead(uint8_t Register) {
  switch (Register) {
    case 0x00: case 0x01: case 0x02: case 0x03: case 0x04:
    case 0x05: case 0x06: case 0x07: case 0x08: case 0x09: return 0x09;
    case 0x0B: return 0x05;
    case 0x0D: return 0x80;  // the battery is good
    case 0x10: return 0x44;  // two 1.44 MB diskette drives
    case 0x12: return uint8_t(HardDiskType(2) | HardDiskType(3) << 4);
    case 0x14: {
      uint8_t v = HasCoprocessor(CPUKind()) ? 0x63 : 0x61;
      // Bits 4-5 of the equipment byte name the primary display: 10b is 80-column colour, 00b
      // leaves it to an adapter with its own BIOS. With a coprocessor 63h thus becomes 43h.
      if (GetVideoBIOSKind() != 1) v &= uint8_t(~0x30);
      return v;
    }
    case 0x15: return 0x80;  // 640 KB of base memory
    case 0x16: return 0x02;
    // The extended memory in KB: 64 MB does not fit the register pair and reads as its most.
    case 0x17: case 0x18: {
      // Without the limit 64 MB would be 10000h, and both registers would read zero. 1 MB is 400h:
      // 00h at 17h, 04h at 18h.
      uint32_t kb = std::min<uint32_t>(uint32_t(XMSSize) * 1024, 0xFFFF);
      return uint8_t(Register == 0x17 ? kb : kb >> 8);
    }
    case 0x32: return 0x20;  // the century
    default: return 0x00;
  }
}

// Copies the controller's gate into bit 20 of the processor's address mask and leaves the other
// bits alone; with the bit clear, address 100000h lands on 0. It has to run after each controller
// write that may move the gate, since the processor looks only at its mask.
void tMemory_PCXT::FollowA20() {
  if (!Owner || !Owner->CPU) return;
  uint32_t& mask = Owner->CPU->AddressMask;
  mask = KBD->GetA20() ? mask | A20Bit : mask & ~A20Bit;
}

uint8_t tMemory_PCXT::ReadPort60() {
  if (PortShadow[0x61] & 0x80) return SwitchByte();
  if (IsATClass) return Controller().ReadData();
  // The XT's port shows the scan code of the key in front until port 61h acknowledges it.
  tKorvetKeyboard* kb = Owner ? Owner->Keyboard : nullptr;
  uint16_t key = 0;
  // Passing true leaves the key in the queue, so repeated reads see the same code; the acknowledge
  // in PortOut passes false. The scan code is the high byte: 1E61h reads as 1Eh.
  if (kb && kb->HasEvents() && kb->GetPCKey(0, key, true)) return uint8_t(key >> 8);
  return 0;
}

uint8_t tMemory_PCXT::ReadPort61() {
  tTimer_i8254_Channel* ch = Timer->GetChannel(2);
  uint8_t v = ch && ch->Gate ? uint8_t(PortShadow[0x61] | 0x01) : 0;
  if (ch && ch->OutputEnable) v |= 0x02;
  if (IsATClass) {
    // Delay loops poll the refresh bit, which toggles every 15 us, and the speaker's output;
    // both come from the cycle counter, so such a loop ends in emulated time.
    v &= uint8_t(~0x30);
    const int64_t now = Now();
    const uint64_t clock = Owner && Owner->CPUClock > 0 ? uint64_t(Owner->CPUClock) : uint64_t(GetCPUClock());
    // Counts the 15 us periods elapsed and shows the count's lowest bit. At 8 MHz a period is 120
    // cycles: cycle 120 gives 1 and sets the bit, cycle 240 gives 2 and clears it. The product
    // needs 128 bits, as a 64-bit one would overflow after about 26 days of emulated time at that
    // clock.
    const unsigned __int128 toggles = (unsigned __int128)uint64_t(now > 0 ? now : 0) * 1000000u / (15 * clock);
    if (toggles & 1) v |= 0x10;
    if (ch) {
      // Brings the channel up to the present cycle first; otherwise Output would show the level of
      // its last update and a polling loop might not see it change.
      ch->Update(-1, now);
      if (ch->Output) v |= 0x20;
    }
  }
  return v;
}

uint8_t tMemory_PCXT::PortIn(uint16_t Port) {
  // The cast is unchecked, so the controller installed in this model must be a tFDC_POISK.
  auto* fdc = static_cast<tFDC_POISK*>(FDC.get());
  switch (Port) {
    case 0x20: return PIC->ReadCommand();
    case 0x21: return PIC->ReadData();
    case 0x40: case 0x41: case 0x42: {
      tTimer_i8254_Channel* ch = Timer->GetChannel(Port - 0x40);
      return ch ? ch->ReadCount(Now()) : 0xFF;
    }
    case 0x43: return 0x00;
    case 0x60: return ReadPort60();
    case 0x61: return ReadPort61();
    case 0x62: {
      uint8_t v = (PortShadow[0x61] & 0x04) ? 0x02 : 0x01;
      // The XT's speaker output, which its delay loops poll.
      if (!IsATClass)
        if (tTimer_i8254_Channel* ch = Timer->GetChannel(2)) {
          ch->Update(-1, Now());
          if (ch->Output) v |= 0x20;
        }
      return v;
    }
    case 0x64: return IsATClass ? Controller().ReadStatus() : 0xFF;
    case 0x69: return 0x11;
    case 0x70: return 0xFF;
    // Bit 7 of the index byte is the AT's NMI mask, not part of the register number: a guest that
    // wrote 8Dh reads register 0Dh.
    case 0x71: return IsATClass ? CMOSRead(PortShadow[0x70] & 0x7F) : 0xFF;
    case 0xA0: return SlavePIC->ReadCommand();
    case 0xA1: return SlavePIC->ReadData();
    case 0xC0: return fdc->ReadStatus();
    case 0xC1: return fdc->ReadTrackReg();
    case 0xC2: return fdc->ReadSectorReg();
    case 0xC3: return fdc->ReadData();
    case 0xC4: return fdc->ReadDataRequest();
    case 0xC6: return fdc->DriveLatchClear();
    default: {
      uint8_t v = 0xFF;
      if (Adapter && AdapterIn(*Adapter, Port, Now(), v)) return v;
      return 0xFF;
    }
  }
}

void tMemory_PCXT::PortOut(uint16_t Port, uint8_t Value) {
  auto* fdc = static_cast<tFDC_POISK*>(FDC.get());
  switch (Port) {
    case 0x20: PIC->WriteCommand(Value); return;
    case 0x21: PIC->WriteData(Value); return;
    case 0x40: case 0x41: case 0x42:
      if (tTimer_i8254_Channel* ch = Timer->GetChannel(Port - 0x40)) ch->WriteCount(Value, Now());
      return;
    case 0x43: Timer->WriteControl(Value, Now()); return;
    case 0x60:
      if (!IsATClass) return;
      Controller().WriteData(Value);
      // The byte may be the new output port value that follows command D1h, so the gate can have
      // moved with this write.
      FollowA20();
      return;
    case 0x61: {
      PortShadow[0x61] = Value;
      // The XT's acknowledge of the key shown at port 60h.
      tKorvetKeyboard* kb = Owner ? Owner->Keyboard : nullptr;
      // Bit 7 set removes the front key, letting the next one show at port 60h; the write that
      // clears the bit again removes nothing.
      if (!IsATClass && (Value & 0x80) && kb && kb->HasEvents()) {
        uint16_t key = 0;
        kb->GetPCKey(0, key, false);
      }
      if (tTimer_i8254_Channel* ch = Timer->GetChannel(2)) {
        // Bit 1 connects the speaker and bit 0 opens the channel's gate, so 03h starts a tone.
        // ReadPort61 takes both bits back from the channel.
        ch->SetOutputEnable((Value & 0x02) != 0, Now());
        ch->SetGate((Value & 0x01) != 0, Now());
      }
      return;
    }
    case 0x64:
      if (!IsATClass) return;
      Controller().WriteCommand(Value);
      // A controller reset takes the gate down with its output port.
      FollowA20();
      return;
    case 0x70:
      if (IsATClass) PortShadow[0x70] = Value;
      return;
    case 0xA0: SlavePIC->WriteCommand(Value); return;
    case 0xA1: SlavePIC->WriteData(Value); return;
    case 0xC0: fdc->WriteCommand(Value); return;
    case 0xC1: fdc->WriteTrackReg(Value); return;
    case 0xC2: fdc->WriteSectorReg(Value); return;
    case 0xC3: fdc->WriteData(Value); return;
    case 0xC4: fdc->WriteControl(Value); return;
    case 0xC6: fdc->SetDriveLatch(); return;
    default:
      if (Adapter) AdapterOut(*Adapter, Port, Value);
      return;
  }
}

// The coprocessor: guest x87 instructions run on the host's x87 unit. The guest state lives in
// FPUImage in the host's FNSAVE layout; a stretch of consecutive ESC instructions loads it
// once (FRSTOR) and stores it once when the stretch ends (FNSAVE), on every way out of the
// block included. The host unit always runs with every exception masked, so no host
// exception can come from guest data.
//
// FSAVE, FRSTOR, FSTENV and FLDENV are routines that translate between the image and the
// guest's own formats (real or protected mode, 16 or 32-bit operand size), with the guest's
// instruction and operand pointers, which translated code keeps beside the image.
#include <cstring>

#include "x86/CPU_X86_Translate.h"

namespace CPU_X86 {

using namespace X86Emit;

namespace {

// The guest's last instruction and operand pointers, behind the host image.
enum : int { GP_IP = 112, GP_CS = 116, GP_OP = 118, GP_DP = 120, GP_DS = 124, GP_END = 126 };

uint16_t Get16(const uint8_t* P) { return uint16_t(P[0] | P[1] << 8); }
uint32_t Get32(const uint8_t* P) { return uint32_t(P[0] | P[1] << 8 | P[2] << 16) | uint32_t(P[3]) << 24; }
void Put16(uint8_t* P, uint32_t V) {
  P[0] = uint8_t(V);
  P[1] = uint8_t(V >> 8);
}
void Put32(uint8_t* P, uint32_t V) {
  Put16(P, V);
  Put16(P + 2, V >> 16);
}

}  // namespace

void MakeCoprocessorImageSafe(tX86Core* C) {
  // Every exception masked, and so nothing pending: no error summary, no busy bit.
  C->FPUImage[0] |= 0x3F;
  C->FPUImage[4] &= 0x7F;
  C->FPUImage[5] &= 0x7F;
}

void ResetCoprocessorImage(tX86Core* C) {
  std::memset(C->FPUImage, 0, sizeof C->FPUImage);
  // FNSAVE stores the host state and leaves the host coprocessor initialised.
  asm volatile("fnsave %0" : "=m"(*reinterpret_cast<uint8_t(*)[108]>(C->FPUImage)));
  MakeCoprocessorImageSafe(C);
}

namespace {

// FSTENV/FLDENV/FSAVE/FRSTOR: Op 0-3; the operand at SegPtr:EffOffset.
enum : uint32_t { ENV_STORE = 0, ENV_LOAD = 1, SAVE = 2, RESTORE = 3 };

void Environment(uint32_t Op, uint32_t Size32) {
  tX86Core* C = Core();
  uint8_t* img = C->FPUImage;
  const bool real = C->CPUMode != 1;
  const int envSize = Size32 ? 28 : 14;
  const int total = envSize + ((Op & 2) ? 80 : 0);
  uint8_t g[108] = {};
  if (Op == ENV_LOAD || Op == RESTORE) {
    if (!SegRead(C, C->SegPtr, C->EffOffset, total, g)) return;
    auto field = [&](int K) -> uint32_t { return Size32 ? Get32(g + 4 * K) : Get16(g + 2 * K); };
    Put16(img, field(0));
    Put16(img + 4, field(1));
    Put16(img + 8, field(2));
    uint32_t ip, dp, op = 0;
    uint16_t cs = 0, ds = 0;
    if (real) {
      uint32_t hiBits = Size32 ? 0xFFFF : 0xF;
      ip = (field(3) & 0xFFFF) | ((field(4) >> 12) & hiBits) << 16;
      op = field(4) & 0x7FF;
      dp = (field(5) & 0xFFFF) | ((field(6) >> 12) & hiBits) << 16;
    } else {
      ip = field(3);
      cs = uint16_t(Size32 ? Get16(g + 16) : field(4));
      op = Size32 ? (Get32(g + 16) >> 16) & 0x7FF : 0;
      dp = field(5);
      ds = uint16_t(field(6));
    }
    Put32(img + GP_IP, ip);
    Put16(img + GP_CS, cs);
    Put16(img + GP_OP, op);
    Put32(img + GP_DP, dp);
    Put16(img + GP_DS, ds);
    if (Op == RESTORE) std::memcpy(img + 28, g + envSize, 80);
    MakeCoprocessorImageSafe(C);
    return;
  }
  uint32_t ip = Get32(img + GP_IP), dp = Get32(img + GP_DP), op = Get16(img + GP_OP) & 0x7FF;
  uint16_t cs = Get16(img + GP_CS), ds = Get16(img + GP_DS);
  auto put = [&](int K, uint32_t V) {
    if (Size32) Put32(g + 4 * K, V);
    else Put16(g + 2 * K, V);
  };
  // The reserved upper halves of the 32-bit image read as ones.
  put(0, Get16(img) | (Size32 ? 0xFFFF0000u : 0));
  put(1, Get16(img + 4) | (Size32 ? 0xFFFF0000u : 0));
  put(2, Get16(img + 8) | (Size32 ? 0xFFFF0000u : 0));
  if (real) {
    // Real-mode images hold linear pointers (selector x 16 + offset).
    uint32_t lip = uint32_t(cs) * 16 + ip, ldp = uint32_t(ds) * 16 + dp;
    uint32_t hiBits = Size32 ? 0xFFFF : 0xF;
    put(3, (lip & 0xFFFF) | (Size32 ? 0xFFFF0000u : 0));
    put(4, ((lip >> 16) & hiBits) << 12 | op);
    put(5, (ldp & 0xFFFF) | (Size32 ? 0xFFFF0000u : 0));
    put(6, ((ldp >> 16) & hiBits) << 12);
  } else {
    put(3, ip);
    put(4, Size32 ? (uint32_t(cs) | op << 16) : cs);
    put(5, dp);
    put(6, ds | (Size32 ? 0xFFFF0000u : 0));
  }
  if (Op == SAVE) std::memcpy(g + envSize, img + 28, 80);
  if (!SegWrite(C, C->SegPtr, C->EffOffset, total, g)) return;
  if (Op == SAVE) {
    // FSAVE leaves the coprocessor initialised, as FNINIT does.
    Put16(img, 0x037F);
    Put16(img + 4, 0);
    Put16(img + 8, 0xFFFF);
    std::memset(img + 12, 0, 16);
    std::memset(img + GP_IP, 0, GP_END - GP_IP);
  }
}

// Register forms that the host runs as they are (D8h-DFh, ModRM C0h-FFh), one bit each.
bool RegisterFormRuns(uint8_t Op, uint8_t ModRM) {
  const int r = ModRM & 0x3F;
  switch (Op) {
    case 0xD8: return true;
    case 0xD9: return r < 0x11 || r == 0x20 || r == 0x21 || r == 0x24 || r == 0x25 || (r >= 0x28 && r <= 0x2E) || r >= 0x30;
    case 0xDA: return r == 0x29;
    case 0xDB: return r == 0x22 || r == 0x23;
    case 0xDC: return r < 0x10 || r >= 0x20;
    case 0xDD: return r < 0x08 || (r >= 0x10 && r < 0x30);
    case 0xDE: return r < 0x10 || r == 0x19 || r >= 0x20;
    default: return false;
  }
}

// Memory forms: bytes of the operand, and whether it is read (else written).
struct tMemForm {
  int8_t Bytes;  // 0: a control form of its own, -1: refused
  bool Load;
};
tMemForm MemoryForm(uint8_t Op, int Reg) {
  switch (Op) {
    case 0xD8: return {4, true};
    case 0xDA: return {4, true};
    case 0xDC: return {8, true};
    case 0xDE: return {2, true};
    case 0xD9: {
      static const tMemForm f[8] = {{4, true}, {-1, true}, {4, false}, {4, false}, {0, true}, {0, true}, {0, true}, {0, true}};
      return f[Reg];
    }
    case 0xDB: {
      static const tMemForm f[8] = {{4, true}, {-1, true}, {4, false}, {4, false}, {-1, true}, {10, true}, {-1, true}, {10, false}};
      return f[Reg];
    }
    case 0xDD: {
      static const tMemForm f[8] = {{8, true}, {-1, true}, {8, false}, {8, false}, {0, true}, {-1, true}, {0, true}, {0, true}};
      return f[Reg];
    }
    default: {  // DF
      static const tMemForm f[8] = {{2, true}, {-1, true}, {2, false}, {2, false}, {10, true}, {8, true}, {10, false}, {8, false}};
      return f[Reg];
    }
  }
}

}  // namespace

void InstallFPURoutines(tX86Core* C) { C->Routines[RR_FPUENV] = reinterpret_cast<void*>(&Environment); }

// Translation ---------------------------------------------------------------------------------

void tTranslator::SaveFPU(tEmitter& E) {
  E.OpM(S32, 0xDD, 1, 6, Field(C->FPUImage));  // FNSAVE
}

void tTranslator::EndFPU() {
  if (!FPULoaded) return;
  SaveFPU(H);
  FPULoaded = false;
}

void tTranslator::EndFPUNow() {
  if (!FPULoaded) return;
  asm volatile("fnsave %0" : "=m"(*reinterpret_cast<uint8_t(*)[108]>(C->FPUImage)));
  EndFPU();
}

void tTranslator::EnsureFPU() {
  if (FPULoaded) return;
  // The image is made safe first: a state file or a guest image may have left anything there.
  H.AluImm(ALU_OR, S8, Field(C->FPUImage), 0x3F);
  H.AluImm(ALU_AND, S16, Field(C->FPUImage + 4), 0x7F7F);
  H.OpM(S32, 0xDD, 1, 4, Field(C->FPUImage));  // FRSTOR
  FPULoaded = true;
}

void tTranslator::TranslateEsc(uint8_t Op) {
  tModRM m;
  if (!DecodeModRM(m)) return;
  if (Is8086(C)) {
    // An 8086 without a coprocessor: it reads its operand's word and nothing else happens.
    Row = 0x90;
    Charge(Row, 0);
    auto none = [&](tEmitter&, const tMem&) {};
    if (m.Mem) Access(m, 2, ACC_READ, none);
    return;
  }
  Row = 771;
  Charge(Row, m.Mem ? 1 : 0);
  EnsureFlags();
  const uint8_t modrm = uint8_t(m.Mod << 6 | m.Reg << 3 | m.Rm);
  // The guest's instruction pointer, for FSTENV and FSAVE (not kept by the control forms).
  auto notePointers = [&](bool Data) {
    H.MovImm(S32, Field(C->FPUImage + GP_IP), StartIP);
    H.Movzx(S32, RAX, S16, Field(&C->Regs.Seg[SEG_CS].Selector));
    H.Mov(S16, Field(C->FPUImage + GP_CS), RAX);
    H.MovImm(S16, Field(C->FPUImage + GP_OP), uint32_t((Op & 7) << 8 | modrm));
    if (!Data) return;
    H.Mov(S32, Field(C->FPUImage + GP_DP), RSI);
    H.Movzx(S32, RAX, S16, Field(&m.Seg->Selector));
    H.Mov(S16, Field(C->FPUImage + GP_DS), RAX);
  };

  if (!m.Mem) {
    if (Op == 0xDB && (m.Rm == 0 || m.Rm == 1 || m.Rm == 4) && m.Reg == 4) return;  // FENI, FDISI, FSETPM
    if (Op == 0xDF && modrm == 0xE0) {  // FSTSW AX
      EnsureFPU();
      H.Byte(0xDF);
      H.Byte(0xE0);
      StoreReg(H, Slot(X86_EAX), 2, RAX);
      return;
    }
    if (!RegisterFormRuns(Op, modrm)) {
      EndFPU();
      return RaiseNow(7);
    }
    const bool control = Op == 0xDB;  // FNCLEX, FNINIT
    EnsureFPU();
    if (!control) notePointers(false);
    else if (modrm == 0xE3) {
      H.MovImm(S32, Field(C->FPUImage + GP_IP), 0);
      H.MovImm(S32, Field(C->FPUImage + GP_CS), 0);
      H.MovImm(S32, Field(C->FPUImage + GP_DP), 0);
      H.MovImm(S16, Field(C->FPUImage + GP_DS), 0);
    }
    H.Byte(Op);
    H.Byte(modrm);
    return;
  }

  const tMemForm f = MemoryForm(Op, m.Reg);
  if (f.Bytes < 0) {
    EndFPU();
    return RaiseNow(7);
  }
  const tMem temp = Field(C->Temp);
  if (f.Bytes == 0) {
    // The control forms with a memory operand.
    if ((Op == 0xD9 && (m.Reg == 4 || m.Reg == 6)) || (Op == 0xDD && (m.Reg == 4 || m.Reg == 6))) {
      // FLDENV, FSTENV, FRSTOR, FSAVE work on the stored image.
      EndFPU();
      EmitEA(m);
      H.Mov(S32, Field(&C->EffOffset), RSI);
      H.MovImm(S64, Field(&C->SegPtr), uint32_t(reinterpret_cast<uintptr_t>(m.Seg)));
      uint32_t op = Op == 0xD9 ? (m.Reg == 6 ? 0u : 1u) : (m.Reg == 6 ? 2u : 3u);
      CallRoutine(RR_FPUENV, op, OpSize32, 0, 2);
      CheckExit();
      return;
    }
    if (Op == 0xD9 && m.Reg == 5) {  // FLDCW: the host keeps every exception masked
      EmitEA(m);
      RoutineRead(m.Seg, 2);
      EnsureFPU();
      H.Mov(S8, RDX, temp);
      H.AluImm(ALU_OR, S8, temp, 0x3F);
      H.OpM(S32, 0xD9, 1, 5, temp);
      H.Mov(S8, temp, RDX);
      return;
    }
    // FSTCW, FSTSW m16
    EnsureFPU();
    H.OpM(S32, Op, 1, 7, temp);
    EmitEA(m);
    RoutineWrite(m.Seg, 2);
    return;
  }
  EmitEA(m);
  if (f.Load) {
    notePointers(true);
    RoutineRead(m.Seg, f.Bytes);
    EnsureFPU();
    H.OpM(S32, Op, 1, m.Reg, temp);
    return;
  }
  // A store: the value goes to Temp without popping, and the pop follows a write that did
  // not fault, so a faulting store runs again on the same stack.
  notePointers(true);
  EnsureFPU();
  const bool pops = m.Reg == 3 || (Op == 0xDB && m.Reg == 7) || (Op == 0xDF && m.Reg >= 6);
  const bool noPlainForm = (Op == 0xDB && m.Reg == 7) || (Op == 0xDF && m.Reg >= 6);
  if (noPlainForm) {
    H.Byte(0xD9);  // FLD ST(0): the popping store takes the copy
    H.Byte(0xC0);
    H.OpM(S32, Op, 1, m.Reg, temp);
  } else {
    H.OpM(S32, Op, 1, 2, temp);  // FST, FIST
  }
  EmitEA(m);
  RoutineWrite(m.Seg, f.Bytes);
  if (pops) {
    H.Byte(0xDD);  // FSTP ST(0)
    H.Byte(0xD8);
  }
}

}  // namespace CPU_X86

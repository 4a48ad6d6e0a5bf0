// Operand access: the page-kind path of byte and word operands (RAM, ROM, video and the
// machine's pages, the word that ends a page, the wrap inside the segment, the address mask),
// the direct path of the wide operands and the costs the decoders charge.
#include <gtest/gtest.h>

#include "I8086Bench.h"
#include "video/VID_VGA.h"

using namespace i8086test;

namespace {

// Counts what reaches the record's byte callbacks and the bus's segment entries.
struct tSpy {
  static inline int MachineReads = 0, MachineWrites = 0, SegByteReads = 0, SegDwordReads = 0;
  static inline void (*Read)(tCPURecord*, int32_t, uint8_t&) = nullptr;
  static inline void (*Write)(tCPURecord*, int32_t, uint8_t) = nullptr;
  static inline void (*SegByte)(tCPURecord*, uint16_t, int32_t, uint8_t&) = nullptr;
  static inline void (*SegDword)(tCPURecord*, uint16_t, int32_t, uint32_t&) = nullptr;
  tBench& T;
  explicit tSpy(tBench& AT) : T(AT) {
    MachineReads = MachineWrites = SegByteReads = SegDwordReads = 0;
    Read = T.C.MachineReadByte;
    Write = T.C.MachineWriteByte;
    SegByte = T.C.Bus->ReadSegByte;
    SegDword = T.C.Bus->ReadSegDword;
    T.C.MachineReadByte = [](tCPURecord* c, int32_t a, uint8_t& v) { MachineReads++; Read(c, a, v); };
    T.C.MachineWriteByte = [](tCPURecord* c, int32_t a, uint8_t v) { MachineWrites++; Write(c, a, v); };
    T.C.Bus->ReadSegByte = [](tCPURecord* c, uint16_t s, int32_t o, uint8_t& v) { SegByteReads++; SegByte(c, s, o, v); };
    T.C.Bus->ReadSegDword = [](tCPURecord* c, uint16_t s, int32_t o, uint32_t& v) { SegDwordReads++; SegDword(c, s, o, v); };
  }
  ~tSpy() {
    T.C.MachineReadByte = Read;
    T.C.MachineWriteByte = Write;
    T.C.Bus->ReadSegByte = SegByte;
    T.C.Bus->ReadSegDword = SegDword;
  }
};

}  // namespace

TEST(CPU_I8086_Operands, AWordAtOffsetFFFFhTakesItsHighByteFromOffset0ThroughTheMachine) {
  tBench t;
  tSpy spy(t);
  t.R.Seg[SEG_DS].Selector = 0x1000;
  t.R.Set16(X86_EBX, 0xFFFF);
  t.B.Machine->RAM[0x1FFFF] = 0x34;
  t.B.Machine->RAM[0x10000] = 0x12;
  t.B.Machine->RAM[0x20000] = 0x99;
  t.Code({0x8B, 0x07});  // MOV AX,[BX]
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_EAX), 0x1234);
  EXPECT_EQ(tSpy::MachineReads, 2);
}

TEST(CPU_I8086_Operands, AWordOnAPagesLastByteGoesByteByByteWithTheSameValue) {
  tBench t;
  tSpy spy(t);
  t.R.Set16(X86_EBX, 0x03FF);  // 3000:03FF is the last byte of the page at 303FFh's
  t.Poke(0x3000, 0x03FF, {0x78, 0x56});
  t.Code({0x8B, 0x07, 0x89, 0x0F});  // MOV AX,[BX]; MOV [BX],CX
  t.R.Set16(X86_ECX, 0xBEEF);
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_EAX), 0x5678);
  EXPECT_EQ(tSpy::MachineReads, 2);
  t.Step();
  EXPECT_EQ(t.Peek16(0x3000, 0x03FF), 0xBEEF);
  EXPECT_EQ(tSpy::MachineWrites, 2);
  t.R.Set16(X86_EBX, 0x03FE);  // inside the page: straight from RAM
  t.R.Set16(X86_EIP, 0x100);
  t.Step();
  EXPECT_EQ(tSpy::MachineReads, 2);
}

TEST(CPU_I8086_Operands, ROMPagesDropWritesAndReadFromRAM) {
  for (uint8_t kind : {1, 9}) {
    tBench t;
    uint32_t a = tBench::Linear(0x3000, 0x0010);
    t.B.Machine->PageKinds[a >> 10] = kind;
    t.Poke(0x3000, 0x10, {0xAA, 0xBB});
    t.R.Set16(X86_EBX, 0x10);
    t.R.Set16(X86_EAX, 0x1234);
    t.Code({0x89, 0x07, 0x88, 0x07, 0x8B, 0x0F});  // MOV [BX],AX; MOV [BX],AL; MOV CX,[BX]
    t.Step();
    t.Step();
    t.Step();
    EXPECT_EQ(t.Peek16(0x3000, 0x10), 0xBBAA);
    EXPECT_EQ(t.R.Get16(X86_ECX), 0xBBAA);
  }
}

TEST(CPU_I8086_Operands, VideoPagesGoToTheAdapter) {
  tBench t;
  tSpy spy(t);
  tVID_VGA vga;
  t.C.VideoAdapter = &vga;
  t.R.Seg[SEG_DS].Selector = 0xA000;
  t.B.Machine->PageKinds[0xA0000 >> 10] = 2;
  t.R.Set16(X86_EBX, 0x10);
  t.R.Set16(X86_EAX, 0x005A);
  t.Code({0x89, 0x07, 0x8B, 0x0F});  // MOV [BX],AX; MOV CX,[BX]
  t.Step();
  t.Step();
  t.C.VideoAdapter = nullptr;
  EXPECT_EQ(t.R.Get16(X86_ECX), 0x005A);
  EXPECT_EQ(t.B.Machine->RAM[0xA0010], 0) << "the adapter's memory, not RAM";
  EXPECT_EQ(tSpy::MachineReads + tSpy::MachineWrites, 0);
}

// Without an adapter video pages are the machine's, as the pages of other kinds are (those
// read through the bus).
TEST(CPU_I8086_Operands, VideoAndMachinePagesGoToTheMachine) {
  for (uint8_t kind : {2, 3}) {
    tBench t;
    tSpy spy(t);
    t.R.Seg[SEG_DS].Selector = 0xB800;
    t.B.Machine->PageKinds[0xB8000 >> 10] = kind;
    t.B.Machine->RAM[0xB8010] = 0x41;
    t.R.Set16(X86_EBX, 0x10);
    t.Code({0x8A, 0x07, 0x88, 0x27});  // MOV AL,[BX]; MOV [BX],AH
    t.R.Set16(X86_EAX, 0x4200);
    t.Step();
    t.Step();
    EXPECT_EQ(t.R.Get16(X86_EAX) & 0xFF, 0x41);
    EXPECT_EQ(t.B.Machine->RAM[0xB8010], 0x42);
    EXPECT_EQ(kind == 2 ? tSpy::MachineReads : tSpy::SegByteReads, 1);
    EXPECT_EQ(tSpy::MachineWrites, 1);
  }
}

TEST(CPU_I8086_Operands, ADoublewordComesStraightFromConventionalRAMElseThroughTheBus) {
  tBench t(CPUKIND_I8086_386);
  tSpy spy(t);
  t.R.Seg[SEG_DS].Selector = 0x9000;
  t.B.Machine->PageKinds[0xA0000 >> 10] = 2;
  t.Poke(0x9000, 0xFFFC, {1, 2, 3, 4, 5});
  t.R.Set16(X86_EBX, 0xFFFC);
  t.Code({0x66, 0x8B, 0x07, 0x66, 0x8B, 0x07});  // MOV EAX,[BX] twice
  t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0x04030201u);
  EXPECT_EQ(tSpy::SegDwordReads, 0);
  t.R.Set16(X86_EBX, 0xFFFD);
  t.Step();
  EXPECT_EQ(t.R.Get32(X86_EAX), 0x05040302u) << "its last byte is the first of the video area";
  EXPECT_EQ(tSpy::SegDwordReads, 1);
}

// ModRM operands apply the address mask, the computer's segment paths do not.
TEST(CPU_I8086_Operands, TheAddressMaskActsOnModRMOperandsOnly) {
  tBench t;
  ASSERT_EQ(t.C.AddressMask, 0xFFFFFu);
  t.R.Seg[SEG_DS].Selector = 0xFFFF;
  t.R.Set16(X86_EBX, 0x0010);
  t.R.Set16(X86_ESI, 0x0010);
  t.B.Machine->RAM[0x00000] = 0x11;
  t.B.Machine->RAM[0x100000] = 0x22;
  t.Code({0x8A, 0x07, 0xAC});  // MOV AL,[BX]; LODSB
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_EAX) & 0xFF, 0x11);
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_EAX) & 0xFF, 0x22);
}

TEST(CPU_I8086_Operands, BPAddressesTheStackSegmentUnlessAPrefixNamesAnother) {
  for (bool prefix : {false, true}) {
    tBench t;
    t.R.Set16(X86_EBP, 0x0100);
    t.Poke(0x2000, 0x0102, {0x11, 0x11});
    t.Poke(0x3000, 0x0102, {0x22, 0x22});
    if (prefix) t.Code({0x3E, 0x8B, 0x46, 0x02});  // MOV AX,DS:[BP+2]
    else t.Code({0x8B, 0x46, 0x02});               // MOV AX,[BP+2]
    int32_t cycles = t.Step();
    EXPECT_EQ(t.R.Get16(X86_EAX), prefix ? 0x2222 : 0x1111);
    EXPECT_EQ(cycles, t.C.OpcodeTimes[0x8B][2] + 9);  // 4 for the displacement, 5 for BP
  }
}

TEST(CPU_I8086_Operands, TheLaterModelsChargeOneClockForAMemoryOperand) {
  tBench t(CPUKIND_I8086_286);
  t.Code({0x8B, 0x46, 0x02, 0x00, 0x07, 0x02, 0xC3});  // MOV AX,[BP+2]; ADD [BX],AL; ADD AL,BL
  EXPECT_EQ(t.Step(), t.C.OpcodeTimes[0x8B][2] + 1);
  EXPECT_EQ(t.Step(), t.C.OpcodeTimes[0x00][1] + 1);
  EXPECT_EQ(t.Step(), t.C.OpcodeTimes[0x02][0]);
}

TEST(CPU_I8086_Operands, APushAtSPZeroWritesTheTopOfTheStackSegment) {
  tBench t;
  t.R.Set16(X86_ESP, 0);
  t.R.Set16(X86_EAX, 0xCAFE);
  t.Code({0x50});
  t.Step();
  EXPECT_EQ(t.SP(), 0xFFFE);
  EXPECT_EQ(t.Peek16(0x2000, 0xFFFE), 0xCAFE);
}

TEST(CPU_I8086_Operands, LeaOfARegisterKeepsTheLastMemoryOffset) {
  tBench t;
  t.R.Set16(X86_EBX, 0x1234);
  t.Code({0x8B, 0x47, 0x10, 0x8D, 0xC8});  // MOV AX,[BX+10h]; LEA CX,AX
  t.Step();
  t.Step();
  EXPECT_EQ(t.R.Get16(X86_ECX), 0x1244);
}

// A read-modify-write finds its operand's page once, for both accesses: the value it reads,
// the flags and where the result goes are those of a read and a write of their own, on a RAM
// page, a ROM page (the write dropped), a page of the machine's and across a page end.
TEST(CPU_I8086_Operands, AReadModifyWriteReadsAndWritesByThePageKind) {
  struct tCase {
    std::initializer_list<uint8_t> Code;
    uint16_t Result;
  };
  const tCase cases[] = {
      {{0x01, 0x07}, 0x9235},              // ADD [BX],AX
      {{0xFF, 0x07}, 0x8002},              // INC WORD [BX]
      {{0xD1, 0x27}, 0x0002},              // SHL WORD [BX],1
      {{0xF7, 0x17}, 0x7FFE},              // NOT WORD [BX]
      {{0x81, 0x37, 0xFF, 0x00}, 0x80FE},  // XOR WORD [BX],00FFh
      {{0x87, 0x07}, 0x1234},              // XCHG [BX],AX
  };
  struct tPlace {
    uint8_t Kind;
    uint16_t Offset;
    int MachineAccesses;  // reads and writes through the record's callbacks
  };
  const tPlace places[] = {{0, 0x10, 0}, {1, 0x10, 0}, {3, 0x10, 4}, {0, 0x3FF, 4}};
  for (const tCase& k : cases) {
    uint32_t flags = 0;
    for (const tPlace& p : places) {
      tBench t;
      tSpy spy(t);
      t.B.Machine->PageKinds[tBench::Linear(0x3000, p.Offset) >> 10] = p.Kind;
      t.Poke(0x3000, p.Offset, {0x01, 0x80});
      t.R.Set16(X86_EBX, p.Offset);
      t.R.Set16(X86_EAX, 0x1234);
      t.Code(k.Code);
      t.Step();
      SCOPED_TRACE(testing::Message() << "opcode " << int(*k.Code.begin()) << ", kind " << int(p.Kind)
                                      << ", offset " << p.Offset);
      EXPECT_EQ(t.Peek16(0x3000, p.Offset), p.Kind == 1 ? 0x8001 : k.Result);
      if (*k.Code.begin() == 0x87) {
        EXPECT_EQ(t.R.Get16(X86_EAX), 0x8001);
      }
      if (&p == places) flags = t.Flags();
      EXPECT_EQ(t.Flags(), flags);
      EXPECT_EQ(tSpy::MachineReads + tSpy::MachineWrites, p.MachineAccesses);
    }
  }
}

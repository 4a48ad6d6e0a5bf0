// The interpreting core against the translating core: the x86 guest programs on kinds 2/16,
// 3/18 and 4/19 (with the checked-in list of their differences, CPU_I8086_differences.txt), and random
// real-mode instruction streams from the two cores' common set, stepped side by side on kinds
// 2/16, 3/18 and 4/19 with the state compared after every instruction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "SingleStepTests.h"
#include "TestSupport.h"
#include "X86CoreBench.h"

using namespace x86test;

namespace {

std::vector<uint8_t> ReadBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> out;
  std::istringstream in(Text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// A guest program booted from its image: the boot sector at 0000:7C00, its INT 13h served from
// the image, the timer line raised now and then. The interpreting core steps, the translating
// core runs budgets.
std::string RunProgram(uint8_t Kind, const std::vector<uint8_t>& Program) {
  tCoreBench b(Kind, true);
  std::vector<uint8_t> image = Program;
  image.resize(((image.size() + 511) / 512) * 512);
  b.Place(0x7C00, std::vector<uint8_t>(image.begin(), image.begin() + 512));
  b.R().LoadRealSegment(SEG_CS, 0);
  b.R().Set32(X86_EIP, 0x7C00);
  b.R().Set32(X86_EDX, 0);
  b.Machine->Hook = [&](tCPURecord* CPU, uint8_t Vector, int32_t&, bool*, bool IsTrap) {
    if (IsTrap || Vector != 0x13) return false;
    tX86Registers& r = static_cast<tX86CPURecord*>(CPU)->Regs;
    uint8_t count = r.GetLo(X86_EAX), sector = r.GetLo(X86_ECX) & 63, head = r.GetHi(X86_EDX);
    uint32_t cyl = r.GetHi(X86_ECX) | uint32_t(r.GetLo(X86_ECX) & 0xC0) << 2;
    size_t lba = (size_t(cyl) * 2 + head) * 18 + sector - 1;
    uint32_t to = uint32_t(r.Seg[SEG_ES].Selector) * 16 + r.Get16(X86_EBX);
    for (size_t i = 0; i < size_t(count) * 512; i++)
      b.Machine->RAM[to + i] = lba * 512 + i < image.size() ? image[lba * 512 + i] : 0;
    r.SetHi(X86_EAX, 0);
    r.Set32(X86_EFLAGS, r.Get32(X86_EFLAGS) & ~1u);
    return true;
  };
  const bool stepping = Kind < CPUKIND_X86_8086;
  const long limit = stepping ? 20'000'000 : 20'000, tick = stepping ? 20'000 : 50;
  auto& writes = b.Machine->PortWrites;
  size_t seen = 0;
  bool done = false;
  for (long runs = 0; !done && runs < limit && writes.size() < 100'000; runs++) {
    if (runs % tick == tick - 1) {
      b.Machine->PendingVector = 8;
      b.CPU->IntrPending = 0xFF;
    }
    b.CPU->Run(b.CPU, stepping ? 0 : 20'000);
    if (stepping && runs % 4096) continue;
    for (; seen < writes.size(); seen++) done = done || writes[seen].Port == 0xF4;
  }
  return b.Machine->DebugOutput();
}

struct tDifference {
  std::string Program, Kinds;
  int Line = 0;
};

std::vector<tDifference> LoadDifferences() {
  std::vector<tDifference> rows;
  std::ifstream in(std::string(QUORVANE_SOURCE_DIR) + "/tests/x86/CPU_I8086_differences.txt");
  for (std::string l; std::getline(in, l);) {
    if (l.empty() || l[0] == '#') continue;
    std::istringstream w(l);
    tDifference d;
    w >> d.Program >> d.Kinds >> d.Line;
    rows.push_back(d);
  }
  return rows;
}

}  // namespace

// The 386 programs on kinds 4 and 19; base86, which holds to the 8086 set, on every pair.
TEST(CPU_I8086_Differential, GuestProgramsDifferOnlyWhereListed) {
  std::vector<tDifference> rows = LoadDifferences();
  ASSERT_FALSE(rows.empty());
  struct tRun {
    const char* Name;
    uint8_t Interpreting, Translating;
  };
  std::vector<tRun> runs = {{"base86", CPUKIND_I8086_8086, CPUKIND_X86_8086},
                            {"base86", CPUKIND_I8086_286, CPUKIND_X86_286}};
  for (const char* name : {"base86", "alu", "shifts", "muldiv", "strings", "bits", "smc", "hlt", "loop"})
    runs.push_back({name, CPUKIND_I8086_386, CPUKIND_X86_386});
  for (const tRun& run : runs) {
    const std::string kinds = std::to_string(run.Interpreting) + "/" + std::to_string(run.Translating);
    SCOPED_TRACE(std::string(run.Name) + " on kinds " + kinds);
    std::vector<uint8_t> program = ReadBytes(std::string(X86GUEST_DIR) + "/" + run.Name + ".bin");
    ASSERT_GE(program.size(), 512u);
    std::vector<std::string> ours = Lines(RunProgram(run.Interpreting, program));
    std::vector<std::string> theirs = Lines(RunProgram(run.Translating, program));
    size_t first = 0;
    while (first < ours.size() && first < theirs.size() && ours[first] == theirs[first]) first++;
    bool same = first == ours.size() && first == theirs.size();
    auto row = std::find_if(rows.begin(), rows.end(),
                            [&](const tDifference& d) { return d.Program == run.Name && d.Kinds == kinds; });
    if (row == rows.end()) {
      EXPECT_TRUE(same) << "first different line " << first << ":\n  interpreting: "
                        << (first < ours.size() ? ours[first] : "(none)")
                        << "\n  translating:  " << (first < theirs.size() ? theirs[first] : "(none)");
      EXPECT_FALSE(ours.empty());
    } else {
      EXPECT_FALSE(same) << "a listed difference no longer shows";
      EXPECT_EQ(int(first), row->Line) << "the first different line moved";
    }
  }
}

namespace {

// Random instruction streams from the set both cores run alike in real mode. Each instruction
// carries the flags it leaves undefined, which are compared no further and then made equal.
struct tInstruction {
  std::vector<uint8_t> Bytes;
  uint32_t Undefined = 0;
};

constexpr uint32_t AF = 0x10, OF = 0x800, SZAP = 0xD4;

class tStreams {
public:
  tStreams(uint32_t Seed, bool Wide) : Rng(Seed), Wide(Wide) {}

  std::vector<tInstruction> Make(int Count) {
    std::vector<tInstruction> v;
    while (int(v.size()) < Count) Add(v);
    return v;
  }

private:
  std::mt19937 Rng;
  bool Wide;
  int Pick(int N) { return int(Rng() % uint32_t(N)); }
  uint8_t Byte() { return uint8_t(Rng()); }
  // A general register other than SP, as a ModRM reg or r/m field.
  uint8_t Reg() {
    static const uint8_t r[7] = {0, 1, 2, 3, 5, 6, 7};
    return r[Pick(7)];
  }
  // A ModRM byte: a register pair, or a memory operand through BX+SI+disp8, [BP+disp8] or [BX]
  // (the registers stay inside the data area, see Start).
  std::vector<uint8_t> ModRM(uint8_t RegField, bool Memory) {
    if (!Memory) return {uint8_t(0xC0 | RegField << 3 | Reg())};
    switch (Pick(3)) {
      case 0: return {uint8_t(0x40 | RegField << 3 | 0), uint8_t(Pick(64))};
      case 1: return {uint8_t(0x40 | RegField << 3 | 6), uint8_t(Pick(64))};
      default: return {uint8_t(RegField << 3 | 7)};
    }
  }
  void Emit(std::vector<tInstruction>& v, std::vector<uint8_t> Bytes, uint32_t Undefined = 0) {
    v.push_back({std::move(Bytes), Undefined});
  }
  void Add(std::vector<tInstruction>& v) {
    std::vector<uint8_t> pre;
    if (Wide && Pick(3) == 0) pre.push_back(0x66);
    auto with = [&](std::initializer_list<uint8_t> b) {
      std::vector<uint8_t> out = pre;
      out.insert(out.end(), b);
      return out;
    };
    auto join = [](std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
      a.insert(a.end(), b.begin(), b.end());
      return a;
    };
    bool mem = Pick(3) == 0;
    // The base and index registers drift with the stream; brought back below 400h they keep
    // every memory operand clear of offset FFFFh, where the models part by design (a word
    // there wraps on this core and faults on the 286 and 386 kinds of the other).
    if (mem)
      for (uint8_t r : {3, 5, 6}) Emit(v, {0x81, uint8_t(0xE0 | r), 0xFF, 0x03}, AF);
    switch (Pick(14)) {
      case 0: {  // ALU r/m,reg or reg,r/m
        uint8_t alu = uint8_t(Pick(8)), form = uint8_t(Pick(4));
        bool logic = alu == 1 || alu == 4 || alu == 6;
        Emit(v, join(with({uint8_t(alu << 3 | form)}), ModRM(Reg(), mem)), logic ? AF : 0);
        break;
      }
      case 1: {  // ALU accumulator, immediate
        uint8_t alu = uint8_t(Pick(8)), w = uint8_t(Pick(2));
        std::vector<uint8_t> b = with({uint8_t(alu << 3 | 4 | w), Byte()});
        if (w) b.push_back(Byte());
        if (w && !pre.empty()) b.insert(b.end(), {Byte(), Byte()});
        Emit(v, b, alu == 1 || alu == 4 || alu == 6 ? AF : 0);
        break;
      }
      case 2: {  // group 1 with a sign-extended byte
        uint8_t alu = uint8_t(Pick(8));
        Emit(v, join(join(with({0x83}), ModRM(alu, mem)), {Byte()}), alu == 1 || alu == 4 || alu == 6 ? AF : 0);
        break;
      }
      case 3:  // INC, DEC of a register
        Emit(v, with({uint8_t((Pick(2) ? 0x40 : 0x48) | Reg())}));
        break;
      case 4: {  // shifts and rotates by 1, or by CL below 32
        uint8_t op = uint8_t(Pick(8)) == 6 ? 4 : uint8_t(Pick(8));
        if (op == 6) op = 4;
        if (Pick(2)) {
          Emit(v, {0xB1, uint8_t(Pick(32))});
          Emit(v, join(with({uint8_t(0xD2 | Pick(2))}), ModRM(op, mem)), AF | OF);
        } else {
          Emit(v, join(with({uint8_t(0xD0 | Pick(2))}), ModRM(op, mem)), AF);
        }
        break;
      }
      case 5:  // MOV register, immediate
        if (pre.empty()) Emit(v, {uint8_t(0xB8 | Reg()), Byte(), Byte()});
        else Emit(v, {0x66, uint8_t(0xB8 | Reg()), Byte(), Byte(), Byte(), Byte()});
        break;
      case 6:  // MOV, XCHG, TEST with ModRM
        Emit(v, join(with({uint8_t(0x84 + Pick(8))}), ModRM(Reg(), mem && Pick(2))), AF);
        break;
      case 7: {  // NOT, NEG, MUL, IMUL
        uint8_t op = uint8_t(2 + Pick(4));
        Emit(v, join(with({uint8_t(0xF6 | Pick(2))}), ModRM(op, mem)), op >= 4 ? SZAP : 0);
        break;
      }
      case 8:  // a division that cannot fault: DX (AH) cleared, divisor register set to 1..255
        Emit(v, {0xBB, uint8_t(1 + Pick(255)), 0});
        if (Pick(2)) {
          Emit(v, {0xB4, 0});
          Emit(v, {0xF6, 0xF3}, SZAP | OF | 1);
        } else {
          Emit(v, {0x31, 0xD2});
          Emit(v, {0xF7, 0xF3}, SZAP | OF | 1);
        }
        break;
      case 9: {  // decimal adjustments, flags from the shared routines
        static const uint8_t ops[6] = {0x27, 0x2F, 0x37, 0x3F, 0xD4, 0xD5};
        uint8_t op = ops[Pick(6)];
        if (op >= 0xD4) Emit(v, {op, 10});
        else Emit(v, {op});
        break;
      }
      case 10: {  // flag instructions, LAHF and SAHF, CBW and CWD
        static const uint8_t ops[9] = {0xF5, 0xF8, 0xF9, 0xFC, 0xFD, 0x9E, 0x9F, 0x98, 0x99};
        Emit(v, with({ops[Pick(9)]}));
        break;
      }
      case 11:  // PUSH and POP of registers other than SP
        Emit(v, with({uint8_t(0x50 | Reg())}));
        Emit(v, with({uint8_t(0x58 | Reg())}));
        break;
      case 12:  // a short conditional jump to the next instruction, taken or not
        Emit(v, {uint8_t(0x70 | Pick(16)), 0});
        break;
      default: {  // LEA
        Emit(v, join(with({0x8D}), ModRM(Reg(), true)));
        break;
      }
    }
  }
};

constexpr uint16_t CodeSeg = 0x1000, DataSeg = 0x2000, StackSeg = 0x3000;

void Start(tX86BareComputer& B, const std::vector<uint8_t>& Code, uint32_t Seed) {
  B.Reinit(false);
  std::mt19937 rng(Seed);
  std::memset(B.Machine->RAM + DataSeg * 16, 0, 0x20000);
  for (int i = 0; i < 0x200; i++) B.Machine->RAM[DataSeg * 16 + i] = uint8_t(rng());
  B.Machine->Load(CodeSeg * 16, Code.data(), Code.size());
  tX86Registers& r = B.CPU->Regs;
  r.LoadRealSegment(SEG_CS, CodeSeg);
  r.LoadRealSegment(SEG_DS, DataSeg);
  r.LoadRealSegment(SEG_ES, DataSeg);
  r.LoadRealSegment(SEG_SS, StackSeg);
  r.Set32(X86_EIP, 0);
  for (int s = X86_EAX; s <= X86_EDI; s++) r.Set32(s, rng() & 0x00FF00FF);
  r.Set32(X86_EBX, 0x40);
  r.Set32(X86_ESI, 0x20);
  r.Set32(X86_EBP, 0x80);
  r.Set32(X86_ESP, 0x1000);
  r.Set32(X86_EFLAGS, (B.Kind == CPUKIND_I8086_8086 || B.Kind == CPUKIND_X86_8086 ? 0xF002 : 0x0002) | (rng() & 0x8D5));
}

// The first difference of two states, or empty.
std::string Compare(tX86BareComputer& A, tX86BareComputer& B, uint32_t Undefined) {
  std::string d;
  tX86Registers &a = A.CPU->Regs, &b = B.CPU->Regs;
  static const char* names[] = {"EFLAGS", "EIP", "EAX", "EBX", "ECX", "EDX", "ESI", "EDI", "ESP", "EBP"};
  for (int s = X86_EIP; s <= X86_EBP; s++)
    if (a.Get32(s) != b.Get32(s)) d += std::string(names[s]) + " ";
  if ((a.Get32(X86_EFLAGS) ^ b.Get32(X86_EFLAGS)) & 0xFFFF & ~Undefined) d += "flags ";
  for (int s = SEG_CS; s <= SEG_GS; s++)
    if (a.Seg[s].Selector != b.Seg[s].Selector) d += "segment ";
  if (std::memcmp(A.Machine->RAM + DataSeg * 16, B.Machine->RAM + DataSeg * 16, 0x20000) != 0) d += "memory ";
  if (!d.empty()) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "(flags %04X and %04X, EAX %08X and %08X, EIP %04X and %04X)",
                  a.Get32(X86_EFLAGS), b.Get32(X86_EFLAGS), a.Get32(X86_EAX), b.Get32(X86_EAX),
                  a.Get32(X86_EIP), b.Get32(X86_EIP));
    d += buf;
  }
  return d;
}

}  // namespace

// QUORVANE_DIFF_STREAMS and QUORVANE_DIFF_SEED set the number of streams per pair and the
// first seed for a longer run by hand.
TEST(CPU_I8086_Differential, RandomStreamsStepTheSameOnBothCores) {
  auto setting = [](const char* Name, long Default) {
    const char* v = std::getenv(Name);
    return v && *v ? std::strtol(v, nullptr, 10) : Default;
  };
  const long streamCount = setting("QUORVANE_DIFF_STREAMS", 300);
  const uint32_t seed = uint32_t(setting("QUORVANE_DIFF_SEED", 1234));
  long stepped = 0;
  struct tPair {
    uint8_t Interpreting, Translating;
  };
  for (tPair p : {tPair{CPUKIND_I8086_8086, CPUKIND_X86_8086}, {CPUKIND_I8086_286, CPUKIND_X86_286},
                  {CPUKIND_I8086_386, CPUKIND_X86_386}}) {
    SCOPED_TRACE(testing::Message() << "kinds " << int(p.Interpreting) << " and " << int(p.Translating));
    tX86BareComputer ours(p.Interpreting), theirs(p.Translating);
    const tStepOne *stepOurs = FindStepper(p.Interpreting), *stepTheirs = FindStepper(p.Translating);
    ASSERT_TRUE(stepOurs && stepTheirs);
    tStreams streams(seed + p.Interpreting, p.Interpreting == CPUKIND_I8086_386);
    std::string first;
    for (long stream = 0; stream < streamCount && first.empty(); stream++) {
      std::vector<tInstruction> ins = streams.Make(24);
      std::vector<uint8_t> code;
      for (const tInstruction& i : ins) code.insert(code.end(), i.Bytes.begin(), i.Bytes.end());
      code.push_back(0xF4);
      Start(ours, code, seed + uint32_t(stream));
      Start(theirs, code, seed + uint32_t(stream));
      for (size_t k = 0; k < ins.size() && first.empty(); k++, stepped++) {
        (*stepOurs)(ours);
        (*stepTheirs)(theirs);
        std::string d = Compare(ours, theirs, ins[k].Undefined);
        if (!d.empty()) {
          char hex[8];
          first = "stream " + std::to_string(stream) + ", instruction " + std::to_string(k) + " (";
          for (uint8_t b : ins[k].Bytes) std::snprintf(hex, sizeof hex, "%02X ", b), first += hex;
          first += "): " + d;
        }
        // Flags the instruction leaves undefined are the translating core's from here on.
        ours.CPU->Regs.Set32(X86_EFLAGS, theirs.CPU->Regs.Get32(X86_EFLAGS));
      }
    }
    EXPECT_EQ(first, "");
  }
  std::printf("%ld instructions stepped and compared\n", stepped);
}

// The translating core's record: the kinds, the reset state, the state block, the BIOS entries.
#include "x86/CPU_X86.h"

#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "ScriptUI.h"
#include "X86CoreBench.h"

using namespace x86test;
using namespace CPU_X86;

namespace {

// One row per CPU kind, holding what SetCPUKind must leave in the core before anything has run. DX
// is 16 bits wide but is compared with the whole of EDX, so the upper half must be zero too.
struct tKindCase {
  uint8_t Kind;
  uint16_t Level;
  uint8_t Recompile;
  uint32_t FlagsMask, Flags, AddressMask;
  uint16_t DX;
  uint32_t DR6, DR7, CR0;
};

// In each row Flags and FlagsMask share no bit, as in F002h & 0ED5h = 0: what is set at reset lies
// outside the mask. Each AddressMask has bit 20 clear, so address 100000h masks to 0. A new row
// needs both checked.
const tKindCase KindCases[] = {
    {CPUKIND_X86_8086, 0x0000, 0x00, 0x0ED5, 0xF002, 0x000FFFFF, 0x0100, 0xFFFF0FF0, 0x400, 0x60000010},
    {CPUKIND_X86_286, 0x2000, 0x00, 0x0FD5, 0x0002, 0x00EFFFFF, 0x0200, 0xFFFF0FF0, 0x400, 0x60000010},
    {CPUKIND_X86_386, 0x3000, 0xFF, 0x37FD5, 0xFFFC802A, 0xFFEFFFFF, 0x0308, 0xFFFF1FF0, 0, 0x7FFFFFE0},
    {CPUKIND_X86_486, 0x4000, 0xFF, 0x77FD5, 0x0002, 0xFFEFFFFF, 0x0400, 0xFFFF1FF0, 0, 0x60000010},
    {CPUKIND_X86_P5, 0x5000, 0xFF, 0x3F7FD5, 0x0002, 0xFFEFFFFF, 0x0500, 0xFFFF0FF0, 0x400, 0x60000010},
};

// From here on, in this process, the kernel refuses every mapping with execute rights, as a
// hardened system may.
bool DenyExecutableMappings() {
  // The jump operands count instructions to skip, so adding or removing a line means recounting
  // them. mmap skips the mprotect test and lands on the load of prot. Any call other than these
  // two skips 3, straight to ALLOW. With prot loaded, a set PROT_EXEC bit falls through to the
  // EPERM return and a clear one skips it.
  sock_filter f[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mmap, 1, 0),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_mprotect, 0, 3),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, args[2])),  // prot
      BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, PROT_EXEC, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  sock_fprog prog{static_cast<unsigned short>(sizeof f / sizeof f[0]), f};
  // An unprivileged process may install a filter only after setting no_new_privs, so the order
  // matters. Neither setting can be undone, which is why only child processes call this function.
  return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 && prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &prog) == 0;
}

// Whether this system lets a process filter its own system calls (a child tries).
bool CanDenyExecutableMappings() {
  pid_t child = fork();
  // _exit leaves without running the exit handlers or flushing the stdio buffers that the child
  // copied from the test process.
  if (child == 0) _exit(DenyExecutableMappings() ? 0 : 1);
  int status = 0;
  // A failed fork gives -1 and counts as no, as does a child that was killed instead of exiting.
  return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

TEST(CPU_X86, WithoutExecutableMemoryTheKindsRefuseWithOneMessage) {
  if (!CanDenyExecutableMappings()) GTEST_SKIP() << "this system lets no process filter its system calls";
  // A fresh process, whose core was never made: the core is made once per process.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The exit code tells which check failed: 2 when the filter could not be installed, bit 4 for
  // the cycle counts, bit 8 for the messages. Two kinds run in turn yet one message is expected,
  // so the second kind must not repeat it.
  EXPECT_EXIT(
      {
        if (!DenyExecutableMappings()) std::_Exit(2);
        testsupport::tScriptUI ui;
        host::SetUI(&ui);
        tComputer_I8080_Korvet computer;
        int bad = 0;
        for (uint8_t kind : {CPUKIND_X86_386, CPUKIND_X86_8086}) {
          computer.SetCPUKind(kind);
          tCPURecord* cpu = computer.CPU;
          cpu->Init(cpu);
          cpu->Run(cpu, 5000);
          // The budget is spent as if run, so the machine's clock and frames go on.
          if (cpu->RunCycles != 5000 || cpu->TotalCycles != 5000) bad |= 4;
        }
        if (ui.Messages.size() != 1 || ui.Messages[0].find("2 GB") == std::string::npos) bad |= 8;
        host::SetUI(nullptr);
        std::_Exit(bad);
      },
      testing::ExitedWithCode(0), "");
}

TEST(CPU_X86, EachKindResetsToItsState) {
  for (const tKindCase& k : KindCases) {
    tComputer_I8080_Korvet computer;
    computer.SetCPUKind(k.Kind);
    auto* c = static_cast<tX86Core*>(computer.CPU);
    SCOPED_TRACE(int(k.Kind));
    EXPECT_EQ(c->CPULevel, k.Level);
    EXPECT_EQ(c->RecompileBlocks, k.Recompile);
    EXPECT_EQ(c->FlagsMask, k.FlagsMask);
    EXPECT_EQ(c->Regs.Get32(X86_EFLAGS), k.Flags);
    EXPECT_EQ(c->AddressMask, k.AddressMask);
    EXPECT_EQ(c->Regs.Get32(X86_EDX), k.DX);
    // The DR array is indexed by slot, not by register number: slot 4 holds DR6 and slot 5 holds
    // DR7.
    EXPECT_EQ(c->DR[4], k.DR6);
    EXPECT_EQ(c->DR[5], k.DR7);
    EXPECT_EQ(c->CR[0], k.CR0);
    EXPECT_EQ(c->Regs.Get32(X86_EIP), 0xFFF0u);
    // With EIP at FFF0h this puts the first fetch at F0000h + FFF0h = FFFF0h, 16 bytes below 1 MB.
    EXPECT_EQ(c->Regs.Seg[SEG_CS].Base, 0xF0000u);
    EXPECT_EQ(c->Regs.Seg[SEG_CS].Selector, 0xF000);
    // The raw descriptor follows the cache: present, code, readable, accessed, base F0000h.
    const uint8_t* d = c->Regs.Seg[SEG_CS].Descriptor;
    EXPECT_EQ(d[5], 0x9B);
    EXPECT_EQ(d[4], 0x0F);
    EXPECT_EQ(d[0] | d[1] << 8, 0xFFFF);
    EXPECT_EQ(c->CPUMode, 0);
    EXPECT_EQ(c->IntShadow, 0xFF);
    EXPECT_EQ(c->PendingVector, PV_NONE);
    // Exceptions masked in the coprocessor image.
    EXPECT_EQ(c->FPUImage[0] & 0x3F, 0x3F);
  }
}

TEST(CPU_X86, ResetWithAStartAddressKeepsLimitAndFlags) {
  tCoreBench b;
  tX86Core* c = b.Core();
  // A limit that differs from the reset value, so the FFFFh expected below can only come from
  // Reset. The base follows from the selector passed in: 0040h * 16 = 400h.
  c->Regs.Seg[SEG_CS].Limit = 0x1234;
  uint16_t cs = 0x0040;
  uint32_t ip = 0;
  c->Reset(c, &cs, &ip);
  EXPECT_EQ(c->Regs.Seg[SEG_CS].Base, 0x400u);
  EXPECT_EQ(c->Regs.Seg[SEG_CS].Selector, 0x40);
  EXPECT_EQ(c->Regs.Seg[SEG_CS].Limit, 0xFFFFu);  // the reset itself sets it, as power-on does
  EXPECT_EQ(c->Regs.Get32(X86_EIP), 0u);
}

TEST(CPU_X86, SaveStateAnswersItsSizeFirst) {
  tCoreBench b;
  int32_t size = 0;
  // The size argument goes both ways: the caller passes the room it has and gets back the room
  // needed. 4604 is a 20-byte header plus 4584 bytes of payload. A null buffer with size 0 serves
  // as the query, and 4603 shows that one byte short is still refused.
  EXPECT_FALSE(b.CPU->SaveState(b.CPU, nullptr, size));
  EXPECT_EQ(size, 4604);
  std::vector<uint8_t> small(4603);
  size = 4603;
  EXPECT_FALSE(b.CPU->SaveState(b.CPU, small.data(), size));
  EXPECT_EQ(size, 4604);
  tX86CPURecord other{};
  size = 4604;
  std::vector<uint8_t> buf(4604);
  // The size is right here, so the refusal comes from the record, which is not the one the core
  // runs on.
  EXPECT_FALSE(b.CPU->SaveState(&other, buf.data(), size));
}

TEST(CPU_X86, StateBlockHasItsLayout) {
  tCoreBench b;
  tX86Core* c = b.Core();
  c->Regs.Set32(X86_EAX, 0x11223344);
  c->Regs.Seg[SEG_DS].Selector = 0xBEEF;
  c->CR[3] = 0xCAFE0000;
  c->GDTRLimit = 0x1234;
  c->IDTRBase = 0x00ABCDEF;
  c->FlagsMask = 0x0FD5;
  c->IntShadow = 0x5A;
  std::vector<uint8_t> buf(4604);
  int32_t size = 4604;
  ASSERT_TRUE(c->SaveState(c, buf.data(), size));
  const uint8_t sig[16] = {0xC5, 0xA0, 0x78, 0x4D, 0x9F, 0xD9, 0x47, 0x04,
                           0xBD, 0xD5, 0x03, 0xD7, 0x42, 0xAF, 0x42, 0x8B};
  EXPECT_EQ(std::memcmp(buf.data(), sig, 16), 0);
  // Offsets are relative to the payload, which starts at byte 20, after the 16-byte signature and
  // the length field at byte 16. Values are little-endian. EAX, for example, is read at payload
  // offset 148 + 256 = 404, byte 424 of the block.
  auto at32 = [&](size_t o) { return uint32_t(buf[20 + o] | buf[21 + o] << 8 | buf[22 + o] << 16 | buf[23 + o] << 24); };
  EXPECT_EQ(buf[16] | buf[17] << 8, 4584);
  EXPECT_EQ(at32(148 + 2 * 128), 0x11223344u);
  // Segment entries are 31 bytes each, in the order CS, SS, DS for the first three. Six of them
  // fill 1428 to 1613, and the control registers start at 1614.
  EXPECT_EQ(buf[20 + 1428 + 2 * 31 + 29] | buf[20 + 1428 + 2 * 31 + 30] << 8, 0xBEEF);
  EXPECT_EQ(at32(1614 + 3 * 128), 0xCAFE0000u);
  EXPECT_EQ(buf[20 + 3278] | buf[20 + 3279] << 8, 0x1234);
  EXPECT_EQ(at32(3317), 0x00ABCDEFu);
  EXPECT_EQ(at32(4454), 0x0FD5u);
  EXPECT_EQ(buf[20 + 4583], 0x5A);
}

TEST(CPU_X86, LoadStateRestartsTheClockAndChecksWhatItTakes) {
  tCoreBench b;
  tX86Core* c = b.Core();
  c->Regs.Set32(X86_EBX, 0x55AA);
  std::vector<uint8_t> buf(4604);
  int32_t size = 4604;
  ASSERT_TRUE(c->SaveState(c, buf.data(), size));

  // A longer block loads its first 4584 payload bytes.
  std::vector<uint8_t> longer(buf);
  longer.resize(4604 + 10);
  // The header length must grow with the block: 4594 is 11F2h, stored as F2h, 11h. The load then
  // reports 4594 + 20 = 4614 bytes taken, the ignored tail included.
  longer[16] = uint8_t(4594 & 0xFF);
  longer[17] = uint8_t(4594 >> 8);
  c->Regs.Set32(X86_EBX, 0);
  c->TotalCycles = 1000;
  size = int32_t(longer.size());
  ASSERT_TRUE(c->LoadState(c, longer.data(), size));
  EXPECT_EQ(size, 4594 + 20);
  EXPECT_EQ(c->Regs.Get32(X86_EBX), 0x55AAu);
  EXPECT_EQ(c->TotalCycles, 0);
  EXPECT_EQ(c->PageMapLength, 0);  // the caches are rebuilt by the next Run

  // Each case spoils one byte of an otherwise good block, so a refusal can only come from the
  // check on that field. Offset counts from the start of the block, hence the 20 for the header.
  struct tBad {
    size_t Offset;
    uint8_t Value;
  };
  const tBad bad[] = {
      {20 + 4582, 3},              // CPUMode outside 0-2
      {20 + 1428 + 12, 4},         // CS DPL 4
      {20 + 1428 + 31 + 20, 9},    // SS descriptor table 9
      {20 + 3284 + 11, 0xF0},      // LDTR flags beyond the known bits
  };
  for (const tBad& t : bad) {
    std::vector<uint8_t> v(buf);
    v[t.Offset] = t.Value;
    // The block holds 55AAh for EBX, so a load that copied registers before finding the bad byte
    // would overwrite this 7777h.
    c->Regs.Set32(X86_EBX, 0x7777);
    size = 4604;
    EXPECT_FALSE(c->LoadState(c, v.data(), size)) << t.Offset;
    EXPECT_EQ(c->Regs.Get32(X86_EBX), 0x7777u) << "nothing applied for " << t.Offset;
  }

  std::vector<uint8_t> foreign(buf);
  // One flipped bit in the signature makes the block foreign, and the size then comes back as 0.
  foreign[0] ^= 1;
  size = 4604;
  EXPECT_FALSE(c->LoadState(c, foreign.data(), size));
  EXPECT_EQ(size, 0);
}

TEST(CPU_X86, SafeReadSegByteReportsTheFaultAndDropsIt) {
  tCoreBench b;
  tX86Core* c = b.Core();
  b.Place(0x1234, {0x42});
  tSegmentCache s{};
  s.Base = 0x1000;
  s.Limit = 0xFFFF;
  uint8_t v = 0;
  EXPECT_EQ(c->SafeReadSegByte(c, &s, 0x234, v), 0);
  EXPECT_EQ(v, 0x42);
  // Offset 0 is within the segment limit, so what fails is the linear address, the first byte past
  // RAM. The fault comes back as the return value, 13 being the general protection vector, and
  // PendingVector must stay PV_NONE or the guest would receive an exception it never caused.
  s.Base = uint32_t(c->RAMSize);
  EXPECT_EQ(c->SafeReadSegByte(c, &s, 0, v), 13);
  EXPECT_EQ(c->PendingVector, PV_NONE);
  EXPECT_EQ(c->SafeWriteSegByte(c, &s, 0, 1), 13);
  EXPECT_EQ(c->PendingVector, PV_NONE);
}

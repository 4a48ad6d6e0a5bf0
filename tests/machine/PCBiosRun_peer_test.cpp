// The built-in BIOS image run by the real x86 cores in the PC model, with a small guest program
// of our own assembled by nasm: it calls the interrupts that return at once and a served stub
// (a keyboard peek, which never waits), hooks INT 1Ch and waits with interrupts on, so that the clock
// tick runs through the timer stub, the INT 1Ch caller and the end of interrupt; then it waits
// in a delay loop on the port status bits that come from the cycle counter. Each core must
// come back from every one of them, leave the loop, and count the ticks the timer gave.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "ComputerTest.h"
#include "TestSupport.h"
#include "host/Files.h"
#include "machine/EmuKorvet.h"
#include "machine/Memory_PCXT.h"

namespace {

const char* const Program = R"ASM(
        bits 16
        org 7C00h
        cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 7000h
        mov word [1Ch*4], tick
        mov word [1Ch*4+2], 0
        int 14h                 ; the serial port: nobody serves it
        int 17h
        int 05h
        mov byte [600h], 1
        mov ah, 01h
        int 16h                 ; a keyboard peek: returns at once, key or none
        mov byte [601h], 1
        sti
        ; A delay loop as BIOSes and games write it: a hundred changes of the status bits of
        ; port 61h (AT) or 62h (XT) with the speaker's channel counting.
        in al, 61h
        or al, 1
        out 61h, al
        mov dx, [port]
        mov cx, 100
        in al, dx
        and al, 30h
        mov bl, al
delay:  in al, dx
        and al, 30h
        cmp al, bl
        je delay
        mov bl, al
        loop delay
        mov byte [604h], 1
idle:   jmp idle
tick:   inc word [602h]
        iret
port:   dw 61h                  ; the last word: 62h on the XT
)ASM";

class PCBiosRun : public testsupport::tComputerTest {
protected:
  testsupport::TempDir dir;
  std::vector<uint8_t> code;

  void SetUp() override {
    tComputerTest::SetUp();
    if (!testsupport::HaveTool("nasm")) GTEST_SKIP() << "nasm is not installed";
    const std::string src = dir.file("boot.asm"), bin = dir.file("boot.bin");
    testsupport::WriteFileText(src, Program);
    ASSERT_EQ(testsupport::RunCommand("nasm -f bin -o " + bin + " " + src), 0);
    ASSERT_TRUE(host::ReadWholeFile(bin, code));
  }
};

TEST_F(PCBiosRun, StubsReturnTheClockTickReachesINT1CAndDelayLoopsEnd) {
  struct tCase {
    uint8_t Type, Kind;
  };
  for (tCase c : {tCase{5, CPUKIND_X86_8086}, {6, CPUKIND_X86_286}, {9, CPUKIND_X86_486}, {10, CPUKIND_X86_P5},
                  {5, CPUKIND_I8086_8086}, {8, CPUKIND_I8086_386}}) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.Kind));
    pc = std::make_unique<tComputer_I8080_Korvet>();
    pc->SleepInWaits = false;
    pc->Synchronise = false;
    pc->SetCPUKind(c.Kind);
    pc->SetMachineType(c.Type);
    auto* m = dynamic_cast<tMemory_PCXT*>(pc->GetMachine());
    ASSERT_NE(m, nullptr);
    // After the first frame the guest program takes over from wherever the reset went.
    ui.Pumps = 0;
    ui.OnPump = [&](int p) {
      if (p == 1) {
        std::copy(code.begin(), code.end(), m->RAM + 0x7C00);
        if (c.Type == 5) m->RAM[0x7C00 + code.size() - 2] = 0x62;
        auto* cpu = static_cast<tX86CPURecord*>(pc->CPU);
        const uint16_t cs = 0;
        const uint32_t ip = 0x7C00;
        if (cpu->Reset) {
          cpu->Reset(cpu, &cs, &ip);
        } else {
          cpu->Regs.LoadRealSegment(SEG_CS, cs);
          cpu->Regs.Set32(X86_EIP, ip);
        }
      }
      if (p == 26) pc->Stop();
    };
    pc->RunSync(nullptr, c.Type, false);
    EXPECT_EQ(ui.Pumps, 26);
    EXPECT_EQ(m->RAM[0x600], 1) << "the IRET slots returned";
    EXPECT_EQ(m->RAM[0x601], 1) << "the served stub returned";
    EXPECT_EQ(m->RAM[0x604], 1) << "the delay loop ended";
    // 25 frames are half a second: nine ticks of 18.2 Hz, give or take the edges.
    const int ticks = m->RAM[0x602] | m->RAM[0x603] << 8;
    EXPECT_GE(ticks, 8);
    EXPECT_LE(ticks, 10);
  }
}

}  // namespace

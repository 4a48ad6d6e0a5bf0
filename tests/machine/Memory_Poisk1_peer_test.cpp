// The Poisk-1's INT 10h AX=0008h mend of its ROM, run by the real x86 cores: a ROM of our own
// (assembled by nasm) calls a routine whose conditional jump lies in the mended word before
// and after the call, twice. The translating core has the routine translated by then; the
// mend must reach the code it runs, and a second call must change nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Poisk1Machine.h"
#include "ScriptUI.h"
#include "TestSupport.h"
#include "host/Files.h"
#include "machine/EmuKorvet.h"

namespace {

const char* const TestROM = R"ASM(
        bits 16
        org 0E000h
start:  cli
        xor ax, ax
        mov ds, ax
        mov ss, ax
        mov sp, 7000h
        mov word [10h*4], unserved
        mov word [10h*4+2], cs
        mov di, 600h
        call probe              ; the old jump: CL = 1
        mov [di], cl
        mov ax, 0008h
        int 10h                 ; the mend
        mov [di+3], ax
        call probe              ; the new jump: CL = 0
        mov [di+1], cl
        mov ax, 0008h
        int 10h                 ; nothing more to mend
        call probe
        mov [di+2], cl
        mov byte [di+5], 0AAh
idle:   jmp idle
unserved:
        mov byte [di+6], 1      ; the hook serves AX=0008h itself
        iret

        times 0F0CCh-0E000h-($-$$) db 90h
probe:  xor cx, cx              ; F000:F0CC
        jz probe_old            ; F000:F0CE: 74 0D, mended to 74 0E
        times 0F0DDh-0F0D0h db 0CCh
probe_old:
        inc cx                  ; F000:F0DD
        ret                     ; F000:F0DE

        times 0FFF0h-0E000h-($-$$) db 0FFh
        jmp 0F000h:start
        times 8192-($-$$) db 0FFh
)ASM";

class Poisk1Mend : public testsupport::tComputerTest {};

TEST_F(Poisk1Mend, ReachesTranslatedCodeOnce) {
  SKIP_UNLESS_TOOL("nasm");
  testsupport::TempDir dir;
  const std::string src = dir.file("mend.asm"), bin = dir.file("mend.bin");
  testsupport::WriteFileText(src, TestROM);
  ASSERT_EQ(testsupport::RunCommand("nasm -f bin -o " + bin + " " + src), 0);
  std::vector<uint8_t> rom, ext;
  ASSERT_TRUE(host::ReadWholeFile(bin, rom));
  ASSERT_EQ(rom.size(), 8192u);
  ASSERT_EQ(rom[0xF0CE - 0xE000], 0x74);
  ASSERT_EQ(rom[0xF0CF - 0xE000], 0x0D);
  ASSERT_TRUE(host::ReadWholeFile(poisktest::BuiltROM("poisk1.ext"), ext));
  const std::string oldFolder = ProgramFolder;
  ProgramFolder = dir.str() + "/";
  poisktest::WriteROM(dir.str(), "poisk1.rom", rom);
  poisktest::WriteROM(dir.str(), "poisk1.ext", ext);

  for (uint8_t kind : {CPUKIND_X86_8086, CPUKIND_X86_486, CPUKIND_I8086_8086}) {
    SCOPED_TRACE(testing::Message() << "kind " << int(kind));
    pc = std::make_unique<tComputer_I8080_Korvet>();
    pc->SleepInWaits = false;
    pc->Synchronise = false;
    pc->SetCPUKind(kind);
    pc->SetMachineType(7);
    StopAfterFrames(3);
    pc->RunSync(nullptr, 7, false);
    const uint8_t* ram = pc->GetMachine()->RAM;
    EXPECT_EQ(ram[0x605], 0xAA) << "the ROM ran to its end";
    EXPECT_EQ(ram[0x600], 1) << "before the mend the jump leads to the INC";
    EXPECT_EQ(ram[0x601], 0) << "after it, past the INC";
    EXPECT_EQ(ram[0x602], 0);
    EXPECT_EQ(ram[0x603] | ram[0x604] << 8, 0x0008) << "AX comes back as it went";
    EXPECT_EQ(ram[0x606], 0) << "the ROM's own INT 10h is not called";
    EXPECT_EQ(ram[0xFF0CE], 0x74);
    EXPECT_EQ(ram[0xFF0CF], 0x0E);
  }
  ProgramFolder = oldFolder;
}

}  // namespace

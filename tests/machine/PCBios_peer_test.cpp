// The guest code of the built-in BIOS image read back by an independent decoder, nasm's
// ndisasm: the trap stubs behind their two trap bytes, the timer stub's far call and
// end-of-interrupt tail, the reset jump, the INT 1Ch caller of every processor kind, and the
// EMS and mouse areas.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "PCMachine.h"
#include "TestSupport.h"
#include "machine/PCBios.h"

namespace {

using Lines = std::vector<std::string>;


// The instructions ndisasm reads in Count bytes from Address, in 16-bit code.
Lines Disassemble(const uint8_t* Code, size_t Count) {
  const auto file = std::filesystem::temp_directory_path() / ("quorvane-bios-" + std::to_string(::getpid()) + ".bin");
  {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(Code), std::streamsize(Count));
  }
  Lines lines;
  if (FILE* p = ::popen(("ndisasm -b 16 " + file.string()).c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) {
      // Offset, bytes, then the instruction.
      std::istringstream in(buf);
      std::string offset, bytes, text, word;
      in >> offset >> bytes;
      while (in >> word) text += (text.empty() ? "" : " ") + word;
      lines.push_back(text);
    }
    ::pclose(p);
  }
  std::filesystem::remove(file);
  return lines;
}

class PCBiosDisassembly : public pctest::tPCTest {
protected:
  void SetUp() override {
    tPCTest::SetUp();
    if (!testsupport::HaveTool("ndisasm")) GTEST_SKIP() << "ndisasm (package nasm) is not installed";
  }
  Lines At(uint32_t Address, size_t Count) { return Disassemble(m->RAM + Address, Count); }
};

TEST_F(PCBiosDisassembly, StubsTimerTailAndResetJump) {
  Make(6);
  PowerUp(1, 4, true);
  for (uint8_t n : {0x09, 0x10, 0x13, 0x16, 0x19, 0x1A, 0x33, 0x67})
    EXPECT_EQ(At(pcbios::StubAddress(n) + 2, 4), (Lines{"sti", "retf 0x2"})) << std::hex << int(n);
  for (uint8_t n : {0x05, 0x14, 0x17, 0x70})
    EXPECT_EQ(At(pcbios::StubAddress(n), 1), (Lines{"iret"})) << std::hex << int(n);
  EXPECT_EQ(At(pcbios::StubAddress(8) + 2, 12),
            (Lines{"call 0xf020:0x1600", "push ax", "mov al,0x20", "out 0x20,al", "pop ax", "iret"}));
  EXPECT_EQ(At(0xFFFF0, 5), (Lines{"jmp 0xf000:0xe05b"}));
  EXPECT_EQ(At(0xFE05B, 2), (Lines{"int 0x19"}));
  EXPECT_EQ(At(0xFFF54, 5), (Lines{"jmp 0xf020:0x50"}));
  EXPECT_EQ(At(pcbios::EMSHeader, 5), (Lines{"jmp 0xf020:0x670"}));
  EXPECT_EQ(At(pcbios::MouseArea, 5), (Lines{"jmp 0xf020:0x15f0"}));
  EXPECT_EQ(At(pcbios::MouseEOITail, 7), (Lines{"push ax", "mov al,0x20", "out 0x20,al", "pop ax", "iret"}));
}

// The processors of the translating core from the 386 on push and pop the 32-bit registers.
TEST_F(PCBiosDisassembly, INT1CCallerOfEveryKind) {
  struct tCase {
    uint8_t Type, Kind;
    bool Wide;
  };
  for (tCase c : {tCase{5, CPUKIND_X86_8086, false}, {6, CPUKIND_X86_286, false}, {8, CPUKIND_I8086_386, false},
                  {8, CPUKIND_X86_386, true}, {9, CPUKIND_X86_486, true}, {10, CPUKIND_X86_P5, true}}) {
    Make(c.Type, c.Kind);
    PowerUp(0, 1, true);
    const char* r[7] = {"ax", "cx", "dx", "bx", "bp", "si", "di"};
    Lines want;
    for (const char* reg : r) want.push_back(std::string("push ") + (c.Wide ? "e" : "") + reg);
    for (const char* s : {"push es", "push ds", "int 0x1c", "pop ds", "pop es"}) want.push_back(s);
    for (int i = 6; i >= 0; i--) want.push_back(std::string("pop ") + (c.Wide ? "e" : "") + r[i]);
    want.push_back("retf");
    EXPECT_EQ(At(pcbios::INT1CCaller, c.Wide ? 35 : 21), want) << "kind " << int(c.Kind);
    const std::string ax = c.Wide ? "eax" : "ax";
    EXPECT_EQ(At(pcbios::StubAddress(8) + 2, c.Wide ? 14 : 12),
              (Lines{"call 0xf020:0x1600", "push " + ax, "mov al,0x20", "out 0x20,al", "pop " + ax, "iret"}))
        << "kind " << int(c.Kind);
    EXPECT_EQ(At(pcbios::MouseEOITail, c.Wide ? 9 : 7),
              (Lines{"push " + ax, "mov al,0x20", "out 0x20,al", "pop " + ax, "iret"}));
  }
}

}  // namespace

// The layout of the instruction templates: which entries hold one, and the index scheme of the
// group templates (the group timing tables' own).
#include "x86/pccod.h"

#include <string>

#include <gtest/gtest.h>

TEST(pccod, OpcodeTemplatesLeaveOutTheTwoByteTheEscapeAndTheTrapOpcodes) {
  int filled = 0;
  for (int op = 0; op < 256; op++) {
    bool empty = op == 0x0F || (op >= 0xD8 && op <= 0xDF) || op == 0xF1;
    EXPECT_EQ(std::string(pccod::OpcodeMnemonics[op]).empty(), empty) << std::hex << op;
    filled += !empty;
  }
  EXPECT_EQ(filled, 246);
  EXPECT_STREQ(pccod::OpcodeMnemonics[0x83], "@A2 r/m16,xim8");
  EXPECT_STREQ(pccod::OpcodeMnemonics[0xA0], "MOV AL,[im16]");
}

TEST(pccod, GroupTemplatesAreIndexedByKindWidthAndReg) {
  int filled = 0;
  for (int i = 0; i < 256; i++) {
    bool has = *pccod::GroupMnemonics[i] != 0;
    if (i >= 0x60) {
      EXPECT_FALSE(has) << std::hex << i;
    }
    filled += has;
  }
  EXPECT_EQ(filled, 77);
  EXPECT_STREQ(pccod::GroupMnemonics[1 * 16 + 8 + 0], "ADD r/m16,xim8");
  EXPECT_STREQ(pccod::GroupMnemonics[2 * 16 + 8 + 6], "SAL r/m16,1/CL/im8");
  EXPECT_STREQ(pccod::GroupMnemonics[3 * 16 + 8 + 6], "DIV DXAX,r/m16");
  EXPECT_STREQ(pccod::GroupMnemonics[0x3D], "IMUL AX,r/m8");
}

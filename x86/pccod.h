#pragma once
#include <array>
// Instruction templates of the x86 opcodes: the mnemonic with its operand pattern (r8, r16,
// r/m8, r/m16, seg, im8, im16, xim8 and sim8 for sign-extended bytes, rel8, rel16, [im16],
// cs:ip, 1/CL/im8). Group opcodes name their group; the group's own templates are indexed like
// the group timing tables, kind x 16 + w x 8 + reg.
namespace pccod {

// By the one-byte opcode; empty for 0Fh, the escape opcodes D8h-DFh and F1h.
extern const std::array<const char*, 256> OpcodeMnemonics;
// By kind x 16 + w x 8 + reg for the kinds 0 (80h/81h), 1 (82h/83h), 2 (shifts and rotates),
// 3 (F6h/F7h), 4 (FFh) and 5 (FEh); empty elsewhere.
extern const std::array<const char*, 256> GroupMnemonics;

}  // namespace pccod

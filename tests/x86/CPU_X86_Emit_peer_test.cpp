// Every fixed host form of the emitter against nasm (bits 64): the emitter's bytes for a
// table of instructions must equal nasm's for the same text.
#include "x86/CPU_X86_Emit.h"

#include <functional>
#include <sstream>
#include <vector>

#include "TestSupport.h"

using namespace X86Emit;

namespace {

// One comparison: a call that writes host code and the text from which nasm must produce the same
// bytes.
struct tCase {
  std::function<void(tEmitter&)> Emit;
  // May hold several lines, separated by \n, when the call emits several instructions.
  const char* Nasm;
};

// In 64-bit mode a 32-bit displacement is sign-extended, so an absolute address with bit 31 clear
// reaches the processor unchanged.
const uint32_t A = 0x12345678;  // an absolute address below 2 GB
// Used only as a number: it is cast to a pointer because Indexed takes one, ends up as the
// displacement, and is not read through.
const uint32_t T = 0x00401000;  // a table base

// Builds the table in the order in which both sides are laid out. Each text names the exact
// encoding wanted: "byte" or "dword" before an immediate fixes its width, and "short" or "near"
// fixes the form of a jump. A new case needs the same care, or nasm may pick another valid form
// and the bytes will differ.
std::vector<tCase> Cases() {
  // Some arguments read differently from the text. The size picks the register name, so RAX with
  // S8 is al. The last argument of Indexed is a shift, so 2 means *4. A shift count of -1 means
  // CL. An immediate is cut to the operand size and shortened where sign extension restores it:
  // FFFEh with S16 becomes byte -2, while 300 needs the full width. BitImm and BitReg take 4 to 7
  // for bt, bts, btr and btc.
  return {
      {[](tEmitter& e) { e.Mov(S32, RAX, Abs(A)); }, "mov eax, [abs 0x12345678]"},
      {[](tEmitter& e) { e.Mov(S16, RAX, Abs(A)); }, "mov ax, [abs 0x12345678]"},
      {[](tEmitter& e) { e.Mov(S8, tReg(AH), Abs(A)); }, "mov ah, [abs 0x12345678]"},
      {[](tEmitter& e) { e.Mov(S8, Abs(A), tReg(DL)); }, "mov [abs 0x12345678], dl"},
      {[](tEmitter& e) { e.Mov(S32, Abs(A), RSI); }, "mov [abs 0x12345678], esi"},
      {[](tEmitter& e) { e.Mov(S16, Abs(A), RDX); }, "mov [abs 0x12345678], dx"},
      {[](tEmitter& e) { e.Mov(S64, RAX, Abs(A)); }, "mov rax, [abs 0x12345678]"},
      {[](tEmitter& e) { e.Mov(S32, RSI, RCX); }, "mov esi, ecx"},
      {[](tEmitter& e) { e.Mov(S8, tReg(AH), tReg(AL)); }, "mov ah, al"},
      {[](tEmitter& e) { e.Mov(S8, RDX, Indexed(RSI, reinterpret_cast<void*>(uintptr_t(T)))); },
       "mov dl, [rsi + 0x401000]"},
      {[](tEmitter& e) { e.Mov(S16, Indexed(RSI, reinterpret_cast<void*>(uintptr_t(T))), RAX); },
       "mov [rsi + 0x401000], ax"},
      {[](tEmitter& e) { e.Mov(S32, RAX, Indexed(RCX, reinterpret_cast<void*>(uintptr_t(T)), 2)); },
       "mov eax, [rcx*4 + 0x401000]"},
      {[](tEmitter& e) { e.Mov(S8, RDX, At(RAX)); }, "mov dl, [rax]"},
      {[](tEmitter& e) { e.Mov(S32, RSI, At(RSI)); }, "mov esi, [rsi]"},
      {[](tEmitter& e) { e.Mov(S32, RAX, At(RSP, 8)); }, "mov eax, [rsp + 8]"},
      {[](tEmitter& e) { e.Mov(S32, RAX, At(RBP)); }, "mov eax, [rbp + 0]"},
      {[](tEmitter& e) { e.Mov(S32, RAX, At(RAX, 0x1000)); }, "mov eax, [rax + 0x1000]"},
      {[](tEmitter& e) { e.Mov(S32, RAX, At(RDI, -4)); }, "mov eax, [rdi - 4]"},
      {[](tEmitter& e) { e.MovImm(S8, RAX, 0x7F); }, "mov al, 0x7F"},
      {[](tEmitter& e) { e.MovImm(S16, RDI, 0x1234); }, "mov di, 0x1234"},
      {[](tEmitter& e) { e.MovImm(S32, RSI, 0x89ABCDEF); }, "mov esi, 0x89ABCDEF"},
      {[](tEmitter& e) { e.MovImm(S8, Abs(A), 0xFF); }, "mov byte [abs 0x12345678], 0xFF"},
      {[](tEmitter& e) { e.MovImm(S16, Abs(A), 0xBEEF); }, "mov word [abs 0x12345678], 0xBEEF"},
      {[](tEmitter& e) { e.MovImm(S32, Abs(A), 0x7FFFFFFF); }, "mov dword [abs 0x12345678], 0x7FFFFFFF"},
      {[](tEmitter& e) { e.Movzx(S32, RAX, S8, Abs(A)); }, "movzx eax, byte [abs 0x12345678]"},
      {[](tEmitter& e) { e.Movzx(S16, RAX, S8, Abs(A)); }, "movzx ax, byte [abs 0x12345678]"},
      {[](tEmitter& e) { e.Movzx(S32, RSI, S16, Abs(A)); }, "movzx esi, word [abs 0x12345678]"},
      {[](tEmitter& e) { e.Movzx(S32, RSI, S16, RSI); }, "movzx esi, si"},
      {[](tEmitter& e) { e.Movzx(S32, RAX, S16, At(RAX, 6)); }, "movzx eax, word [rax + 6]"},
      {[](tEmitter& e) { e.Movsx(S32, RAX, S8, RAX); }, "movsx eax, al"},
      {[](tEmitter& e) { e.Movsx(S16, RAX, S8, Abs(A)); }, "movsx ax, byte [abs 0x12345678]"},
      {[](tEmitter& e) { e.Movsx(S32, RDI, S16, RDI); }, "movsx edi, di"},
      {[](tEmitter& e) { e.Lea(S32, RCX, At(RSI, 1)); }, "lea ecx, [rsi + 1]"},
      {[](tEmitter& e) { e.Alu(ALU_ADD, S8, Abs(A), RAX); }, "add [abs 0x12345678], al"},
      {[](tEmitter& e) { e.Alu(ALU_ADC, S16, Abs(A), RAX); }, "adc [abs 0x12345678], ax"},
      {[](tEmitter& e) { e.Alu(ALU_SBB, S32, Abs(A), RAX); }, "sbb [abs 0x12345678], eax"},
      {[](tEmitter& e) { e.Alu(ALU_XOR, S16, RDX, Abs(A)); }, "xor dx, [abs 0x12345678]"},
      {[](tEmitter& e) { e.Alu(ALU_CMP, S8, RAX, Abs(A)); }, "cmp al, [abs 0x12345678]"},
      {[](tEmitter& e) { e.Alu(ALU_SUB, S32, RSI, RDI); }, "sub esi, edi"},
      {[](tEmitter& e) { e.Alu(ALU_OR, S32, RCX, RAX); }, "or ecx, eax"},
      {[](tEmitter& e) { e.Alu(ALU_AND, S16, RSI, RDI); }, "and si, di"},
      {[](tEmitter& e) { e.AluImm(ALU_ADD, S16, Abs(A), 3); }, "add word [abs 0x12345678], byte 3"},
      {[](tEmitter& e) { e.AluImm(ALU_ADD, S16, Abs(A), 0xFFFE); }, "add word [abs 0x12345678], byte -2"},
      {[](tEmitter& e) { e.AluImm(ALU_SUB, S32, Abs(A), 300); }, "sub dword [abs 0x12345678], dword 300"},
      {[](tEmitter& e) { e.AluImm(ALU_AND, S8, Abs(A), 0xFE); }, "and byte [abs 0x12345678], 0xFE"},
      {[](tEmitter& e) { e.AluImm(ALU_OR, S16, Abs(A), 0x8000); }, "or word [abs 0x12345678], word 0x8000"},
      {[](tEmitter& e) { e.AluImm(ALU_CMP, S32, RSI, 0x10000); }, "cmp esi, dword 0x10000"},
      {[](tEmitter& e) { e.AluImm(ALU_AND, S32, RCX, 0xFFFFF72A); }, "and ecx, dword 0xFFFFF72A"},
      {[](tEmitter& e) { e.AluImm(ALU_CMP, S8, RCX, 3); }, "cmp cl, 3"},
      {[](tEmitter& e) { e.AluImm(ALU_CMP, S32, Abs(A), 0xFFFFFFFF); }, "cmp dword [abs 0x12345678], byte -1"},
      {[](tEmitter& e) { e.Test(S8, Abs(A), RAX); }, "test [abs 0x12345678], al"},
      {[](tEmitter& e) { e.Test(S32, RCX, RCX); }, "test ecx, ecx"},
      {[](tEmitter& e) { e.TestImm(S8, Abs(A), 0x40); }, "test byte [abs 0x12345678], 0x40"},
      {[](tEmitter& e) { e.TestImm(S16, Abs(A), 0x800); }, "test word [abs 0x12345678], 0x800"},
      {[](tEmitter& e) {
         // Encodes as F6 81 00 10 40 00 F6: the opcode, the address byte, the displacement low
         // byte first, then the immediate, which happens to equal the opcode.
         e.TestImm(S8, Indexed(RCX, reinterpret_cast<void*>(uintptr_t(T))), 0xF6);
       }, "test byte [rcx + 0x401000], 0xF6"},
      {[](tEmitter& e) { e.Unary(UN_NEG, S16, Abs(A)); }, "neg word [abs 0x12345678]"},
      {[](tEmitter& e) { e.Unary(UN_NOT, S8, Abs(A)); }, "not byte [abs 0x12345678]"},
      {[](tEmitter& e) { e.Unary(UN_MUL, S8, Abs(A)); }, "mul byte [abs 0x12345678]"},
      {[](tEmitter& e) { e.Unary(UN_IMUL, S32, Abs(A)); }, "imul dword [abs 0x12345678]"},
      {[](tEmitter& e) { e.Unary(UN_DIV, S32, RCX); }, "div ecx"},
      {[](tEmitter& e) { e.Inc(S16, Abs(A)); }, "inc word [abs 0x12345678]"},
      {[](tEmitter& e) { e.Dec(S8, Abs(A)); }, "dec byte [abs 0x12345678]"},
      {[](tEmitter& e) { e.Dec(S32, RCX); }, "dec ecx"},
      {[](tEmitter& e) { e.Shift(SH_SHL, S16, Abs(A), 1); }, "shl word [abs 0x12345678], 1"},
      {[](tEmitter& e) { e.Shift(SH_RCR, S8, Abs(A), -1); }, "rcr byte [abs 0x12345678], cl"},
      {[](tEmitter& e) { e.Shift(SH_SAR, S32, Abs(A), 5); }, "sar dword [abs 0x12345678], 5"},
      {[](tEmitter& e) { e.Shift(SH_SHR, S32, RCX, 10); }, "shr ecx, 10"},
      {[](tEmitter& e) { e.Shift(SH_SHL, S8, RAX, 3); }, "shl al, 3"},
      {[](tEmitter& e) { e.ShiftD(false, S16, Abs(A), RAX, 4); }, "shld [abs 0x12345678], ax, 4"},
      {[](tEmitter& e) { e.ShiftD(true, S32, Abs(A), RAX, -1); }, "shrd [abs 0x12345678], eax, cl"},
      {[](tEmitter& e) { e.Imul(S16, RAX, Abs(A)); }, "imul ax, [abs 0x12345678]"},
      {[](tEmitter& e) { e.Imul(S32, RAX, Abs(A), -3); }, "imul eax, [abs 0x12345678], byte -3"},
      {[](tEmitter& e) { e.Imul(S16, RAX, Abs(A), 1000); }, "imul ax, [abs 0x12345678], word 1000"},
      {[](tEmitter& e) { e.Xchg(S16, Abs(A), RAX); }, "xchg [abs 0x12345678], ax"},
      {[](tEmitter& e) { e.Xadd(S8, Abs(A), RAX); }, "xadd [abs 0x12345678], al"},
      {[](tEmitter& e) { e.Cmpxchg(S32, Abs(A), RDX); }, "cmpxchg [abs 0x12345678], edx"},
      {[](tEmitter& e) { e.Bswap(S32, RAX); }, "bswap eax"},
      {[](tEmitter& e) { e.Bswap(S16, RAX); }, "db 0x66, 0x0F, 0xC8"},
      {[](tEmitter& e) { e.BitImm(4, S32, Abs(A), 0); }, "bt dword [abs 0x12345678], 0"},
      {[](tEmitter& e) { e.BitImm(5, S16, Abs(A), 9); }, "bts word [abs 0x12345678], 9"},
      {[](tEmitter& e) { e.BitReg(7, S16, Abs(A), RAX); }, "btc [abs 0x12345678], ax"},
      {[](tEmitter& e) { e.BitReg(6, S32, Abs(A), RAX); }, "btr [abs 0x12345678], eax"},
      {[](tEmitter& e) { e.Bsf(S16, RAX, Abs(A)); }, "bsf ax, [abs 0x12345678]"},
      {[](tEmitter& e) { e.Bsr(S32, RAX, Abs(A)); }, "bsr eax, [abs 0x12345678]"},
      {[](tEmitter& e) { e.Cbw(S16); }, "cbw"},
      {[](tEmitter& e) { e.Cbw(S32); }, "cwde"},
      {[](tEmitter& e) { e.Cwd(S16); }, "cwd"},
      {[](tEmitter& e) { e.Cwd(S32); }, "cdq"},
      {[](tEmitter& e) { e.Setcc(CC_O, AL); }, "seto al"},
      {[](tEmitter& e) { e.Setcc(CC_NE, Abs(A)); }, "setne byte [abs 0x12345678]"},
      {[](tEmitter& e) { e.Lahf(); e.Sahf(); e.Pushfq(); e.Popfq(); }, "lahf\nsahf\npushfq\npopfq"},
      {[](tEmitter& e) { e.Cmc(); e.Clc(); e.Stc(); e.Nop(); e.Ret(); }, "cmc\nclc\nstc\nnop\nret"},
      {[](tEmitter& e) { e.Push(RAX); e.Pop(RDX); }, "push rax\npop rdx"},
      {[](tEmitter& e) { e.AddRsp(8); e.AddRsp(-8); e.AddRsp(256); }, "add rsp, byte 8\nsub rsp, byte 8\nadd rsp, 256"},
      {[](tEmitter& e) { e.CallIndirect(reinterpret_cast<void*>(uintptr_t(A))); }, "call [abs 0x12345678]"},
      {[](tEmitter& e) { e.JmpIndirect(At(RAX, 16)); }, "jmp [rax + 16]"},
      {[](tEmitter& e) { e.CallReg(RDI); }, "call rdi"},
      {[](tEmitter& e) {
         tLabel l;
         // The target is still unknown, so the true asks for the short form in advance. Bind fills
         // in the displacement, which is 1 for the single NOP jumped over.
         e.Jcc(CC_E, l, true);
         e.Nop();
         e.Bind(l);
         // The label is already bound, so the distance is known and the emitter takes the short
         // form unasked. The jump goes to itself: EB FE, a displacement of -2.
         e.Jmp(l);
       }, "je short .l\nnop\n.l: jmp short .l"},
      {[](tEmitter& e) {
         tLabel l;
         // Without the flag a forward jump gets the near form with a 32-bit displacement.
         e.Jcc(CC_AE, l);
         e.Jmp(l);
         e.Nop();
         // Two jumps wait for this one label and both must be filled in. The first skips the
         // 5-byte jump and the NOP, a displacement of 6; the second skips only the NOP, a
         // displacement of 1.
         e.Bind(l);
       }, "jae near .l\njmp near .l\nnop\n.l:"},
  };
}

}  // namespace

TEST(X86Emit, FixedFormsMatchNasm) {
  // Without nasm there is nothing to compare with, so the test is skipped, not failed.
  SKIP_UNLESS_TOOL("nasm");
  testsupport::TempDir dir;
  std::vector<tCase> cases = Cases();
  std::ostringstream src;
  src << "bits 64\n";
  std::vector<uint8_t> mine;
  // Offset in mine at which each case begins; used to name the case when a byte differs.
  std::vector<size_t> starts;
  uint8_t buf[64];
  for (size_t i = 0; i < cases.size(); i++) {
    // A new emitter over the same buffer for each case. The code is compared at another position
    // than it was written, which works because the operands are absolute or relative to a label
    // within the same case.
    tEmitter e(buf, buf + sizeof buf);
    cases[i].Emit(e);
    // Stops at once, because an emitter that has overflowed has not written the whole case and the
    // later bytes would no longer line up.
    ASSERT_FALSE(e.Overflow) << cases[i].Nasm;
    starts.push_back(mine.size());
    // Ptr stands one past the last byte written, so this copies exactly the code of this case.
    mine.insert(mine.end(), buf, e.Ptr);
    // The numbered label also opens a new scope for nasm's local labels, which lets more than one
    // case use .l.
    src << "c" << i << ":\n" << cases[i].Nasm << "\n";
  }
  testsupport::WriteFileText(dir.file("forms.asm"), src.str());
  // The bin format has no header or sections around the code, so offsets in the file match offsets
  // in mine.
  ASSERT_EQ(testsupport::RunCommand("nasm -f bin -o " + dir.file("forms.bin") + " " + dir.file("forms.asm")), 0);
  std::string bin = testsupport::ReadFileText(dir.file("forms.bin"));
  // Copied into unsigned bytes, since a plain char may be negative and 8Bh would then not compare
  // equal.
  std::vector<uint8_t> theirs(bin.begin(), bin.end());
  // Only the common length is compared here; a difference in length alone is left to the check at
  // the end.
  size_t n = std::min(mine.size(), theirs.size());
  for (size_t k = 0; k < n; k++) {
    if (mine[k] == theirs[k]) continue;
    // Finds the last case that starts at or before byte k. With starts 0, 7 and 15, byte 9 belongs
    // to case 1 and is reported as its byte 2. FAIL leaves the test at the first difference, since
    // one wrong length shifts everything behind it.
    size_t c = 0;
    while (c + 1 < starts.size() && starts[c + 1] <= k) c++;
    FAIL() << "byte " << k - starts[c] << " of \"" << cases[c].Nasm << "\" differs: ours "
           << std::hex << int(mine[k]) << ", nasm " << int(theirs[k]);
  }
  // Catches the case where one side is just the beginning of the other, which the loop cannot see.
  EXPECT_EQ(mine.size(), theirs.size());
}

TEST(X86Emit, RefusesWhatDoesNotFit) {
  uint8_t buf[8] = {};
  tEmitter e(buf, buf + 8);
  // One opcode byte, two address bytes, 4 of displacement and 4 of immediate make 11, three more
  // than the buffer holds.
  e.MovImm(S32, Abs(0x1000), 1);  // 11 bytes
  EXPECT_TRUE(e.Overflow);
  // The instruction is refused as a whole: Ptr does not move, and the zeroed buffer shows below
  // that its first byte was not touched either.
  EXPECT_EQ(e.Ptr, buf);
  // One byte would fit in the eight free ones, but the earlier refusal stays in force, so code
  // with a gap in it cannot come out.
  e.Ret();  // nothing more after a refusal
  EXPECT_EQ(e.Ptr, buf);
  EXPECT_EQ(buf[0], 0);
}

TEST(X86Emit, ShortJumpOutOfReachIsAFault) {
  uint8_t buf[512];
  tEmitter e(buf, buf + sizeof buf);
  tLabel l;
  // The short form is demanded here, before the distance is known. Its displacement is a signed
  // byte and reaches at most 127 bytes forward.
  e.Jmp(l, true);
  for (int i = 0; i < 200; i++) e.Nop();
  // The target is 200 bytes past the jump, too far for the short form, and only now can that be
  // noticed. The code takes 202 of 512 bytes, so Overflow here comes from the distance and not
  // from lack of room.
  e.Bind(l);
  EXPECT_TRUE(e.Overflow);
}

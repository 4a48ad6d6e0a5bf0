/*
 * Reads captured one-instruction cases from JSON lines and replays them on a bare x86 machine.
 * ReadSingleStepFile builds each case through ReadCase, ReadRegs and ReadRAM, while
 * tSingleStepMetadata supplies the flag mask that the caller hands to RunSingleStepCase. That
 * function loads memory and registers, steps once, collects the differences as text and zeroes the
 * bytes the case named. A bench can serve many cases in a row, so this last step matters to the
 * next case.
 */
#include "SingleStepTests.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include <nlohmann/json.hpp>
#include <zlib.h>

namespace x86test {

// The order must match the SS_ enum: ReadRegs and the difference text index this array by it.
const char* const SingleStepRegNames[SS_REGCOUNT] = {"ax", "bx", "cx", "dx", "cs", "ss", "ds",
                                                     "es", "sp", "bp", "si", "di", "ip", "flags"};

namespace {

using nlohmann::json;

bool ReadWholeGz(const std::string& Path, std::string& Text, std::string& Error) {
  gzFile f = gzopen(Path.c_str(), "rb");
  if (!f) {
    Error = "cannot open " + Path;
    return false;
  }
  char buf[1 << 16];
  int n;
  while ((n = gzread(f, buf, sizeof buf)) > 0) Text.append(buf, size_t(n));
  // gzread returns 0 at the end of the data and a negative number on an error, so n tells why the
  // loop stopped.
  bool ok = n == 0;
  if (!ok) Error = "cannot read " + Path;
  gzclose(f);
  return ok;
}

// With All, every register must be present, as the initial state needs. Without it, a missing
// register leaves Has false, which RunSingleStepCase takes as unchanged.
bool ReadRegs(const json& J, tSingleStepRegs& R, bool All) {
  if (!J.is_object()) return false;
  for (int i = 0; i < SS_REGCOUNT; i++) {
    auto it = J.find(SingleStepRegNames[i]);
    if (it == J.end()) {
      if (All) return false;
      continue;
    }
    // Negative, fractional and oversized numbers are refused, not cut to 16 bits: 70000 makes the
    // case malformed.
    if (!it->is_number_unsigned() || it->get<uint64_t>() > 0xFFFF) return false;
    R.Has[i] = true;
    R.Value[i] = uint16_t(it->get<uint64_t>());
  }
  return true;
}

bool ReadRAM(const json& J, std::vector<std::pair<uint32_t, uint8_t>>& RAM) {
  if (!J.is_array()) return false;
  for (const json& p : J) {
    if (!p.is_array() || p.size() != 2 || !p[0].is_number_unsigned() || !p[1].is_number_unsigned())
      return false;
    uint64_t a = p[0].get<uint64_t>(), v = p[1].get<uint64_t>();
    // RunSingleStepCase indexes the machine's RAM with these addresses without another check, so
    // the limit has to be kept here.
    if (a >= uint64_t(kBareRAMBytes) || v > 0xFF) return false;
    RAM.push_back({uint32_t(a), uint8_t(v)});
  }
  return true;
}

bool ReadCase(const json& J, tSingleStepCase& C) {
  if (!J.is_object() || !J.contains("initial") || !J.contains("final")) return false;
  if (J.contains("name") && J["name"].is_string()) C.Name = J["name"].get<std::string>();
  if (J.contains("hash") && J["hash"].is_string()) C.Hash = J["hash"].get<std::string>();
  const json& in = J["initial"];
  const json& out = J["final"];
  if (!in.is_object() || !out.is_object() || !in.contains("regs") || !in.contains("ram")) return false;
  if (!ReadRegs(in["regs"], C.Initial, true) || !ReadRAM(in["ram"], C.InitialRAM)) return false;
  // The final registers and memory may both be left out, but what is present must be well formed.
  if (out.contains("regs") && !ReadRegs(out["regs"], C.Final, false)) return false;
  if (out.contains("ram") && !ReadRAM(out["ram"], C.FinalRAM)) return false;
  if (J.contains("exception")) {
    const json& e = J["exception"];
    if (!e.is_object() || !e.contains("number") || !e.contains("flag_address")) return false;
    C.HasException = true;
    C.ExceptionNumber = uint8_t(e["number"].get<uint64_t>());
    C.FlagAddress = uint32_t(e["flag_address"].get<uint64_t>());
  }
  return true;
}

// Pads with zeros to at least Digits places: 0x500 with 6 digits gives 000500.
std::string Hex(uint32_t V, int Digits) {
  char b[16];
  std::snprintf(b, sizeof b, "%0*X", Digits, V);
  return b;
}

}  // namespace

// Cases are appended to what the vector already holds, and those read before a malformed line stay
// in it.
bool ReadSingleStepFile(const std::string& Path, std::vector<tSingleStepCase>& Cases,
                        std::string& Error) {
  std::string text;
  if (!ReadWholeGz(Path, text, Error)) return false;
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Blank lines are counted before they are skipped, so the number in an error is the line's
    // place in the file.
    number++;
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    tSingleStepCase c;
    // The false turns off parse exceptions; bad JSON comes back as a discarded value instead.
    json j = json::parse(line, nullptr, false);
    if (j.is_discarded() || !ReadCase(j, c)) {
      Error = Path + ":" + std::to_string(number) + ": not a test case";
      return false;
    }
    Cases.push_back(std::move(c));
  }
  return true;
}

bool tSingleStepMetadata::Load(const std::string& Path, std::string& Error) {
  std::string text;
  if (!ReadWholeGz(Path, text, Error)) return false;  // gzread reads plain files as they are
  json j = json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.contains("opcodes") || !j["opcodes"].is_object()) {
    Error = Path + ": not a metadata file";
    return false;
  }
  // A missing or mistyped mask leaves the default FFFFh, so all flags are compared.
  auto entryOf = [](const json& E) {
    tEntry e;
    if (E.contains("flags-mask") && E["flags-mask"].is_number_unsigned())
      e.Mask = uint16_t(E["flags-mask"].get<uint64_t>());
    if (E.contains("status") && E["status"].is_string()) e.Status = E["status"].get<std::string>();
    return e;
  };
  for (auto& [op, e] : j["opcodes"].items()) {
    if (!e.is_object()) continue;
    // An opcode with a "reg" object gets an entry of its own and one for each member: "F6" with
    // member "7" also gives "F6.7", the form of the test files' base names.
    Entries[op] = entryOf(e);
    if (e.contains("reg") && e["reg"].is_object())
      for (auto& [r, re] : e["reg"].items())
        if (re.is_object()) Entries[op + "." + r] = entryOf(re);
  }
  return true;
}

uint16_t tSingleStepMetadata::FlagsMask(const std::string& Base) const {
  auto it = Entries.find(Base);
  return it == Entries.end() ? 0xFFFF : it->second.Mask;
}

std::string tSingleStepMetadata::Status(const std::string& Base) const {
  auto it = Entries.find(Base);
  return it == Entries.end() ? std::string() : it->second.Status;
}

std::vector<std::string> SingleStepFilesIn(const std::string& Folder) {
  std::vector<std::string> files;
  std::error_code ec;
  // With the error code, a folder that cannot be opened gives an empty list instead of an
  // exception.
  for (const auto& e : std::filesystem::directory_iterator(Folder, ec)) {
    const std::string n = e.path().filename().string();
    auto ends = [&](const std::string& Ext) {
      return n.size() > Ext.size() && n.compare(n.size() - Ext.size(), Ext.size(), Ext) == 0;
    };
    if (e.is_regular_file(ec) && (ends(".jsonl.gz") || ends(".jsonl"))) files.push_back(e.path().string());
  }
  // Directory iteration has no fixed order; sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

std::string SingleStepBaseName(const std::string& Path) {
  // Without a slash, find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
  // string.
  std::string b = Path.substr(Path.find_last_of('/') + 1);
  for (const char* ext : {".jsonl.gz", ".jsonl", ".json.gz", ".json"}) {
    size_t n = std::string(ext).size();
    if (b.size() > n && b.compare(b.size() - n, n, ext) == 0) return b.substr(0, b.size() - n);
  }
  return b;
}

tSuite SuiteFor(uint8_t Kind) {
  return Kind == CPUKIND_I8086_8086 || Kind == CPUKIND_X86_8086 ? tSuite::I8086 : tSuite::I80286;
}

tCaseResult RunSingleStepCase(tX86BareComputer& Bench, const tStepOne& Step, tSuite Suite,
                              const tSingleStepCase& Case, uint16_t FlagsMask) {
  tX86BareMachine& m = *Bench.Machine;
  Bench.Reinit(false);

  // Memory is "don't care" outside the listed bytes; only those are set, and put back after.
  for (auto [a, v] : Case.InitialRAM) m.RAM[a] = v;

  // The changed flags live in a copy, because the expected values below must start from what was
  // really loaded.
  tSingleStepRegs start = Case.Initial;
  // The 286 cases were loaded with random IOPL and NT, which real mode cannot hold.
  if (Suite == tSuite::I80286) start.Value[SS_FLAGS] &= 0x0FFF;
  tX86Registers& r = Bench.CPU->Regs;
  static const int gpr[] = {X86_EAX, X86_EBX, X86_ECX, X86_EDX};
  // This relies on SS_AX to SS_DX being consecutive and in the order of gpr. Set32 also clears the
  // upper halves, so 32-bit cores start with nothing left there.
  for (int i = 0; i < 4; i++) r.Set32(gpr[i], start.Value[SS_AX + i]);
  r.Set32(X86_ESP, start.Value[SS_SP]);
  r.Set32(X86_EBP, start.Value[SS_BP]);
  r.Set32(X86_ESI, start.Value[SS_SI]);
  r.Set32(X86_EDI, start.Value[SS_DI]);
  r.Set32(X86_EIP, start.Value[SS_IP]);
  r.Set32(X86_EFLAGS, start.Value[SS_FLAGS]);
  r.LoadRealSegment(SEG_CS, start.Value[SS_CS]);
  r.LoadRealSegment(SEG_SS, start.Value[SS_SS]);
  r.LoadRealSegment(SEG_DS, start.Value[SS_DS]);
  r.LoadRealSegment(SEG_ES, start.Value[SS_ES]);

  Step(Bench);
  // The 286 rig ends each case on a HLT after the instruction (or at the target of a transfer).
  if (Suite == tSuite::I80286) r.Set16(X86_EIP, uint16_t(r.Get16(X86_EIP) + 1));

  // Listed in the order of the SS_ enum, as the loops below pair it with want by index.
  uint16_t have[SS_REGCOUNT] = {
      r.Get16(X86_EAX), r.Get16(X86_EBX), r.Get16(X86_ECX), r.Get16(X86_EDX),
      r.Seg[SEG_CS].Selector, r.Seg[SEG_SS].Selector, r.Seg[SEG_DS].Selector,
      r.Seg[SEG_ES].Selector, r.Get16(X86_ESP), r.Get16(X86_EBP), r.Get16(X86_ESI),
      r.Get16(X86_EDI), r.Get16(X86_EIP), r.Get16(X86_EFLAGS)};
  uint16_t want[SS_REGCOUNT];
  // A register the case does not list must keep its starting value. It comes from start, not
  // Case.Initial, or unlisted 286 flags would be expected with the bits cleared above.
  for (int i = 0; i < SS_REGCOUNT; i++)
    want[i] = Case.Final.Has[i] ? Case.Final.Value[i] : start.Value[i];

  tCaseResult res;
  std::string& d = res.Differences;
  for (int i = 0; i < SS_REGCOUNT; i++) {
    uint16_t mask = i == SS_FLAGS ? FlagsMask : 0xFFFF;
    if ((have[i] & mask) != (want[i] & mask))
      d += std::string(SingleStepRegNames[i]) + ": want " + Hex(want[i], 4) + ", have " +
           Hex(have[i], 4) + (mask != 0xFFFF ? " (mask " + Hex(mask, 4) + ")" : "") + "\n";
  }

  // The flags word an exception pushed holds the same undefined bits.
  // Where it lies follows from the final SS:SP: the files' own flag address is one byte low
  // where SP was odd.
  bool frame = Case.HasException ||
               (Suite == tSuite::I8086 && want[SS_CS] == 0 && want[SS_IP] == 0x400);
  // IP, CS and flags lie at SP, SP+2 and SP+4 after the entry. The offset wraps at 16 bits before
  // the segment is added: SS=1000h, SP=FFFEh gives offset 2 and address 10002h. The sum then wraps
  // at 20 bits for the 8086 suite, 24 for the 286.
  uint32_t flagAt = (uint32_t(want[SS_SS]) * 16 + uint16_t(want[SS_SP] + 4)) &
                    (Suite == tSuite::I8086 ? 0xFFFFF : 0xFFFFFF);
  for (auto [a, v] : Case.FinalRAM) {
    // The flags word is stored low byte first, so each byte gets its half of the mask: FFEFh gives
    // EFh at flagAt and FFh at the next address.
    uint8_t mask = 0xFF;
    if (frame && a == flagAt) mask = uint8_t(FlagsMask);
    if (frame && a == ((flagAt + 1) & (Suite == tSuite::I8086 ? 0xFFFFF : 0xFFFFFF)))
      mask = uint8_t(FlagsMask >> 8);
    uint8_t got = m.RAM[a];
    if ((got & mask) != (v & mask))
      d += "[" + Hex(a, 6) + "]: want " + Hex(v, 2) + ", have " + Hex(got, 2) + "\n";
  }
  res.Passed = d.empty();

  // Both lists are cleared, since an instruction may write to addresses that only the final list
  // names.
  for (auto [a, v] : Case.InitialRAM) m.RAM[a] = 0;
  for (auto [a, v] : Case.FinalRAM) m.RAM[a] = 0;
  return res;
}

}  // namespace x86test

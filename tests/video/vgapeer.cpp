// The VGA peer cases (VGAPeerCases.h) for tools/vga_qemu_golden.py:
//   vgapeer asm DIR   one nasm source a script (including tests/video/peer/vga_ops.asm) and
//                     DIR/manifest.txt: "results N" for the results script, "NAME screen"
//                     for each picture
//   vgapeer png DIR   this adapter's own picture of each picture case, to look at beside
//                     qemu's
#include <cstdio>
#include <fstream>
#include <string>

#include "host/Files.h"
#include "runner/QRun.h"
#include "video/VGAPeerCases.h"
#include "video/VID_VGA.h"

namespace {

bool WriteAsm(const std::string& Path, const vgascript::tScript& Script) {
  std::ofstream f(Path);
  f << "; made by build/bin/vgapeer from tests/video/VGAPeerCases.h\n%include \"vga_ops.asm\"\nscript:\n";
  const std::vector<uint8_t> code = vgascript::Encode(Script);
  for (size_t i = 0; i < code.size(); i += 16) {
    f << "    db ";
    for (size_t j = i; j < code.size() && j < i + 16; j++) f << (j > i ? ", " : "") << int(code[j]);
    f << "\n";
  }
  f << "prog_end:\n    times (CHUNK_SECTORS * 512 - (prog_end - prog_start) % (CHUNK_SECTORS * 512)) % "
       "(CHUNK_SECTORS * 512) db 0\n";
  return bool(f);
}

int Asm(const std::string& Dir) {
  std::ofstream manifest(Dir + "/manifest.txt");
  const vgascript::tScript results = vgapeer::ResultsScript();
  size_t reads = 0;
  for (const vgascript::tOp& op : results.Ops) reads += op.Code == vgascript::OpRead;
  if (!WriteAsm(Dir + "/results.asm", results)) return 1;
  manifest << "results " << reads << "\n";
  for (const vgapeer::tPicture& p : vgapeer::Pictures()) {
    if (p.Dump() != p.Name) continue;  // compared with another picture's dump
    if (!WriteAsm(Dir + "/" + p.Name + ".asm", p.Script)) return 1;
    manifest << p.Name << " screen\n";
  }
  return manifest ? 0 : 1;
}

int Png(const std::string& Dir) {
  for (const vgapeer::tPicture& p : vgapeer::Pictures()) {
    tVID_VGA v;
    vgascript::RunScript(v, p.Script);
    std::unique_ptr<tPlxBitmap> bitmap;
    std::vector<uint8_t> png;
    if (!videotest::Render(v, bitmap) || !qrun::EncodePNG(*videotest::Picture(v, *bitmap), png) ||
        !host::WriteFileAtomic(Dir + "/" + p.Name + ".png", png.data(), png.size()))
      return std::fprintf(stderr, "cannot write %s\n", p.Name.c_str()), 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc == 3 ? argv[1] : "";
  if (what == "asm") return Asm(argv[2]);
  if (what == "png") return Png(argv[2]);
  std::fprintf(stderr, "usage: vgapeer asm|png DIR\n");
  return 2;
}

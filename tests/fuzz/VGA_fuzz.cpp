// The VGA adapter's outside input: its state record (which the PC model's state file will
// carry) and a guest's port and memory accesses.
//
// An input starting with 'S' patches a record saved from a busy adapter: after the letter,
// groups of a 3-byte offset into the record's fields (the memory's bulk left out) and a
// value; the record is loaded, then rendered and driven a little. Any other input is a
// guest: triples of an operation, an operand and a value (port writes and reads, memory
// writes and reads, pointer moves, renders). QUORVANE_FUZZ_SEEDS=<dir> writes seeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/Files.h"
#include "host/Stream.h"
#include "video/VGAScript.h"
#include "video/VID_VGA.h"
#include "video/VideoTestSupport.h"

namespace {

constexpr size_t MemoryAt = 33, MemoryBytes = 0x40000;
const uint16_t Ports[] = {0x3B4, 0x3B5, 0x3BA, 0x3C0, 0x3C1, 0x3C2, 0x3C3, 0x3C4, 0x3C5, 0x3C7, 0x3C8, 0x3C9,
                          0x3CA, 0x3CC, 0x3CE, 0x3CF, 0x3D4, 0x3D5, 0x3D8, 0x3D9, 0x3DA, 0x3DB, 0x3DC};

std::vector<uint8_t> Saved() {
  static std::vector<uint8_t> good = [] {
    tVID_VGA v;
    vgascript::RunScript(v, vgascript::SetMode(0x12));
    for (uint32_t i = 0; i < 5000; i++) v.WriteMemory(0xA0000 + i * 3, uint8_t(i));
    v.SetTiming(4772727, 7350, 0);
    v.SetMouseCursorVisible(true);
    std::unique_ptr<tPlxBitmap> b;
    videotest::Render(v, b);
    host::tStream s;
    v.SaveState(s);
    return s.Bytes();
  }();
  return good;
}

void Drive(tVID_VGA& V, const uint8_t* Data, size_t Size) {
  std::unique_ptr<tPlxBitmap> bitmap;
  for (size_t i = 0; i + 3 <= Size; i += 3) {
    const uint8_t op = Data[i], a = Data[i + 1], v = Data[i + 2];
    const uint16_t port = Ports[a % std::size(Ports)];
    switch (op % 8) {
      case 0: case 1: case 2: videotest::PortOut(V, port, v); break;
      case 3: videotest::PortIn(V, port, int64_t(a) * 977 + v); break;
      case 4: V.WriteMemory(0xA0000 + uint32_t(a << 9 | v << 1 | (op >> 7)), uint8_t(op ^ v)); break;
      case 5: {
        uint8_t x;
        V.ReadMemory(0xA0000 + uint32_t(a << 9 | v << 1), x);
        break;
      }
      case 6:
        V.SetMouseCursorVisible(op & 0x10);
        V.SetMouseCursorPos({int32_t(a) * 9 - 100, int32_t(v) * 5 - 100});
        V.SetMouseHotSpot({op & 15, (op >> 4) & 15});
        break;
      default:
        V.Update(0, int64_t(a) << 20);
        videotest::Render(V, bitmap, op & 0x10);
        break;
    }
  }
  videotest::Render(V, bitmap);
}

void WriteSeeds(const char* Dir) {
  const std::vector<uint8_t> good = Saved();
  std::vector<uint8_t> patch = {'S', 0, 0, 0, 0};
  host::WriteFileAtomic(std::string(Dir) + "/state-unchanged", patch.data(), patch.size());
  auto index = [](uint16_t Port) {
    for (size_t i = 0; i < std::size(Ports); i++)
      if (Ports[i] == Port) return uint8_t(i);
    return uint8_t(0);
  };
  // The set-mode of 13h as a guest, then some pixels and frames.
  std::vector<uint8_t> guest;
  for (const vgascript::tOp& op : vgascript::SetMode(0x13).Ops) {
    if (op.Code == vgascript::OpOutIndexed)
      guest.insert(guest.end(), {0, index(op.Word), op.A, 0, index(uint16_t(op.Word + 1)), op.B});
    else if (op.Code == vgascript::OpOut)
      guest.insert(guest.end(), {0, index(op.Word), op.A});
    else if (op.Code == vgascript::OpIn)
      guest.insert(guest.end(), {3, index(op.Word), 0});
  }
  for (int i = 0; i < 64; i++) guest.insert(guest.end(), {4, uint8_t(i), uint8_t(i * 7), 7, 0, 0});
  host::WriteFileAtomic(std::string(Dir) + "/guest-13h", guest.data(), guest.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static bool seeded = [] {
    if (const char* dir = std::getenv("QUORVANE_FUZZ_SEEDS")) {
      WriteSeeds(dir);
      std::exit(0);
    }
    return true;
  }();
  (void)seeded;
  tVID_VGA v;
  if (Size > 0 && Data[0] == 'S') {
    std::vector<uint8_t> record = Saved();
    const size_t fields = record.size() - MemoryBytes;
    for (size_t i = 1; i + 4 <= Size; i += 4) {
      size_t at = (size_t(Data[i]) | size_t(Data[i + 1]) << 8 | size_t(Data[i + 2]) << 16) % fields;
      if (at >= MemoryAt) at += MemoryBytes;
      record[at] = Data[i + 3];
    }
    host::tStream s(record);
    if (v.LoadState(s)) {
      const uint8_t drive[] = {7, 0, 0, 3, 11, 0, 1, 16, 12, 7, 0x10, 0, 5, 1, 2};
      Drive(v, drive, sizeof drive);
    }
    return 0;
  }
  v.SetTiming(4772727, 7350, 0);
  Drive(v, Data, Size);
  return 0;
}

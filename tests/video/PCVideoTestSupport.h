#pragma once
// A PC as far as its video needs it: 1 MB of RAM, the adapter behind A0000h-BFFFFh and the
// video ports as the PC model routes them, an x86 register record with a bus table over
// both, and the video BIOS of the adapter's kind. The BIOS is driven through INT 10h with
// the registers set as a guest would set them; the screen is rendered as the model renders
// it at a frame end (PCVideoGolden.h compares it with a golden picture).
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "video/VideoTestSupport.h"
#include "machine/CPU_Common.h"
#include "machine/EmuKorvetData.h"
#include "video/VID.h"
#include "video/VID_BIOS.h"
#include "video/VID_CGA.h"
#include "video/VID_EGA.h"
#include "video/VID_VGA.h"
#include "video/VID_VGAEx.h"
#include "video/plx/PlxBitmap.h"

namespace pcvideo {

// The adapter's port operations by port number, as the PC model routes them.
using videotest::PortIn;
using videotest::PortOut;
using videotest::PortOutIndexed;

inline std::unique_ptr<tVID_PC_STD> NewAdapter(uint8_t Kind) {
  switch (Kind) {
    case 2: return std::make_unique<tVID_EGA>();
    case 3: return std::make_unique<tVID_VGA>();
    case 4: return std::make_unique<tVID_VGAEx>();
    default: return std::make_unique<tVID_CGA>();
  }
}

// Where the machine keeps the two font halves the BIOS and the renderer take.
inline constexpr uint16_t FontLoSegment = 0xF000, FontLoOffset = 0xFA6E;
inline constexpr uint16_t FontHiSegment = 0xC000, FontHiOffset = 0x1400;

class tFakePC {
public:
  static constexpr uint32_t RAMSize = 0x110000;

  explicit tFakePC(uint8_t Kind) : RAM(RAMSize, 0), Adapter(NewAdapter(Kind)), BIOS(NewVideoBIOS(Kind)) {
    Bus.ReadByte = [](tCPURecord* C, int32_t A, uint8_t& V) { V = Of(C).Read(uint32_t(A)); };
    Bus.WriteByte = [](tCPURecord* C, int32_t A, uint8_t V) { Of(C).Write(uint32_t(A), V); };
    Bus.ReadSegByte = [](tCPURecord* C, uint16_t S, int32_t O, uint8_t& V) { V = Of(C).Read(S * 16u + uint32_t(O)); };
    Bus.ReadSegWord = [](tCPURecord* C, uint16_t S, int32_t O, uint16_t& V) {
      V = uint16_t(Of(C).Read(S * 16u + uint32_t(O)) | Of(C).Read(S * 16u + uint32_t(O) + 1) << 8);
    };
    Bus.WriteSegByte = [](tCPURecord* C, uint16_t S, int32_t O, uint8_t V) { Of(C).Write(S * 16u + uint32_t(O), V); };
    Bus.WriteSegWord = [](tCPURecord* C, uint16_t S, int32_t O, uint16_t V) {
      Of(C).Write(S * 16u + uint32_t(O), uint8_t(V));
      Of(C).Write(S * 16u + uint32_t(O) + 1, uint8_t(V >> 8));
    };
    Bus.PortIn = [](tCPURecord* C, uint16_t P, uint8_t& V) { V = Of(C).In(P); };
    Bus.PortOut = [](tCPURecord* C, uint16_t P, uint8_t V) { Of(C).Out(P, V); };
    Bus.SegToLinear = [](int32_t S, int32_t O) { return S * 16 + O; };
    std::memset(&CPU.Regs, 0, sizeof CPU.Regs);
    CPU.Bus = &Bus;
    CPU.RAM = RAM.data();
    CPU.RAMSize = int32_t(RAM.size());
    CPU.VideoAdapter = Adapter.get();
    CPU.PC = this;
    // The fonts where the built-in BIOS image puts them, and the INT 1Fh vector.
    std::memcpy(&RAM[FontLoSegment * 16u + FontLoOffset], PCFont8x8, 1024);
    std::memcpy(&RAM[FontHiSegment * 16u + FontHiOffset], PCFont8x8 + 1024, 1024);
    SetVector(0x1F, FontHiSegment, FontHiOffset);
    Adapter->SetTiming(4770000, 50 * 147, 0);
  }

  // Init as the model's BIOS image build runs it.
  bool InitBIOS() { return BIOS->Init(CPU); }

  // One INT 10h with the registers given; the registers afterwards are in CPU.Regs.
  bool Int10h(uint16_t AX, uint16_t BX = 0, uint16_t CX = 0, uint16_t DX = 0, uint16_t ES = 0) {
    CPU.Regs.Set16(X86_EAX, AX);
    CPU.Regs.Set16(X86_EBX, BX);
    CPU.Regs.Set16(X86_ECX, CX);
    CPU.Regs.Set16(X86_EDX, DX);
    CPU.Regs.LoadRealSegment(SEG_ES, ES);
    return BIOS->Int10h(CPU, FontLo(), FontHi());
  }
  uint16_t AX() const { return CPU.Regs.Get16(X86_EAX); }
  uint16_t BX() const { return CPU.Regs.Get16(X86_EBX); }
  uint16_t CX() const { return CPU.Regs.Get16(X86_ECX); }
  uint16_t DX() const { return CPU.Regs.Get16(X86_EDX); }

  tVIDFont FontLo() const { return tVIDFont::At(FontLoSegment, FontLoOffset); }
  // The font behind the INT 1Fh vector, as the model hands it over.
  tVIDFont FontHi() const { return tVIDFont::At(Word(4 * 0x1F + 2), Word(4 * 0x1F)); }

  // Physical memory as the model routes it: the adapter's pages, then RAM.
  uint8_t Read(uint32_t A) {
    if (Fail) throw std::runtime_error("bus failure");
    if (A >= 0xA0000 && A < 0xC0000) {
      uint8_t v = 0xFF;
      return Adapter->ReadMemory(A, v) ? v : 0xFF;
    }
    return A < RAM.size() ? RAM[A] : 0xFF;
  }
  void Write(uint32_t A, uint8_t V) {
    if (Fail) throw std::runtime_error("bus failure");
    if (A >= 0xA0000 && A < 0xC0000) Adapter->WriteMemory(A, V);
    else if (A < RAM.size()) RAM[A] = V;
  }
  uint8_t In(uint16_t Port) { return PortIn(*Adapter, Port, Now); }
  void Out(uint16_t Port, uint8_t Value) {
    if (Fail) throw std::runtime_error("bus failure");
    if (LogPorts) PortWrites.push_back({Port, Value});
    PortOut(*Adapter, Port, Value);
  }

  uint8_t Byte(uint32_t A) const { return A < RAM.size() ? RAM[A] : 0xFF; }
  uint16_t Word(uint32_t A) const { return uint16_t(Byte(A) | Byte(A + 1) << 8); }
  uint8_t BDA(uint16_t Offset) const { return Byte(0x400u + Offset); }
  uint16_t BDAWord(uint16_t Offset) const { return Word(0x400u + Offset); }
  void SetBDA(uint16_t Offset, uint8_t V) { RAM[0x400u + Offset] = V; }
  void SetVector(uint8_t Vector, uint16_t Segment, uint16_t Offset) {
    RAM[4u * Vector] = uint8_t(Offset);
    RAM[4u * Vector + 1] = uint8_t(Offset >> 8);
    RAM[4u * Vector + 2] = uint8_t(Segment);
    RAM[4u * Vector + 3] = uint8_t(Segment >> 8);
  }
  // A byte of the screen through the adapter, as the processor sees it.
  uint8_t Screen(uint16_t Segment, uint16_t Offset) { return Read(Segment * 16u + Offset); }

  // A frame as the model renders it, fonts taken from guest RAM.
  bool Render() {
    const uint32_t hi = Word(4 * 0x1F + 2) * 16u + Word(4 * 0x1F);
    return Adapter->RenderFrame(Bitmap, &RAM[FontLoSegment * 16u + FontLoOffset], &RAM[hi]);
  }
  tPlxGDI32Bitmap& Frame() { return static_cast<tPlxGDI32Bitmap&>(*Bitmap); }
  // Picture pixel (x, y), y = 0 at the top, of the last frame.
  uint32_t Pixel(int X, int Y) { return Frame().RowTable[size_t(Adapter->ModeInfo.Height - 1 - Y)][X]; }

  struct tCPU : tX86CPURecord {
    tFakePC* PC = nullptr;
  };

  std::vector<uint8_t> RAM;
  std::unique_ptr<tVID_PC_STD> Adapter;
  std::unique_ptr<tVID_BIOS_PC> BIOS;
  tBusTable Bus{};
  tCPU CPU;
  std::unique_ptr<tPlxBitmap> Bitmap;
  int64_t Now = 0;
  bool Fail = false;  // every access throws, as a failing model would
  bool LogPorts = false;
  std::vector<std::pair<uint16_t, uint8_t>> PortWrites;

private:
  static tFakePC& Of(tCPURecord* C) { return *static_cast<tCPU*>(C)->PC; }
};

// Loads copies of Source's record with a few random bytes damaged (outside the memory's
// bulk, where the fields are) into fresh adapters of the same kind; each one that loads must
// render, answer its ports and take memory accesses anywhere in the video pages without
// reaching outside itself. Returns how many loaded.
inline int LoadDamagedRecords(tVID_PC_STD& Source, uint32_t Seed, int Count = 1000) {
  host::tStream s;
  Source.SaveState(s);
  const std::vector<uint8_t> good = s.Bytes();
  constexpr size_t MemoryAt = 33;  // after the root record's signature and fixed fields
  const size_t memory = Source.VideoMemory.size();
  std::mt19937 rng(Seed);
  int loaded = 0;
  for (int i = 0; i < Count; i++) {
    std::vector<uint8_t> bad = good;
    for (int n = 1 + int(rng() % 4); n > 0; n--) {
      size_t at = rng() % (good.size() - memory);
      bad[at < MemoryAt ? at : at + memory] = uint8_t(rng());
    }
    auto v = NewAdapter(Source.GetKind());
    host::tStream t(bad);
    if (!v->LoadState(t)) continue;
    loaded++;
    std::unique_ptr<tPlxBitmap> bitmap;
    v->Update(0, 1);
    v->RenderFrame(bitmap, PCFont8x8, PCFont8x8 + 1024);
    for (uint16_t port : {0x3C9, 0x3DA, 0x3C5, 0x3D5, 0x3CF, 0x3C1}) PortIn(*v, port, 77);
    PortOutIndexed(*v, 0x3D4, uint8_t(rng()), uint8_t(rng()));
    PortOut(*v, 0x3D8, uint8_t(rng()));
    for (int k = 0; k < 64; k++) {
      uint8_t x = 0;
      v->ReadMemory(0xA0000 + rng() % 0x20000, x);
      v->WriteMemory(0xA0000 + rng() % 0x20000, x);
    }
    v->RenderFrame(bitmap, PCFont8x8, PCFont8x8 + 1024);
  }
  return loaded;
}

}  // namespace pcvideo

#pragma once
// The Korvet 2.0, Korvet 1.1 and Kontur 2.0: 64 KB of RAM seen through 32 memory maps that lay
// ROM, a registers page, a devices page, the keyboard matrix, the text screen and a window on
// one of four graphics pages over it. Every other machine model derives from it.
#include <cstdint>
#include <memory>
#include <vector>

#include "machine/Memory.h"

class tPlxGDI4Bitmap;
class tPlxGDI32Bitmap;

// A built-in image the models load: the firmware's ROMs and character generator.
struct tBuiltInImage {
  const uint8_t* Data = nullptr;
  uint32_t Size = 0;
};
enum : int { IMG_ROM_KORVET20 = 0, IMG_ROM_KORVET11 = 1, IMG_ROM_KONTUR20 = 2, IMG_CHARGEN = 3 };
tBuiltInImage GetBuiltInImage(int Which);
// Puts another image in the firmware's place (tests do); Data must outlive its use, and nil
// brings the firmware's own back.
void SetBuiltInImage(int Which, const uint8_t* Data, uint32_t Size);

// Page types of a memory map.
enum : uint8_t {
  KPAGE_RAM = 0,
  KPAGE_ROM = 1,
  KPAGE_REGISTERS = 2,
  KPAGE_DEVICES = 3,
  KPAGE_KEYBOARD = 4,
  KPAGE_TEXT = 5,
  KPAGE_GRAPHICS = 6,
};
// Words of a map descriptor.
enum : int { MD_ROMSIZE = 0, MD_ROMBASE, MD_REGISTERS, MD_DEVICES, MD_KEYBOARD, MD_TEXT, MD_GRAPHICS };

class tMemory_Korvet64Kb : public tMemory {
public:
  explicit tMemory_Korvet64Kb(tComputer_I8080_Korvet* AOwner);
  ~tMemory_Korvet64Kb() override;

  uint8_t ReadByte(uint32_t Address) override;
  void WriteByte(uint32_t Address, uint8_t Value) override;
  void LoadCharGen() override;
  void LoadROM(uint8_t AMachineType, bool UseROMFile) override;
  void RenderTextRow(uint8_t Page, uint8_t Row) override;
  void InitMemoryMaps() override;
  void SetMemoryMap(uint8_t Value) override;
  tPlxBitmap* GetScreenBitmap() override;
  void SetHalftone(bool Value) override;
  void Reset(bool ASingleGraphicsPage) override;
  bool SaveState(host::tStream& Stream) override;
  bool LoadState(host::tStream& Stream) override;
  bool AckInterrupt(int32_t& Address, uint8_t& Vector) override;
  // RAM pages and whole ROM pages of the current map go past the bus; the interrupt
  // controller's request and mask bytes say when an acknowledge can answer True.
  void UpdateShortcuts() override;
  // Every machine type that no other model class takes: all but the MSX 1 (3), the Spectrum
  // 48K (4), the PC types and the Poisk-1 (7).
  bool FitsMachineType(uint8_t Type) override;

  // Fixed sizes of the Korvet.
  static constexpr int32_t KorvetRAMSize = 65544;
  static constexpr uint32_t MaxROMSize = 65536;
  static constexpr int32_t PageWidth = 512, PageHeight = 256;

  uint8_t PageTypes[32][256] = {};
  uint16_t MapDescriptors[32][7] = {};
  std::vector<uint8_t> ROMImage;
  uint8_t PaletteRegisters[16] = {};
  uint32_t ColourTable[16] = {};  // 00BBGGRRh
  uint8_t TextScreen[2048] = {};  // per cell: attribute, character
  std::unique_ptr<tPlxGDI4Bitmap> GraphicsPages[4];
  uint8_t PageRedraw[4] = {};
  uint8_t TextRowRedraw[16] = {};
  uint32_t PageColours[16] = {};  // 00BBGGRRh
  uint8_t CharGen[8192] = {};
  uint16_t MapIndex = 0, VideoRegister = 0, ColourRegister = 0, ControlPort = 0;
  uint16_t CurROMBase = 0xFFFF, CurRegisters = 0xFFFF, CurDevices = 0xFFFF, CurKeyboard = 0xFFFF,
           CurText = 0xFFFF, CurGraphics = 0xFFFF;
  uint8_t AttrLatch = 0;
  bool AttrLatchEnabled = false;
  uint8_t WriteColour = 0, WriteColourHigh = 0, ReadColour = 0, ReadColourHigh = 0;
  bool ColourMode = false;
  bool SingleGraphicsPage = false;
  uint8_t WindowPage = 0;

  // Row y (0 at the top) of graphics page p: 256 bytes, two pixels each, the left one high.
  uint8_t* PageRow(int p, int y) const { return PageRows[p][y]; }

protected:
  // The parts of the record that a model of another memory or with a video adapter answers
  // its own way: the RAM image of a stored record (Size bytes at the stream's position), and
  // the adapter's record behind the video kind byte.
  virtual bool LoadRAMImage(host::tStream& Stream, int32_t Size);
  virtual bool SaveVideoAdapter(host::tStream& /*Stream*/) { return true; }
  virtual bool LoadVideoAdapter(host::tStream& /*Stream*/, uint8_t Kind) { return Kind == 0; }
  // The largest ROM image a stored record may carry.
  uint32_t StoredROMLimit = MaxROMSize;
  // The speaker parameter of this machine's sound channel, given again to a loaded one.
  uint8_t SpeakerParameter = 1;

  uint8_t DeviceRead(uint8_t Offset, uint32_t Address);
  void DeviceWrite(uint8_t Offset, uint32_t Address, uint8_t Value);
  void RegisterWrite(uint8_t Offset, uint32_t Address, uint8_t Value);
  void WriteVideoRegister(uint8_t Value);
  void RebuildPageRows();
  void RebuildPageColours();
  void SelectMap(uint16_t Index);
  int64_t Now() const;

  const uint8_t* CurPageTypes = PageTypes[0];
  uint8_t* PageRows[4][256] = {};
  std::vector<uint8_t> RAMStore;
  std::unique_ptr<tPlxGDI32Bitmap> Screen;
};

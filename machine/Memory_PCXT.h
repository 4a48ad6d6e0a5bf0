#pragma once
// The IBM PC compatibles, PC/XT to PC/586 (machine types 5, 6, 8, 9, 10): RAM of 1 MB, the
// 64 KB above it and the extended memory, read and written by the kind of each 1 KB page;
// the PC port map with a second interrupt controller, the i8042 and the CMOS answers on AT
// class; the video adapter; and the built-in BIOS image that power-on writes into the top of
// the first megabyte (PCBios.cpp).
//
// RAM and the page-kind table are addressed absolutely by translated code, so both live in the
// low window, reserved once at their largest size: a change of the extended memory or a state
// load changes their length, never their address.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "machine/Memory_Korvet64Kb.h"

class tKBD_I8042;
class tPlxBitmap;
class tVID_BIOS_PC;
struct tX86CPURecord;
namespace pcbios {
class tGuest;
}

// Kinds of a 1 KB page; bit 3 is the translating core's mark of a page holding translated
// code, and only bits 0-2 select the kind.
enum : uint8_t { PAGE_RAM = 0, PAGE_ROM = 1, PAGE_VIDEO = 2, PAGE_EMS = 3, PAGE_KIND_MASK = 7 };

class tMemory_PCXT : public tMemory_Korvet64Kb {
public:
  static constexpr uint32_t BaseRAMSize = 0x110000;  // 1 MB and the high memory area
  static constexpr uint32_t MB = 0x100000;
  static constexpr uint8_t MaxXMSSize = 64, MaxEMSSize = 7;
  static constexpr uint32_t MaxRAMSize = BaseRAMSize + MaxXMSSize * MB;
  static constexpr uint32_t EMSPageSize = 0x4000;
  static constexpr uint32_t EMSFrame = 0xD0000;
  static constexpr int EMSHandleCount = 256, XMSHandleCount = 127;

  explicit tMemory_PCXT(tComputer_I8080_Korvet* AOwner);
  ~tMemory_PCXT() override;

  uint8_t ReadByte(uint32_t Address) override;
  void WriteByte(uint32_t Address, uint8_t Value) override;
  void InitMemoryMaps() override;
  void SetMemoryMap(uint8_t Value) override;
  uint8_t PortIn(uint16_t Port) override;
  void PortOut(uint16_t Port, uint8_t Value) override;
  // The built-in BIOS: the F1 traps of its stubs served in host code, and the few interrupts
  // taken before the guest's vector table sees them (PCBios_Services.cpp).
  bool InterruptHook(tCPURecord* CPU, uint8_t Vector, int32_t& Cycles, bool* RepeatRequest,
                     bool IsTrap) override;
  tPlxBitmap* GetScreenBitmap() override;
  bool GetScreenDirty() override;
  void GetScreenSize(tPoint* BitmapSize, tPoint& DisplaySize) override;
  bool IsEightBit() override { return false; }
  int64_t GetCPUClock() override;
  void AttachCPU(tCPURecord* CPU) override;
  void PowerOn(tCPURecord* CPU) override;
  uint8_t GetVideoKind() override;
  void SetVideoKind(uint8_t Kind) override;
  void Reset(bool ASingleGraphicsPage) override;
  bool SaveState(host::tStream& Stream) override;
  bool LoadState(host::tStream& Stream) override;
  bool FitsMachineType(uint8_t Type) override;
  void SelectedFor(uint8_t Type) override;
  // Every access goes through the bus: the 8-bit cores have no business in a PC's memory.
  void UpdateShortcuts() override;
  void SetVideoTiming(int32_t CPUClock, int32_t SlicesPerSecond, int64_t Cycles, bool Reset) override;
  void TakeSettings(const tFlags& Settings) override;
  void GiveSettings(tFlags& Settings) override;
  bool PollKeyboard(tKorvetKeyboard& Keyboard) override;
  // The CGA's composite and Tandy switches.
  void TakeDisplayChecks(bool Composite, bool Tandy) override;
  void PollDevices(int32_t SlicesLeft, int64_t Cycles) override;

  // Memory and mouse settings; each takes effect at the next power-on.
  void SetEMSSize(uint8_t MBytes);
  void SetXMSSize(uint8_t MBytes);
  void SetHMASupport(bool Value);

  // The built-in mouse driver (PCBios_Mouse.cpp): the host's moves and buttons in
  // emulated-screen pixels, and INT 33h on the processor's registers.
  void MouseMove(int32_t X, int32_t Y) override;
  void MouseButton(uint8_t Button, int32_t X, int32_t Y, bool Down) override;
  void ServeMouse(tX86CPURecord& CPU);
  // Expanded and extended memory (PCBios_Memory.cpp). INT 67h and the "EMMXXXX0" device on
  // INT 21h, the XMS detection on INT 2Fh and the XMS driver's entry; each True when served.
  bool ServeEMS(tX86CPURecord& CPU);
  bool ServeEMSDevice(tX86CPURecord& CPU);
  bool DetectXMS(tX86CPURecord& CPU);
  bool ServeXMS(tX86CPURecord& CPU);
  // Linear address of the first KB an XMS handle owns; -1 for a handle that owns none.
  int32_t GetXMSHandleAddress(int32_t Handle) const;

  // The configuration switches the XT reads at port 60h while port 61h bit 7 is set.
  uint8_t SwitchByte();
  // The CMOS register's answer on AT class.
  uint8_t CMOSRead(uint8_t Register);
  // The kind of the video BIOS object built at power-on (the adapter's kind); 0 before.
  uint8_t GetVideoBIOSKind() const;
  // The INT 10h service: the video BIOS serves the registers of CPU with the ROM font and the
  // upper half behind INT 1Fh. False when there is no video BIOS or it did not serve.
  bool VideoService(tX86CPURecord& CPU);
  // The text the boot service shows before it loads the boot sector.
  virtual void GetBiosBanner(std::string& Text);
  // Entries of the page-kind table: one per KB of RAM and 16 spare.
  uint32_t PageAttributeCount() const { return uint32_t(RAMSize) / 1024 + 16; }

  // Whether the processor kind has a coprocessor, or prefixes 32-bit pushes in the BIOS code.
  static bool HasCoprocessor(uint8_t CPUKind);
  static bool Uses32BitPushes(uint8_t CPUKind) { return CPUKind > 18; }
  // Whether the processor kind is one of the x86 cores, whose records carry the registers.
  static bool IsX86Kind(uint8_t CPUKind);

  std::unique_ptr<tPlxBitmap> ScreenBitmap;
  const uint8_t* ROMFont8x8 = nullptr;
  uint8_t PortShadow[256] = {};
  std::unique_ptr<tPIC_i8259A> SlavePIC;
  uint8_t LastDiskStatus = 0;
  bool IsATClass = true;
  // INT 10h in host code for the adapter; made at power-on and by a state load.
  std::unique_ptr<tVID_BIOS_PC> VideoBIOS;
  uint8_t* PageAttributes = nullptr;
  // The cycle count at which the boot service's pause on its banner ends; 0 while none runs.
  int64_t BootPauseEnd = 0;

  // Expanded memory.
  struct tEMSMapping {
    int32_t Handle = -1;  // handle index (number - 1); negative: nothing mapped
    int32_t Page = -1;    // logical page of that handle
  };
  uint8_t EMSSize = 0;
  std::vector<uint8_t> EMSStore;
  // The physical page each 16 KB window of the frame shows, -1 for the RAM beneath. Kept as a
  // page number rather than a pointer, so a resized store leaves no window pointing into
  // freed memory; every access checks the page against the store.
  int32_t EMSWindowPage[4] = {-1, -1, -1, -1};
  tEMSMapping EMSMap[4], EMSSavedMap[4];
  std::vector<uint16_t> EMSHandlePages[EMSHandleCount];
  uint8_t EMSHandleNames[EMSHandleCount][8] = {};
  uint8_t EMSPageBitmap[8192] = {};
  uint16_t EMSFreeHandles = EMSHandleCount;
  uint16_t EMSFreePages = 0;

  // Extended memory.
  uint8_t XMSSize = 1;
  uint8_t XMSHandleUsed[XMSHandleCount] = {};
  std::vector<uint8_t> XMSOwner;  // one byte per KB of extended memory
  uint16_t XMSFreeHandles = XMSHandleCount;
  uint16_t XMSFreeKB = 0;
  uint16_t HMAOwner = 0;

  // The built-in mouse driver.
  struct tRect32 {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
  };
  uint16_t MouseEventMask = 0;
  uint16_t MouseEvents = 0;
  uint16_t MouseHandlerSeg = 0, MouseHandlerOfs = 0;
  uint8_t MouseButtons = 0;
  tPoint MousePressPos[3];
  uint16_t MousePressCount[3] = {};
  tPoint MouseReleasePos[3];
  uint16_t MouseReleaseCount[3] = {};
  tPoint MouseLastReadPos, MousePos;
  tPoint MouseMickeys{16, 16}, MouseScale{1, 1};
  tRect32 MouseLimits{0, 0, 0xFFFF, 0xFFFF};
  bool MouseAutoScale = true, MouseAutoLimits = true;

  bool HMASupport = false;
  // The extended-memory driver answers; cleared by Reset and the memory settings, set by nothing.
  bool XMSEnabled = false;
  bool MouseSupport = false;
  std::unique_ptr<tKBD_I8042> KBD;

protected:
  bool LoadRAMImage(host::tStream& Stream, int32_t Size) override;
  bool SaveVideoAdapter(host::tStream& Stream) override;
  bool LoadVideoAdapter(host::tStream& Stream, uint8_t Kind) override;

private:
  friend class tPCBiosCall;
  // The image builder's steps (PCBios.cpp); the video BIOS initialises itself through CPU.
  void BuildBiosImage(tX86CPURecord* CPU);
  void BuildBiosDataArea();
  uint8_t CPUKind() const;
  tKBD_I8042& Controller();
  // A20 follows the controller's output port.
  void FollowA20();
  uint8_t ReadPort61();
  uint8_t ReadPort60();
  uint8_t HardDiskType(uint32_t Drive) const;
  // Where an EMS window access lands; nullptr outside the store and RAM.
  uint8_t* EMSByte(uint32_t Address);
  // The processor record while it is wired to this model's memory; the x86 one, or nullptr.
  tCPURecord* AttachedCPU() const;
  tX86CPURecord* AttachedX86() const;
  void ResetEMS();
  void ResetXMS();
  void ResetMouse();
  // Points the four windows at what the mapping names; an entry that names no page of a
  // handle becomes empty, its window showing the RAM beneath.
  void MapEMSWindows();
  bool LoadPCRecord(host::tStream& Stream);

  // The mouse driver's steps (PCBios_Mouse.cpp).
  bool MouseInGraphicsMode() const;
  // The mickey ratio and scale of the mode; the handler routine scales x by 4 in graphics.
  void AutoMouseScale(int32_t GraphicsScaleX);
  void ResetMouseDriver();
  // A host point held to the limits (recomputed first when they follow the mode).
  tPoint ClampMousePoint(int32_t X, int32_t Y);
  // Requests line 7 with the handler routine built for the events, unless a request waits.
  void RequestMouseInterrupt();
  void BuildMouseHandler();
  void PollMouse();

  // The expanded and extended memory services' steps (PCBios_Memory.cpp).
  // A handle number 1-256 that owns pages.
  bool EMSHandleValid(uint32_t Number) const;
  // Window 0-3 shows a page of a handle (index, page both checked), or the RAM beneath
  // (Handle -1); the window's translated code goes.
  void ShowEMSPage(int Window, int32_t Handle, int32_t Page);
  void InvalidateEMSWindow(int Window);
  uint8_t AllocateEMS(pcbios::tGuest& Guest);
  uint8_t RestoreEMSMap(pcbios::tGuest& Guest);
  // Bytes of the block an XMS handle owns (0 for none).
  uint32_t XMSHandleBytes(int32_t Handle) const;
  void CountXMSFree();
  uint8_t MoveXMS(pcbios::tGuest& Guest);

  std::unique_ptr<tVID_PC_STD> Adapter;
  // The low-window reservations behind RAM and PageAttributes.
  uint8_t* RAMBlock = nullptr;
  uint8_t* PageBlock = nullptr;
  // A stored record's RAM image: where it lies in the stream being loaded and how long it is.
  // It is copied only once the record's extended-memory size has been found to match.
  size_t StoredRAMAt = 0;
  int32_t StoredRAMSize = 0;
};

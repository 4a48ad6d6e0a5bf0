// Expanded and extended memory in host code: the EMS functions of INT 67h over the 16 KB pages
// of the expanded-memory store and the four windows of the page frame at D000h, the
// "EMMXXXX0" device that DOS programs open to find the EMS driver, and the XMS driver with
// its detection on INT 2Fh.
//
// Every handle, page and window number a guest gives is checked against what it names before
// anything is indexed with it, and every change of what a window shows drops the translated
// code of the window, so that code run from the page frame runs the bytes it now shows.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "machine/Memory_PCXT.h"
#include "machine/PCBios.h"
#include "machine/PCBios_Guest.h"

using namespace pcbios;

namespace {

// EMS status codes.
enum : uint8_t {
  EMS_OK = 0x00,
  EMS_UNKNOWN_FUNCTION = 0x04,
  EMS_BAD_HANDLE = 0x83,
  EMS_NO_HANDLE = 0x85,
  EMS_NOT_ENOUGH_PAGES = 0x88,
  EMS_ZERO_PAGES = 0x89,
  EMS_BAD_LOGICAL_PAGE = 0x8A,
  EMS_BAD_WINDOW = 0x8B,
};

// XMS error codes.
enum : uint8_t {
  XMS_UNKNOWN_FUNCTION = 0x80,
  XMS_NO_HMA = 0x90,
  XMS_HMA_IN_USE = 0x91,
  XMS_HMA_NOT_ALLOCATED = 0x93,
  XMS_NO_MEMORY = 0xA0,
  XMS_NO_HANDLE = 0xA1,
  XMS_BAD_HANDLE = 0xA2,
  XMS_BAD_SOURCE_HANDLE = 0xA3,
  XMS_BAD_SOURCE_OFFSET = 0xA4,
  XMS_BAD_DEST_HANDLE = 0xA5,
  XMS_BAD_DEST_OFFSET = 0xA6,
  XMS_BAD_LENGTH = 0xA7,
  XMS_NO_UMB = 0xB1,
};

// The device's handle, as DOS gives it to the program that opened "EMMXXXX0".
constexpr uint16_t EMSDeviceHandle = 0xFABC;
constexpr uint32_t FrameKB = tMemory_PCXT::EMSFrame / 1024, WindowKB = tMemory_PCXT::EMSPageSize / 1024;
constexpr uint8_t TranslatedMark = 8;

uint16_t Saturated(uint32_t KB) { return uint16_t(std::min<uint32_t>(KB, 0xFFFF)); }

}  // namespace

// EMS ---------------------------------------------------------------------------------------

bool tMemory_PCXT::EMSHandleValid(uint32_t Number) const {
  return Number >= 1 && Number <= EMSHandleCount && !EMSHandlePages[Number - 1].empty();
}

void tMemory_PCXT::InvalidateEMSWindow(int Window) {
  tX86CPURecord* cpu = AttachedX86();
  if (!cpu || !cpu->InvalidateCodeAt) return;
  const uint32_t first = FrameKB + uint32_t(Window) * WindowKB;
  // Only pages the translating core has marked hold translated code.
  for (uint32_t page = first; page < first + WindowKB; page++)
    if (PageAttributes[page] & TranslatedMark)
      for (uint32_t a = page * 1024; a < (page + 1) * 1024; a++) cpu->InvalidateCodeAt(cpu, nullptr, a);
}

void tMemory_PCXT::ShowEMSPage(int Window, int32_t Handle, int32_t Page) {
  EMSMap[Window] = {Handle, Page};
  EMSWindowPage[Window] = Handle < 0 ? -1 : EMSHandlePages[Handle][size_t(Page)];
  InvalidateEMSWindow(Window);
}

bool tMemory_PCXT::ServeEMS(tX86CPURecord& CPU) {
  if (EMSSize == 0) return false;
  tGuest g(*this, CPU);
  const uint16_t handle = g.DX();
  const uint16_t totalPages = uint16_t(EMSStore.size() / EMSPageSize);
  uint8_t status = EMS_OK;
  switch (g.AH()) {
    case 0x40: break;
    case 0x41: g.SetBX(uint16_t(EMSFrame >> 4)); break;
    case 0x42:
      g.SetDX(totalPages);
      g.SetBX(EMSFreePages);
      break;
    case 0x43: status = AllocateEMS(g); break;
    case 0x44: {
      const uint8_t window = g.AL();
      const uint16_t page = g.BX();
      if (!EMSHandleValid(handle)) status = EMS_BAD_HANDLE;
      else if (page >= EMSHandlePages[handle - 1].size()) status = EMS_BAD_LOGICAL_PAGE;
      else if (window > 3) status = EMS_BAD_WINDOW;
      else ShowEMSPage(window, handle - 1, page);
      break;
    }
    case 0x45: {
      if (!EMSHandleValid(handle)) {
        status = EMS_BAD_HANDLE;
        break;
      }
      // Windows that show its pages go on showing them.
      for (uint16_t p : EMSHandlePages[handle - 1]) {
        EMSPageBitmap[p / 8] &= uint8_t(~(1 << (p % 8)));
        if (EMSFreePages < totalPages) EMSFreePages++;
      }
      EMSHandlePages[handle - 1].clear();
      if (EMSFreeHandles < EMSHandleCount) EMSFreeHandles++;
      break;
    }
    case 0x46: g.SetAL(0x40); break;  // version 4.0
    case 0x47: std::copy(std::begin(EMSMap), std::end(EMSMap), EMSSavedMap); break;
    case 0x48:
      std::copy(std::begin(EMSSavedMap), std::end(EMSSavedMap), EMSMap);
      // A saved window whose handle has been freed since, or whose page it no longer has,
      // shows the RAM beneath.
      MapEMSWindows();
      for (int w = 0; w < 4; w++) InvalidateEMSWindow(w);
      break;
    case 0x4B: g.SetBX(uint16_t(EMSHandleCount - EMSFreeHandles)); break;
    case 0x4C:
      if (!EMSHandleValid(handle)) status = EMS_BAD_HANDLE;
      else g.SetBX(uint16_t(EMSHandlePages[handle - 1].size()));
      break;
    case 0x4D: {
      g.SetBX(uint16_t(EMSHandleCount - EMSFreeHandles));
      uint16_t at = g.DI();
      for (int h = 0; h < EMSHandleCount; h++) {
        if (EMSHandlePages[h].empty()) continue;
        g.WriteWordES(at, uint16_t(h + 1));
        g.WriteWordES(uint16_t(at + 2), uint16_t(EMSHandlePages[h].size()));
        at = uint16_t(at + 4);
      }
      break;
    }
    case 0x4E:
      if (g.AL() == 0x00) {
        // An empty window reads as handle 0, page FFFFh.
        for (int w = 0; w < 4; w++) {
          g.WriteWordES(uint16_t(g.DI() + 4 * w), uint16_t(EMSMap[w].Handle + 1));
          g.WriteWordES(uint16_t(g.DI() + 4 * w + 2), uint16_t(EMSMap[w].Page));
        }
      } else if (g.AL() == 0x01) {
        status = RestoreEMSMap(g);
      } else {
        status = EMS_UNKNOWN_FUNCTION;
      }
      break;
    case 0x50: {
      if (g.AL() != 0x00) {
        status = EMS_UNKNOWN_FUNCTION;
        break;
      }
      if (!EMSHandleValid(handle)) {
        status = EMS_BAD_HANDLE;
        break;
      }
      const size_t pages = EMSHandlePages[handle - 1].size();
      for (uint16_t i = 0, at = g.SI(); i < g.CX(); i++, at = uint16_t(at + 4)) {
        const uint16_t page = g.ReadWordDS(at), window = g.ReadWordDS(uint16_t(at + 2));
        if (page >= pages) status = EMS_BAD_LOGICAL_PAGE;
        else if (window > 3) status = EMS_BAD_WINDOW;
        if (status != EMS_OK) break;
        ShowEMSPage(window, handle - 1, page);
      }
      break;
    }
    case 0x53:
      if (g.AL() > 0x01) status = EMS_UNKNOWN_FUNCTION;
      else if (!EMSHandleValid(handle)) status = EMS_BAD_HANDLE;
      else if (g.AL() == 0x00)
        for (uint16_t i = 0; i < 8; i++) g.WriteES(uint16_t(g.DI() + i), EMSHandleNames[handle - 1][i]);
      else
        for (uint16_t i = 0; i < 8; i++) EMSHandleNames[handle - 1][i] = g.ReadDS(uint16_t(g.SI() + i));
      break;
    default: status = EMS_UNKNOWN_FUNCTION; break;
  }
  g.SetAH(status);
  return true;
}

uint8_t tMemory_PCXT::AllocateEMS(tGuest& G) {
  const uint16_t count = G.BX();
  if (EMSFreeHandles == 0) return EMS_NO_HANDLE;
  if (count > EMSFreePages) return EMS_NOT_ENOUGH_PAGES;
  if (count == 0) return EMS_ZERO_PAGES;
  auto slot = std::find_if(std::begin(EMSHandlePages), std::end(EMSHandlePages),
                           [](const std::vector<uint16_t>& L) { return L.empty(); });
  if (slot == std::end(EMSHandlePages)) return EMS_NO_HANDLE;
  // The lowest free pages, in ascending order; a bitmap that disagrees with the free count
  // (a damaged state) may have too few, and then nothing is taken.
  std::vector<uint16_t> pages;
  const uint32_t total = uint32_t(EMSStore.size() / EMSPageSize);
  for (uint32_t p = 0; p < total && pages.size() < count; p++)
    if (!(EMSPageBitmap[p / 8] & (1 << (p % 8)))) pages.push_back(uint16_t(p));
  if (pages.size() < count) return EMS_NOT_ENOUGH_PAGES;
  for (uint16_t p : pages) EMSPageBitmap[p / 8] |= uint8_t(1 << (p % 8));
  EMSFreePages = uint16_t(EMSFreePages - count);
  EMSFreeHandles--;
  *slot = std::move(pages);
  G.SetDX(uint16_t(slot - std::begin(EMSHandlePages) + 1));
  return EMS_OK;
}

uint8_t tMemory_PCXT::RestoreEMSMap(tGuest& G) {
  // A map 4E00h saved: a handle number and one of its pages for each window, or handle 0 with
  // page FFFFh for an empty one. All four are checked before any window changes.
  tEMSMapping next[4];
  for (int w = 0; w < 4; w++) {
    const uint16_t handle = G.ReadWordDS(uint16_t(G.SI() + 4 * w)), page = G.ReadWordDS(uint16_t(G.SI() + 4 * w + 2));
    if (handle == 0 && page == 0xFFFF) continue;
    if (!EMSHandleValid(handle)) return EMS_BAD_HANDLE;
    if (page >= EMSHandlePages[handle - 1].size()) return EMS_BAD_LOGICAL_PAGE;
    next[w] = {handle - 1, page};
  }
  for (int w = 0; w < 4; w++) ShowEMSPage(w, next[w].Handle, next[w].Page);
  return EMS_OK;
}

bool tMemory_PCXT::ServeEMSDevice(tX86CPURecord& CPU) {
  if (EMSSize == 0) return false;
  tGuest g(*this, CPU);
  auto opensDevice = [&](uint16_t Name) {
    char name[13] = {};
    for (uint16_t i = 0; i < 12; i++) {
      const uint8_t c = g.ReadDS(uint16_t(Name + i));
      if (c == 0) break;
      name[i] = char(std::toupper(c));
    }
    return std::strcmp(name, "EMMXXXX0") == 0;
  };
  switch (g.AH()) {
    case 0x3D:
    case 0x6C:
      if (!opensDevice(g.AH() == 0x3D ? g.DX() : g.SI())) return false;
      g.SetAX(EMSDeviceHandle);
      break;
    case 0x3E:
      if (g.BX() != EMSDeviceHandle) return false;
      break;
    case 0x44:
      if (g.BX() != EMSDeviceHandle) return false;
      if (g.AL() == 0x00) g.SetDX(0x0080);      // a character device
      else if (g.AL() == 0x07) g.SetAL(0xFF);  // ready
      else return false;
      break;
    default: return false;
  }
  g.ClearCF();
  return true;
}

// XMS ---------------------------------------------------------------------------------------

bool tMemory_PCXT::DetectXMS(tX86CPURecord& CPU) {
  if (!IsATClass || !XMSEnabled) return false;
  tGuest g(*this, CPU);
  if (g.AH() != 0x43) return false;
  if (g.AL() == 0x00) {
    g.SetAL(0x80);  // installed
  } else if (g.AL() == 0x10) {
    g.SetES(uint16_t(XMSEntry >> 4));
    g.SetBX(0);
  } else {
    return false;
  }
  return true;
}

int32_t tMemory_PCXT::GetXMSHandleAddress(int32_t Handle) const {
  if (Handle < 1 || Handle > XMSHandleCount || !XMSHandleUsed[Handle - 1]) return -1;
  auto kb = std::find(XMSOwner.begin(), XMSOwner.end(), uint8_t(Handle));
  return kb == XMSOwner.end() ? -1 : int32_t(BaseRAMSize + uint32_t(kb - XMSOwner.begin()) * 1024);
}

uint32_t tMemory_PCXT::XMSHandleBytes(int32_t Handle) const {
  const int32_t at = GetXMSHandleAddress(Handle);
  if (at < 0) return 0;
  size_t first = size_t(uint32_t(at) - BaseRAMSize) / 1024, last = first;
  while (last < XMSOwner.size() && XMSOwner[last] == uint8_t(Handle)) last++;
  return uint32_t(last - first) * 1024;
}

void tMemory_PCXT::CountXMSFree() {
  // The stored field is 16 bits wide: 64 MB of free kilobytes shows as FFFFh.
  XMSFreeKB = Saturated(uint32_t(std::count(XMSOwner.begin(), XMSOwner.end(), uint8_t(0))));
}

uint8_t tMemory_PCXT::MoveXMS(tGuest& G) {
  const uint16_t at = G.SI();
  const uint32_t length = G.ReadDwordDS(at);
  struct tEnd {
    uint16_t Handle;
    uint32_t Offset;
    uint8_t BadHandle, BadOffset;
    uint64_t Address = 0;
  } ends[2] = {{G.ReadWordDS(uint16_t(at + 4)), G.ReadDwordDS(uint16_t(at + 6)), XMS_BAD_SOURCE_HANDLE,
                XMS_BAD_SOURCE_OFFSET},
               {G.ReadWordDS(uint16_t(at + 10)), G.ReadDwordDS(uint16_t(at + 12)), XMS_BAD_DEST_HANDLE,
                XMS_BAD_DEST_OFFSET}};
  for (tEnd& e : ends) {
    if (e.Handle == 0) {
      // Conventional memory, the offset a segment:offset pair.
      e.Address = uint64_t(e.Offset >> 16) * 16 + (e.Offset & 0xFFFF);
      if (e.Address + length > uint64_t(RAMSize)) return XMS_BAD_LENGTH;
      continue;
    }
    const int32_t base = GetXMSHandleAddress(e.Handle);
    if (base < 0) return e.BadHandle;
    // The whole range lies inside the handle's block.
    if (uint64_t(e.Offset) + length > XMSHandleBytes(e.Handle)) return e.BadOffset;
    e.Address = uint64_t(base) + e.Offset;
  }
  tX86CPURecord& cpu = G.C;
  for (uint32_t i = 0; i < length; i++) {
    const uint32_t from = uint32_t(ends[0].Address + i), to = uint32_t(ends[1].Address + i);
    WriteByte(to, ReadByte(from));
    if ((PageAttributes[to >> 10] & TranslatedMark) && cpu.InvalidateCodeAt) cpu.InvalidateCodeAt(&cpu, nullptr, to);
  }
  return 0;
}

bool tMemory_PCXT::ServeXMS(tX86CPURecord& CPU) {
  if (!IsATClass || !XMSEnabled) return false;
  tGuest g(*this, CPU);
  const uint16_t handle = g.DX();
  const bool handleInUse = handle >= 1 && handle <= XMSHandleCount && XMSHandleUsed[handle - 1];
  uint8_t error = 0;
  switch (g.AH()) {
    case 0x00:
      g.SetAX(0x0200);  // version 2.00
      g.SetBX(0x0200);
      g.SetDX(HMASupport ? 1 : 0);
      return true;
    case 0x01:
      if (!HMASupport) error = XMS_NO_HMA;
      else if (HMAOwner != 0) error = XMS_HMA_IN_USE;
      else HMAOwner = g.DX();
      break;
    case 0x02:
      if (!HMASupport) error = XMS_NO_HMA;
      else if (HMAOwner == 0) error = XMS_HMA_NOT_ALLOCATED;
      else HMAOwner = 0;
      break;
    case 0x03:
    case 0x04:
    case 0x05:
    case 0x06:
      // Through the keyboard controller's output port, as a guest driver does it.
      PortOut(0x64, 0xD1);
      PortOut(0x60, g.AH() == 0x03 || g.AH() == 0x05 ? 0xDF : 0xDD);
      break;
    case 0x07:
      g.SetAX((CPU.AddressMask & (1u << 20)) ? 1 : 0);
      g.SetBL(0);
      return true;
    case 0x08: {
      uint32_t longest = 0, run = 0;
      for (uint8_t owner : XMSOwner) {
        run = owner == 0 ? run + 1 : 0;
        longest = std::max(longest, run);
      }
      g.SetAX(Saturated(longest));
      g.SetDX(Saturated(uint32_t(XMSSize) * 1024));
      g.SetBL(0);
      return true;
    }
    case 0x09: {
      const uint32_t size = handle;
      const uint32_t freeKB = uint32_t(std::count(XMSOwner.begin(), XMSOwner.end(), uint8_t(0)));
      if (XMSFreeHandles == 0) {
        error = XMS_NO_HANDLE;
        break;
      }
      if (size > freeKB) {
        error = XMS_NO_MEMORY;
        break;
      }
      // The first run of free kilobytes long enough; a used one starts the run again.
      size_t start = 0, run = 0;
      for (size_t i = 0; i < XMSOwner.size() && run < size; i++) {
        if (XMSOwner[i] != 0) {
          run = 0;
          start = i + 1;
        } else {
          run++;
        }
      }
      const uint8_t* unused = std::find(std::begin(XMSHandleUsed), std::end(XMSHandleUsed), 0);
      if (run < size || unused == std::end(XMSHandleUsed)) {
        error = XMS_NO_MEMORY;
        break;
      }
      const uint8_t number = uint8_t(unused - std::begin(XMSHandleUsed) + 1);
      XMSHandleUsed[number - 1] = 1;
      XMSFreeHandles--;
      std::fill_n(XMSOwner.begin() + ptrdiff_t(start), size, number);
      CountXMSFree();
      g.SetDX(number);
      break;
    }
    case 0x0A:
      if (!handleInUse) {
        error = XMS_BAD_HANDLE;
        break;
      }
      std::replace(XMSOwner.begin(), XMSOwner.end(), uint8_t(handle), uint8_t(0));
      XMSHandleUsed[handle - 1] = 0;
      if (XMSFreeHandles < XMSHandleCount) XMSFreeHandles++;
      CountXMSFree();
      break;
    case 0x0B: error = MoveXMS(g); break;
    case 0x0C:
    case 0x0D: {
      const int32_t address = handleInUse ? GetXMSHandleAddress(handle) : -1;
      if (address < 0) {
        error = XMS_BAD_HANDLE;
        break;
      }
      g.SetDX(uint16_t(uint32_t(address) >> 16));
      g.SetBX(uint16_t(address));
      g.SetAX(1);
      return true;
    }
    case 0x10: error = XMS_NO_UMB; break;
    default: error = XMS_UNKNOWN_FUNCTION; break;
  }
  g.SetAX(error == 0 ? 1 : 0);
  g.SetBL(error);
  return true;
}

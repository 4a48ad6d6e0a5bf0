// The PC model's state record, behind the Korvet model's: the port shadows, the second
// interrupt controller, the page kinds, the expanded and extended memory, the mouse driver
// and the keyboard controller, each field at its fixed width.
//
// A record is hostile input. Nothing is resized before the lengths agree with each other:
// the RAM image and the page kinds are read only once the record's extended-memory size has
// been found to match them, and every EMS index is checked against what it addresses. A
// failed load returns False; the computer then puts back the machine it had.
#include <cstring>

#include "machine/KBD_I8042.h"
#include "machine/Memory_PCXT.h"
#include "machine/PCBios.h"
#include "machine/PIC_I8259A.h"
#include "video/VID.h"
#include "video/VID_BIOS.h"

namespace {

void WritePoint(host::tStream& S, const tPoint& P) {
  S.WriteI32(P.X);
  S.WriteI32(P.Y);
}

bool ReadPoint(host::tStream& S, tPoint& P) { return S.ReadI32(P.X) && S.ReadI32(P.Y); }

void WriteMapping(host::tStream& S, const tMemory_PCXT::tEMSMapping (&M)[4]) {
  for (const auto& m : M) {
    S.WriteI32(m.Handle);
    S.WriteI32(m.Page);
  }
}

bool ReadMapping(host::tStream& S, tMemory_PCXT::tEMSMapping (&M)[4]) {
  for (auto& m : M)
    if (!S.ReadI32(m.Handle) || !S.ReadI32(m.Page)) return false;
  return true;
}

}  // namespace

bool tMemory_PCXT::SaveVideoAdapter(host::tStream& S) { return !Adapter || Adapter->SaveState(S); }

bool tMemory_PCXT::LoadVideoAdapter(host::tStream& S, uint8_t Kind) {
  if (Kind == 0) return true;
  SetVideoKind(Kind);
  // The record of an adapter this build does not have cannot be read past.
  return GetVideoKind() == Kind && Adapter->LoadState(S);
}

bool tMemory_PCXT::LoadRAMImage(host::tStream& S, int32_t Size) {
  // 1 MB, the high memory area and whole megabytes of extended memory.
  uint32_t n = uint32_t(Size);
  if (Size < int32_t(BaseRAMSize + MB) || n > MaxRAMSize || (n - BaseRAMSize) % MB != 0 || S.Remaining() < n)
    return false;
  StoredRAMAt = S.Position();
  StoredRAMSize = Size;
  return S.Seek(S.Position() + n);
}

bool tMemory_PCXT::SaveState(host::tStream& S) {
  if (!tMemory_Korvet64Kb::SaveState(S)) return false;
  S.Write(PortShadow, sizeof PortShadow);
  if (!SlavePIC->SaveState(S)) return false;
  S.WriteU8(LastDiskStatus);
  S.WriteBool(IsATClass);
  S.WriteU8(GetVideoBIOSKind());
  // The translating core's marks of pages holding translated code go with its cache, which a
  // load starts afresh: the kinds alone are stored.
  S.WriteI32(int32_t(PageAttributeCount()));
  for (uint32_t i = 0, n = PageAttributeCount(); i < n; i++) S.WriteU8(PageAttributes[i] & PAGE_KIND_MASK);
  S.WriteU8(EMSSize);
  S.WriteU8(XMSSize);
  S.Write(EMSStore.data(), EMSStore.size());
  WriteMapping(S, EMSMap);
  WriteMapping(S, EMSSavedMap);
  S.WriteU8(0x55);
  for (const auto& list : EMSHandlePages) {
    S.WriteU16(uint16_t(list.size()));
    for (uint16_t p : list) S.WriteU16(p);
  }
  S.WriteU16(EMSFreeHandles);
  S.WriteU16(EMSFreePages);
  S.Write(EMSPageBitmap, sizeof EMSPageBitmap);
  S.Write(EMSHandleNames, sizeof EMSHandleNames);
  S.WriteU16(XMSFreeHandles);
  S.WriteU16(XMSFreeKB);
  S.Write(XMSHandleUsed, sizeof XMSHandleUsed);
  S.Write(XMSOwner.data(), XMSOwner.size());
  S.WriteU16(HMAOwner);
  S.WriteU16(MouseEventMask);
  S.WriteU16(MouseEvents);
  S.WriteU16(MouseHandlerSeg);
  // The handler's offset goes in twice, as the record has always had it.
  S.WriteU16(MouseHandlerOfs);
  S.WriteU16(MouseHandlerOfs);
  S.WriteU8(MouseButtons);
  S.WriteBool(HMASupport);
  S.WriteBool(MouseSupport);
  WritePoint(S, MouseMickeys);
  WritePoint(S, MouseScale);
  for (int32_t v : {MouseLimits.Left, MouseLimits.Top, MouseLimits.Right, MouseLimits.Bottom}) S.WriteI32(v);
  S.WriteBool(MouseAutoScale);
  S.WriteBool(MouseAutoLimits);
  for (const tPoint& p : MousePressPos) WritePoint(S, p);
  for (uint16_t c : MousePressCount) S.WriteU16(c);
  for (const tPoint& p : MouseReleasePos) WritePoint(S, p);
  for (uint16_t c : MouseReleaseCount) S.WriteU16(c);
  WritePoint(S, MouseLastReadPos);
  WritePoint(S, MousePos);
  return KBD->SaveState(S);
}

bool tMemory_PCXT::LoadState(host::tStream& S) {
  SetScreenDirty(true);
  StoredRAMSize = 0;
  bool ok = tMemory_Korvet64Kb::LoadState(S) && LoadPCRecord(S);
  ROMFont8x8 = RAM + pcbios::StoredFont;
  SetScreenDirty(true);
  return ok;
}

bool tMemory_PCXT::LoadPCRecord(host::tStream& S) {
  if (StoredRAMSize == 0 || !S.Read(PortShadow, sizeof PortShadow) || !SlavePIC->LoadState(S)) return false;
  uint8_t b[3];
  int32_t pages;
  if (!S.Read(b, sizeof b) || !S.ReadI32(pages)) return false;
  LastDiskStatus = b[0];
  IsATClass = b[1] != 0;
  // Made from its kind without initialisation: the guest memory it set up is in the RAM.
  VideoBIOS = NewVideoBIOS(b[2]);
  // The page kinds cover the stored RAM and 16 entries more.
  if (pages != StoredRAMSize / 1024 + 16 || S.Remaining() < size_t(pages)) return false;
  const size_t pagesAt = S.Position();
  S.Seek(pagesAt + size_t(pages));
  uint8_t ems, xms;
  if (!S.ReadU8(ems) || !S.ReadU8(xms)) return false;
  if (ems > MaxEMSSize || xms < 1 || xms > MaxXMSSize || uint32_t(StoredRAMSize) != BaseRAMSize + xms * MB) return false;
  SetEMSSize(ems);
  SetXMSSize(xms);
  const uint8_t* bytes = S.Bytes().data();
  std::memcpy(RAM, bytes + StoredRAMAt, size_t(StoredRAMSize));
  std::memcpy(PageAttributes, bytes + pagesAt, size_t(pages));

  const uint32_t emsPages = uint32_t(EMSSize) * (MB / EMSPageSize);
  if (!S.Read(EMSStore.data(), EMSStore.size()) || !ReadMapping(S, EMSMap) || !ReadMapping(S, EMSSavedMap)) return false;
  uint8_t marker;
  if (!S.ReadU8(marker) || marker != 0x55) return false;
  uint32_t total = 0;
  for (auto& list : EMSHandlePages) {
    uint16_t count;
    if (!S.ReadU16(count) || (total += count) > emsPages) return false;
    list.resize(count);
    for (uint16_t& p : list)
      if (!S.ReadU16(p) || p >= emsPages) return false;
  }
  if (!S.ReadU16(EMSFreeHandles) || EMSFreeHandles > EMSHandleCount || !S.ReadU16(EMSFreePages) ||
      EMSFreePages > emsPages || !S.Read(EMSPageBitmap, sizeof EMSPageBitmap) ||
      !S.Read(EMSHandleNames, sizeof EMSHandleNames))
    return false;
  // A mapping names a handle and one of its logical pages, or nothing (negative). A handle freed
  // while a window still showed it keeps its entry, so a page is bounded by what any handle
  // could own, not by the handle's list.
  for (const auto* maps : {EMSMap, EMSSavedMap})
    for (int n = 0; n < 4; n++)
      if (maps[n].Handle >= EMSHandleCount || (maps[n].Handle >= 0 && maps[n].Page >= int32_t(emsPages))) return false;

  if (!S.ReadU16(XMSFreeHandles) || XMSFreeHandles > XMSHandleCount || !S.ReadU16(XMSFreeKB) ||
      XMSFreeKB > uint32_t(XMSSize) * 1024 || !S.Read(XMSHandleUsed, sizeof XMSHandleUsed) ||
      !S.Read(XMSOwner.data(), XMSOwner.size()) || !S.ReadU16(HMAOwner))
    return false;

  uint16_t offsets[2];
  uint8_t flags[3];
  if (!S.ReadU16(MouseEventMask) || !S.ReadU16(MouseEvents) || !S.ReadU16(MouseHandlerSeg) ||
      !S.ReadU16(offsets[0]) || !S.ReadU16(offsets[1]) || !S.Read(flags, sizeof flags))
    return false;
  MouseHandlerOfs = offsets[1];
  MouseButtons = flags[0];
  HMASupport = flags[1] != 0;
  MouseSupport = flags[2] != 0;
  int32_t limits[4];
  uint8_t autos[2];
  if (!ReadPoint(S, MouseMickeys) || !ReadPoint(S, MouseScale) || !S.ReadI32(limits[0]) || !S.ReadI32(limits[1]) ||
      !S.ReadI32(limits[2]) || !S.ReadI32(limits[3]) || !S.Read(autos, sizeof autos))
    return false;
  // The driver divides by the scale, which it only ever sets to 1, 2, 4 or 8.
  if (MouseScale.X < 1 || MouseScale.X > 8 || MouseScale.Y < 1 || MouseScale.Y > 8) return false;
  MouseLimits = {limits[0], limits[1], limits[2], limits[3]};
  MouseAutoScale = autos[0] != 0;
  MouseAutoLimits = autos[1] != 0;
  for (tPoint& p : MousePressPos)
    if (!ReadPoint(S, p)) return false;
  for (uint16_t& c : MousePressCount)
    if (!S.ReadU16(c)) return false;
  for (tPoint& p : MouseReleasePos)
    if (!ReadPoint(S, p)) return false;
  for (uint16_t& c : MouseReleaseCount)
    if (!S.ReadU16(c)) return false;
  if (!ReadPoint(S, MouseLastReadPos) || !ReadPoint(S, MousePos) || !KBD->LoadState(S)) return false;
  MapEMSWindows();
  return true;
}

void tMemory_PCXT::MapEMSWindows() {
  for (int n = 0; n < 4; n++) {
    tEMSMapping& m = EMSMap[n];
    EMSWindowPage[n] = -1;
    // A handle freed since, or a page its handle no longer has, is no mapping: the window
    // shows the RAM beneath and reads back as empty.
    if (m.Handle < 0 || m.Page < 0 || m.Handle >= EMSHandleCount ||
        size_t(m.Page) >= EMSHandlePages[m.Handle].size()) {
      m = tEMSMapping{};
      continue;
    }
    EMSWindowPage[n] = EMSHandlePages[m.Handle][size_t(m.Page)];
  }
}

/*
 * Answers the guest's reads and writes at two ports from a small byte queue. Command handlers put
 * their answers into it at once, while a key stays in the keyboard model until ReadData finds the
 * queue empty and calls FetchKey. PendingCommand joins the two ports: WriteCommand sets it for a
 * command that needs an argument, WriteData consumes that argument, and in between ReadData
 * returns FFh and the status shows no output. KeyBytes and KeyWord tie the bytes being read to the
 * key they came from.
 */
#include "machine/KBD_I8042.h"

#include "machine/Keyboard.h"

// {1D04B60E-0183-304E-9E33-ADE67D61ECE0}
const uint8_t tKBD_I8042::StateSignature[16] = {0x0E, 0xB6, 0x04, 0x1D, 0x83, 0x01, 0x4E, 0x30,
                                                0x9E, 0x33, 0xAD, 0xE6, 0x7D, 0x61, 0xEC, 0xE0};

namespace {
// The grey keys between the main block and the keypad share their scan codes with the keypad;
// the keyboard sends them behind an E0h prefix.
bool IsGreyKey(uint8_t Scan) {
  // Bit 7 is masked off so that the release code C8h gets the same prefix as the press code 48h.
  switch (Scan & 0x7F) {
    case 0x47: case 0x48: case 0x49: case 0x4B: case 0x4D:
    case 0x4F: case 0x50: case 0x51: case 0x52: case 0x53: return true;
    default: return false;
  }
}
}  // namespace

tKBD_I8042::tKBD_I8042() {
  IrqLine = 1;
  Reset();
}

tKBD_I8042::~tKBD_I8042() { Reset(); }

// IrqLine and Keyboard are left alone, so the constructor's line survives later resets.
void tKBD_I8042::Reset() {
  OutputQueue = 0;
  OutputCount = 0;
  PendingCommand = 0;
  OutputPort = 0;
  Status = ST_NOT_INHIBITED | ST_SYSTEM;
  CommandByte = 0xD5;
  IrqPending = false;
  ShiftState = 0;
  KeyWord = -1;
  LastByte = 0xFF;
  KeyBytes = 0;
  KeyboardAwaits = 0;
}

bool tKBD_I8042::KeyboardHasEvents() const { return Keyboard && Keyboard->HasEvents(); }

bool tKBD_I8042::HasData() {
  bool available = OutputCount > 0 || KeyboardHasEvents() || (ReadStatus() & ST_OUTPUT_FULL);
  bool result = PendingCommand == 0 && available;
  // Recomputed on each call, so a request raised elsewhere is dropped here when nothing can be
  // read.
  IrqPending = result && (CommandByte & CB_IRQ_ENABLE);
  return result;
}

void tKBD_I8042::ClearOutput() {
  OutputCount = 0;
  KeyBytes = 0;
  Status &= uint8_t(~ST_OUTPUT_FULL);
  IrqPending = false;
  KeyWord = -1;
}

uint8_t tKBD_I8042::ReadStatus() {
  // Writes are handled at once, so the input buffer never shows full; the output bit is derived
  // afresh from the queue and the keyboard.
  Status &= uint8_t(~(ST_INPUT_FULL | ST_OUTPUT_FULL));
  if (PendingCommand == 0 && (OutputCount > 0 || KeyboardHasEvents())) Status |= ST_OUTPUT_FULL;
  return Status;
}

void tKBD_I8042::QueueByte(uint8_t Value) {
  if (OutputCount == 0) {
    // Plain assignment discards stale bytes that ClearOutput leaves behind. Later bytes are
    // shifted in above: FAh then AAh gives AAFAh with a count of 2. A fifth byte is dropped.
    OutputQueue = Value;
    OutputCount = 1;
    KeyWord = -1;
    KeyBytes = 0;
  } else if (OutputCount < QueueBytes) {
    // An answer waits behind the bytes already there rather than overwriting a key.
    OutputQueue |= uint32_t(Value) << (8 * OutputCount);
    OutputCount++;
  }
  IrqPending = (CommandByte & CB_IRQ_ENABLE) != 0;
}

void tKBD_I8042::QueueWord(uint16_t Value) {
  QueueByte(uint8_t(Value));
  QueueByte(uint8_t(Value >> 8));
}

void tKBD_I8042::FetchKey() {
  if (!KeyboardHasEvents()) return;
  uint16_t key = 0;
  if (!Keyboard->GetPCKey(0, key, true)) {
    // A host key the PC has no code for: it goes, and nothing reaches the guest.
    Keyboard->GetPCKey(0, key, false);
    KeyWord = -1;
    return;
  }
  uint8_t scan = uint8_t(key >> 8);
  // Scan 48h makes the word 48E0h, and the low byte goes first, so the guest reads E0h, then 48h.
  if (IsGreyKey(scan)) QueueWord(uint16_t(0xE0 | scan << 8));
  else QueueByte(scan);
  // Counts only the key's bytes because ReadData calls this with an empty queue. It must follow
  // the queueing, since QueueByte clears KeyBytes and KeyWord on the first byte.
  KeyBytes = OutputCount;
  uint16_t word = key;
  Keyboard->GetPCKey(ShiftState, word, false);
  KeyWord = word;
}

uint8_t tKBD_I8042::ReadData() {
  // Queued bytes are not consumed here; they wait until the argument arrives.
  if (PendingCommand != 0) {
    KeyWord = -1;
    return 0xFF;
  }
  if (OutputCount == 0) FetchKey();
  uint8_t result = LastByte;
  if (OutputCount > 0) {
    result = uint8_t(OutputQueue);
    OutputQueue >>= 8;
    OutputCount--;
    // With E0h, 48h and an answer FAh queued, KeyBytes goes 2, 1, 0 and KeyWord lasts through both
    // key bytes; reading FAh then clears it.
    if (KeyBytes > 0) KeyBytes--;
    else KeyWord = -1;
    LastByte = result;
  }
  // Dropped even if bytes remain; the next HasData raises it again.
  IrqPending = false;
  if (OutputCount == 0) Status &= uint8_t(~ST_OUTPUT_FULL);
  return result;
}

void tKBD_I8042::KeyboardCommand(uint8_t Value) {
  // Tested before the switch so that an argument such as FFh is not taken for a command. Its value
  // is not kept.
  if (KeyboardAwaits) {
    // The LED pattern or the typematic rate.
    KeyboardAwaits = 0;
    QueueByte(0xFA);
    return;
  }
  switch (Value) {
    case 0xED: case 0xF3:
      KeyboardAwaits = Value;
      QueueByte(0xFA);
      break;
    case 0xF2: case 0xF4: case 0xF5: case 0xF6: QueueByte(0xFA); break;
    case 0xEE: QueueByte(0xEE); break;
    case 0xFF:
      QueueByte(0xFA);
      QueueByte(0xAA);  // the self-test passed
      break;
    default: break;
  }
}

void tKBD_I8042::WriteData(uint8_t Value) {
  Status &= uint8_t(~ST_COMMAND);
  switch (PendingCommand) {
    case 0: KeyboardCommand(Value); break;
    // The argument is swallowed without an answer, as WriteCommand already queued FAh.
    case 0xED: case 0xF3: PendingCommand = 0; break;
    case 0x60:
      CommandByte = Value;
      PendingCommand = 0;
      break;
    case 0xA5:
      // The password ends with its zero byte.
      if (Value == 0) PendingCommand = 0;
      break;
    case 0xD1:
      OutputPort = Value;
      // Writing 12h turns A20 on and requests an interrupt; 02h turns A20 on and withdraws the
      // request.
      IrqPending = (Value & OP_IRQ) != 0;
      PendingCommand = 0;
      break;
    default: break;
  }
}

void tKBD_I8042::WriteCommand(uint8_t Value) {
  // A new command abandons one still waiting for its argument.
  PendingCommand = 0;
  Status |= ST_COMMAND;
  switch (Value) {
    case 0x20: QueueByte(CommandByte); break;
    case 0x60: case 0xA5: case 0xD1: PendingCommand = Value; break;
    case 0xA1: case 0xAF: QueueByte(0x10); break;  // controller version
    case 0xA4: QueueByte(0xF1); break;             // no password installed
    case 0xA9: case 0xAB: case 0xE0: QueueByte(0x00); break;
    case 0xAA: QueueByte(0x55); break;             // self-test passed
    case 0xAD: CommandByte |= CB_KEYBOARD_DISABLED; break;
    case 0xAE: CommandByte &= uint8_t(~CB_KEYBOARD_DISABLED); break;
    case 0xC0: QueueByte(0xF0); break;             // input port
    // Built from live state before QueueByte changes IrqPending: 12h with A20 on and a request
    // pending. Other bits written through D1h do not read back.
    case 0xD0: QueueByte(uint8_t((GetA20() ? 0x02 : 0x00) | (IrqPending ? 0x10 : 0x00))); break;
    case 0xED: case 0xF3:
      PendingCommand = Value;
      QueueByte(0xFA);
      break;
    case 0xEE: QueueByte(0xEE); break;
    case 0xF5: case 0xF6:
      // The reset empties the queue, so the answer has to follow it.
      Reset();
      QueueByte(0xFA);
      break;
    default:
      if ((Value >= 0xEF && Value <= 0xF2) || Value == 0xF4 || (Value >= 0xF7 && Value <= 0xFD) || Value == 0xFF)
        QueueByte(0xFA);
      break;
  }
}

bool tKBD_I8042::SaveState(host::tStream& S) {
  S.WriteSignature(StateSignature);
  S.WriteU32(OutputQueue);
  // LoadState reads these seven bytes back by index, so the order must match there.
  for (uint8_t b : {OutputCount, PendingCommand, Status, CommandByte, uint8_t(IrqPending), IrqLine, OutputPort})
    S.WriteU8(b);
  return true;
}

bool tKBD_I8042::LoadState(host::tStream& S) {
  Reset();
  uint32_t queue = 0;
  uint8_t b[7];
  // The checks stop at the first failure, so b is examined only once it has been filled, and no
  // field is assigned before all pass. KeyBytes stays 0 from the reset, so restored bytes carry no
  // key word.
  if (!S.ReadSignature(StateSignature) || !S.ReadU32(queue) || !S.Read(b, sizeof b) || b[0] > QueueBytes ||
      b[5] > 7) {
    Reset();
    return false;
  }
  OutputQueue = queue;
  OutputCount = b[0];
  PendingCommand = b[1];
  Status = b[2];
  CommandByte = b[3];
  IrqPending = b[4] != 0;
  IrqLine = b[5];
  OutputPort = b[6];
  return true;
}

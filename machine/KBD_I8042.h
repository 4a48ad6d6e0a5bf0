#pragma once
// The i8042 keyboard controller of the AT-class PCs: data port 60h, command and status port
// 64h, an output queue fed from the keyboard model, the command byte, and the output port
// that carries the A20 gate. The PC model routes the two ports to it and follows the A20 bit.
#include <cstdint>

#include "host/Stream.h"

class tKorvetKeyboard;

class tKBD_I8042 {
public:
  static const uint8_t StateSignature[16];
  // Signature, version and the eleven bytes of fields.
  static constexpr int32_t StateRecordSize = 28;
  // The queue holds four bytes: a key's two and the controller's answers queued behind them.
  static constexpr uint8_t QueueBytes = 4;

  enum : uint8_t {
    ST_OUTPUT_FULL = 0x01,
    ST_INPUT_FULL = 0x02,
    ST_SYSTEM = 0x04,
    ST_COMMAND = 0x08,
    ST_NOT_INHIBITED = 0x10,
  };
  enum : uint8_t { CB_IRQ_ENABLE = 0x01, CB_KEYBOARD_DISABLED = 0x10 };
  enum : uint8_t { OP_A20 = 0x02, OP_IRQ = 0x10 };

  tKBD_I8042();
  ~tKBD_I8042();
  tKBD_I8042(const tKBD_I8042&) = delete;
  tKBD_I8042& operator=(const tKBD_I8042&) = delete;

  void Reset();
  bool SaveState(host::tStream& Stream);
  // Resets first; False (the controller reset again) on another signature or version, a short
  // stream, a count beyond the queue or a line beyond the interrupt controller's eight.
  bool LoadState(host::tStream& Stream);

  // Data waits for the guest and no command waits for its data byte; the interrupt request
  // follows the result where the command byte enables it.
  bool HasData();
  // The XT's way of taking a key: what the controller holds is dropped.
  void ClearOutput();
  uint8_t ReadData();              // port 60h
  void WriteData(uint8_t Value);   // port 60h
  uint8_t ReadStatus();            // port 64h
  void WriteCommand(uint8_t Value);  // port 64h
  bool GetA20() const { return (OutputPort & OP_A20) != 0; }
  void QueueByte(uint8_t Value);
  // Two bytes, the low one first.
  void QueueWord(uint16_t Value);
  // Moves the keyboard model's next event into the queue as its scan bytes.
  void FetchKey();

  uint32_t OutputQueue = 0;  // the next byte in the lowest byte
  uint8_t OutputCount = 0;
  uint8_t PendingCommand = 0;  // 0: none
  uint8_t Status = 0x14;
  uint8_t CommandByte = 0xD5;
  bool IrqPending = false;
  uint8_t IrqLine = 1;
  uint8_t OutputPort = 0;
  // BIOS key word of the key last moved into the queue; -1: none.
  int32_t KeyWord = -1;
  // Handed in by the BIOS keyboard service; the key word is computed with it.
  uint8_t ShiftState = 0;
  // The keyboard the keys come from; the model sets it before every use (it may be absent).
  tKorvetKeyboard* Keyboard = nullptr;

private:
  bool KeyboardHasEvents() const;
  // A byte written to port 60h with no controller command waiting goes to the keyboard.
  void KeyboardCommand(uint8_t Value);

  // What the guest reads at port 60h once the queue is empty: the last byte delivered, as the
  // chip's data register keeps it.
  uint8_t LastByte = 0xFF;
  // How many bytes at the front of the queue are the key's; a byte read behind them is an
  // answer, which has no key word.
  uint8_t KeyBytes = 0;
  // The keyboard's own two-byte commands (EDh, F3h) written to port 60h: the next byte there is
  // their argument.
  uint8_t KeyboardAwaits = 0;
};

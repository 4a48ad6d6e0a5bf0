#pragma once
// The on-screen keyboard's two pictures, drawn at start-up: every key up, and every key
// down, with their keys on the rectangles of the keyboard model. Legends come from a Debian
// console font (Latin and Cyrillic); without one the keys are drawn without legends.
#include <memory>
#include <string>

#include "machine/Keyboard.h"

// The console font the legends use; FontFile empty picks the first that exists.
bool MakeKorvetKeyboardPictures(const tKorvetKeyboard& Layout, std::unique_ptr<tPlxGDI32Bitmap>& Up,
                                std::unique_ptr<tPlxGDI32Bitmap>& Down,
                                const std::string& FontFile = std::string());

// Width and height of the pictures.
constexpr int32_t KorvetKeyboardWidth = 465, KorvetKeyboardHeight = 150;

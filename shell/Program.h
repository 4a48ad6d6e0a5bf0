#pragma once
// The program's start: the six windows in their order, the texts of the language setting.
class QWidget;
class tQtUserInterface;

namespace program {

// Creates the main window (which loads the settings and creates the computer), then What's New,
// README, the debugger's tool window, About and the disk manager; applies the texts of the
// EnglishLang setting. Returns the main window.
QWidget* CreateWindows(tQtUserInterface& UI);
// Frees the windows (the main window saves the settings) and clears the texts.
void DestroyWindows();
// The whole program: application, windows, message loop, shut-down.
int Run(int argc, char** argv);

}  // namespace program

#pragma once
// The main window: it creates and wires every long-lived object (settings, keyboard model,
// computer), runs the machine inside its 100 ms timer's event, keeps the title line, feeds the
// host keyboard and mouse to the machine and owns the main menu.
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QString>
#include <memory>
#include <set>

#include "shell/MachineGlue.h"
#include "shell/ScreenSurface.h"

class QAction;
class QMenu;
class QTimer;
class QToolButton;
class QLabel;
class QTableWidget;
class QTabWidget;
class QPushButton;
class QGroupBox;
class tQtUserInterface;

// The panel the emulated screen is shown in (its canvas attaches to it). OnPaint says whether
// the frame last drawn is to be shown; otherwise the panel is black.
class tScreenPanel : public ScreenSurface {
  Q_OBJECT
public:
  explicit tScreenPanel(QWidget* Parent);
  std::function<bool()> OnPaint;

protected:
  void paintEvent(QPaintEvent* Event) override;
};

// The on-screen keyboard's picture: drawn whole whenever it is shown or resized, and pressed
// with the left mouse button.
class tKeyboardImage : public ScreenSurface {
  Q_OBJECT
public:
  explicit tKeyboardImage(QWidget* Parent);
  std::function<void()> OnRedraw;
  std::function<void(int X, int Y, bool Down)> OnMouse;

protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
};

class TMainForm : public QMainWindow {
  Q_OBJECT
public:
  explicit TMainForm(QWidget* Parent = nullptr);
  ~TMainForm() override;

  // --- owned objects (FormCreate order)
  std::unique_ptr<glue::tKeyboard> Keyboard;
  std::unique_ptr<glue::tComputer> Computer;
  std::unique_ptr<glue::tCanvas> ScreenCanvas;
  // The on-screen keyboard picture's canvas.
  std::unique_ptr<TPlxCanvas2D> KeyboardCanvas;

  bool PausedBeforeMenu = true;
  bool InMenu = false;
  bool DebuggerWaiting = false;
  uint16_t CodeTop = 0, CodeRow = 0, CodePC = 0;
  bool ScreenDoubleClicked = false;

  // --- visible parts
  QWidget* MainTopPanel;
  QToolButton* btnStart;
  QToolButton* btnPause;
  QToolButton* btnStop;
  QWidget* DrivePanelSlot;  // the drive panel fits in here
  QWidget* MainCenterPanel;
  tScreenPanel* KorvetScreen;
  QWidget* UnderKeysPanel;
  QWidget* KeysPanel;
  tKeyboardImage* KeyboardImage;
  // debugger view
  QWidget* Panel1;
  QLabel* Panel2;
  QTableWidget* RegsTable;
  QTableWidget* StackTable;
  QLabel* FlagsLabel;
  QTabWidget* DebugPages;
  QWidget* CodeSheet;
  QTableWidget* CodeTable;
  QPushButton* btnDebugRun;
  QPushButton* btnDebugInTo;
  QPushButton* btnDebugOver;

  QTimer* KeysTimer = nullptr;
  QTimer* ResetTimer;
  QTimer* ResizeTimer;
  int KeysTimerTag = 0;
  int btnStartTag = 0;
  int btnStopTag = 0;

  // --- menu: every item by its name; Tags live in the action's "Tag" property
  QAction* Item(const char* Name) const;
  QMenu* Submenu(const char* Name) const;
  static int Tag(const QAction* A);
  static void SetTag(QAction* A, int Value);
  // The enabled state the window gave an item (Qt's own reads false while it is hidden).
  static bool ItemEnabled(const QAction* A);
  static void SetItemEnabled(QAction* A, bool Value);
  QList<QAction*> MenuItems() const;  // every named item, separators included
  // Counts every caption, check, enabled and visible write UpdateControls made.
  int ControlWrites = 0;

  // --- run control (the buttons and the Emulation menu)
  void btnStartClick();
  void btnPauseClick();
  void btnStopClick();
  void ResetTimerTimer();
  void KeysTimerTimer();
  void ResizeTimerTimer();
  void SetCanvasKind(uint8_t Kind);
  void ComputerChanged();
  // Runs the 5 ms timer only while there is something for it to follow.
  void UpdateKeysTimer();
  void MenuOpened();   // WM_INITMENU
  void MenuClosed();   // WM_EXITMENULOOP
  std::string TitleLine() const;

  // --- the one routine that derives the controls' state
  void UpdateControls();
  void ApplyLanguage();
  // The width the menu bar needs to show all its titles in one line, and the window's
  // minimum width made at least that.
  int MenuBarWidth() const;
  void FitMenuBar();
  static constexpr int MinimumWidth = 528;

  // --- screen panel and input
  void MainCenterPanelResize();
  bool KorvetScreenPaint();
  void KeyboardImagePaint();
  void KeyboardImageMouse(int X, int Y, bool Down);
  void KeysPanelResize();
  void KorvetScreenDblClick();
  void FormKeyDown(uint8_t VK);
  void FormKeyUp(uint8_t VK);
  void AppDeactivate();
  bool CaptureConditions() const;
  bool HoldsCapture() const;
  void ReleaseCapture();

  // --- debugger view
  void DebugBreak();
  void btnDebugRunClick();
  void CodeTableKeyDown(int Key);
  void mnuDebugWindowClick();
  uint16_t CodeRowAddress(int Row) const;

  // --- menu handlers (one per group)
  void mnuKorvet20Click(QAction* Sender);
  void mnuCPUI8080Click(QAction* Sender);
  void mnuCPUOverlockClick(QAction* Sender);
  void mnuCacheSize0Click(QAction* Sender);
  void mnuEmuSyncFreq0Click(QAction* Sender);
  void mnuXMMClick(QAction* Sender);
  void mnuEMMClick(QAction* Sender);
  void mnuMouseSupportClick();
  void mnuToggleSettingClick(QAction* Sender);
  void mnuExternalBIOSClick();
  void mnuSyncEmuClick();
  void mnuGZUPage4Click(QAction* Sender);
  void mnuCGAClick(QAction* Sender);
  void mnuHalftoneScreenClick();
  void mnuOpenGLRenderClick();
  void mnuSoundNoneClick();
  void mnuSoundSpeakerClick();
  void mnuSoundWaveClick();
  void mnuUninstallSpeakerDriverClick();
  void mnuSaveStateClick();
  void mnuLoadStateClick();
  void mnuEnglishClick();
  void mnuRussianClick();
  void mnuKeyDownWithDig5Click();
  void mnuHideKeyboardClick();
  void mnuDriveClick(QAction* Sender);  // the drive panel's commands come here
  void mnuAboutProgramClick();
  void mnuWhatsNewClick();
  void mnuReadmeClick();
  void mnuExitClick();

  // Pauses a running machine around a dialog; resumes only what it paused.
  class tDialogPause {
  public:
    explicit tDialogPause(TMainForm& F);
    ~tDialogPause();

  private:
    TMainForm& Form;
    bool PausedHere = false;
  };

  // Host keys held, as virtual-key codes (the combined down key asks which are held).
  std::set<uint8_t> HeldKeys;
  bool CursorHidden = false;

protected:
  void closeEvent(QCloseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void changeEvent(QEvent* Event) override;

private:
  void BuildWindow();
  void BuildMenu();
  void BuildDebugger();
  void FormCreate();
  void UpdateRunControls();
  void UpdateUninstallItem();
  void SetGlyph(QToolButton* B, int Index);
  void SetCaption(QAction* A, const QString& Text);
  void SetChecked(QAction* A, bool Value);
  void SetEnabled(QAction* A, bool Value);
  void SetVisible(QAction* A, bool Value);
  void SetEnabled(QWidget* W, bool Value);
  void CheckOnly(const char* Parent, QAction* Which);
  void HandleMouse(QObject* Source, QMouseEvent* E);
  bool HandleKey(QKeyEvent* E, bool Press);
  void MouseStep();
  void SetCursorHidden(bool Hidden);
  void TakeCapture();
  void RepaintDebugTables();

  QMap<QString, QAction*> Items;
  QMap<QString, QMenu*> Menus;
  QList<QAction*> Ordered;
  int LanguageListener = 0;
  bool Destroying = false;
};

extern TMainForm* MainForm;

// The screen panel's place inside the client panel: the native size unless the scale enlarges it
// by more than 8 pixels, centred (negative Left/Top when the client panel is smaller).
struct tScreenPlace {
  int Left, Top, Width, Height;
};
tScreenPlace ScreenPlacement(int DisplayW, int DisplayH, int ClientW, int ClientH);

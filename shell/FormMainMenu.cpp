// The main window's menu: the item tree with Tags and captions, one handler per group of items,
// and UpdateControls, the one routine that derives captions, checks, enabled and visible states.
#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdlib>

#include "host/UI.h"
#include "machine/Common.h"
#include "shell/DriveAccess.h"
#include "shell/DrivePanel.h"
#include "shell/FormAbout.h"
#include "shell/FormMain.h"
#include "shell/FormReadme.h"
#include "shell/FormWhatsNew.h"
#include "shell/MenuTable.h"
#include "machine/Texts.h"

using menu::tItemDef;

namespace {

// Type 7 is not in this set, though it is above 5. For it the expanded memory, mouse and capture
// items stay hidden and the memory handlers change nothing, while the items tested with type >= 5
// still show.
bool IsPCType(int T) { return T == 5 || T == 6 || T == 8 || T == 9 || T == 10; }

QString U(const char* S) { return QString::fromUtf8(S); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Building

void TMainForm::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName("MainMenu");
  // The table's order matters. A row finds its parent through Menus[d.Parent], which is filled
  // when the parent's own row is built, so a submenu has to come before its children. A parent not
  // yet built would give a null menu here.
  for (size_t i = 0; i < menu::ItemCount(); i++) {
    const tItemDef& d = menu::Items()[i];
    QAction* a = nullptr;
    if (d.Kind == menu::kSubmenu) {
      QMenu* m = new QMenu(U(d.Resource), this);
      m->setObjectName(d.Name);
      a = m->menuAction();
      if (!d.Parent) {
        // A row without a parent becomes a title on the bar. The pause hooks go on these titles
        // alone, so moving into a nested submenu does not call MenuOpened a second time.
        bar->addMenu(m);
        // Opening a menu pauses the machine; closing it resumes what the opening paused.
        connect(m, &QMenu::aboutToShow, this, [this] { MenuOpened(); });
        connect(m, &QMenu::aboutToHide, this, [this] { MenuClosed(); });
      } else {
        Menus[d.Parent]->addMenu(m);
      }
      // Registered under its name so that later rows can name it as their parent and Submenu can
      // find it.
      Menus[d.Name] = m;
    } else if (d.Kind == menu::kSeparator) {
      a = Menus[d.Parent]->addSeparator();
    } else {
      a = Menus[d.Parent]->addAction(U(d.Resource));
      if (d.Shortcut) {
        a->setShortcut(QKeySequence(d.Shortcut));
        // Application-wide context lets the shortcut work while another window of the program is
        // active, not just this one.
        a->setShortcutContext(Qt::ApplicationShortcut);
      }
      // Copied out so that the lambda holds the handler code by value and needs nothing from the
      // loop once it has ended.
      const menu::tHandler h = d.Handler;
      connect(a, &QAction::triggered, this, [this, a, h] {
        // The check marks belong to the handlers and UpdateControls: undo Qt's own toggle.
        if (a->isCheckable()) a->setChecked(!a->isChecked());
        // Handlers that serve a whole group receive the action itself and tell the choice from its
        // Tag or name. The others stand for a single command and take no argument.
        switch (h) {
          case menu::hStart: btnStartClick(); break;
          case menu::hStop: btnStopClick(); break;
          case menu::hPause: btnPauseClick(); break;
          case menu::hDebugWindow: mnuDebugWindowClick(); break;
          case menu::hSyncEmu: mnuSyncEmuClick(); break;
          case menu::hSaveState: mnuSaveStateClick(); break;
          case menu::hLoadState: mnuLoadStateClick(); break;
          case menu::hExit: mnuExitClick(); break;
          case menu::hMachine: mnuKorvet20Click(a); break;
          case menu::hCPU: mnuCPUI8080Click(a); break;
          case menu::hRAM: mnuXMMClick(a); break;
          case menu::hEMM: mnuEMMClick(a); break;
          case menu::hMouseSupport: mnuMouseSupportClick(); break;
          case menu::hToggle: mnuToggleSettingClick(a); break;
          case menu::hCache: mnuCacheSize0Click(a); break;
          case menu::hSync: mnuEmuSyncFreq0Click(a); break;
          case menu::hSpeed: mnuCPUOverlockClick(a); break;
          case menu::hExternalBIOS: mnuExternalBIOSClick(); break;
          case menu::hDrive: mnuDriveClick(a); break;
          case menu::hKeyDownEx: mnuKeyDownWithDig5Click(); break;
          case menu::hHideKeyboard: mnuHideKeyboardClick(); break;
          case menu::hGZU: mnuGZUPage4Click(a); break;
          case menu::hVideo: mnuCGAClick(a); break;
          case menu::hHalftone: mnuHalftoneScreenClick(); break;
          case menu::hOpenGL: mnuOpenGLRenderClick(); break;
          case menu::hSoundNone: mnuSoundNoneClick(); break;
          case menu::hSoundSpeaker: mnuSoundSpeakerClick(); break;
          case menu::hSoundWave: mnuSoundWaveClick(); break;
          case menu::hUninstallDriver: mnuUninstallSpeakerDriverClick(); break;
          case menu::hEnglish: mnuEnglishClick(); break;
          case menu::hRussian: mnuRussianClick(); break;
          case menu::hWhatsNew: mnuWhatsNewClick(); break;
          case menu::hReadme: mnuReadmeClick(); break;
          case menu::hAbout: mnuAboutProgramClick(); break;
          case menu::hNone: break;
        }
      });
    }
    // Submenu titles and separators pass through here as well as plain items, so they too have a
    // name and a Tag and can be shown or hidden through Item.
    a->setObjectName(d.Name);
    SetTag(a, d.Tag);
    a->setCheckable(d.Checkable);
    a->setChecked(d.Checked);
    a->setVisible(d.Visible);
    // The map serves lookup by name, and the list keeps the table's order for MenuItems. Names
    // have to be unique: a second row with the same name would replace the first in the map while
    // both stayed in the list.
    Items[d.Name] = a;
    Ordered.push_back(a);
  }
}

QAction* TMainForm::Item(const char* Name) const {
  // value() does not insert an entry for an unknown name, as operator[] would. The name has to
  // exist in the table, because callers use the result without testing it, and the assertion
  // reports a misspelt one by name.
  QAction* a = Items.value(QString::fromLatin1(Name), nullptr);
  Q_ASSERT_X(a, "TMainForm::Item", Name);
  return a;
}

// Unlike Item, this gives null without an assertion when the name is not that of a submenu.
QMenu* TMainForm::Submenu(const char* Name) const { return Menus.value(QString::fromLatin1(Name), nullptr); }
// An action whose Tag was never set reads as 0.
int TMainForm::Tag(const QAction* A) { return A->property("Tag").toInt(); }
void TMainForm::SetTag(QAction* A, int Value) { A->setProperty("Tag", Value); }
QList<QAction*> TMainForm::MenuItems() const { return Ordered; }

// ---------------------------------------------------------------------------------------
// Writing a state only when it differs

void TMainForm::SetCaption(QAction* A, const QString& Text) {
  // Setting the same text again would still cost a menu update. UpdateControls goes through these
  // setters so that a pass in which nothing changed writes nothing and leaves ControlWrites as it
  // was.
  if (A->text() == Text) return;
  A->setText(Text);
  ControlWrites++;
}
void TMainForm::SetChecked(QAction* A, bool Value) {
  if (A->isChecked() == Value) return;
  A->setChecked(Value);
  ControlWrites++;
}
// Qt reports a hidden action as disabled; the window keeps the enabled state it gave.
bool TMainForm::ItemEnabled(const QAction* A) {
  // An action that was never given a state has no such property and counts as enabled, which
  // matches a new action in Qt.
  QVariant v = A->property("Enabled");
  return v.isValid() ? v.toBool() : true;
}
void TMainForm::SetItemEnabled(QAction* A, bool Value) {
  // Both are written together: the property remembers the state while the item is hidden, and
  // setEnabled makes it take effect. No write is counted here; the SetEnabled below does that.
  A->setProperty("Enabled", Value);
  A->setEnabled(Value);
}
void TMainForm::SetEnabled(QAction* A, bool Value) {
  // The comparison uses the remembered state. With Qt's own isEnabled, a hidden item meant to be
  // enabled would differ on each pass and be written and counted again and again.
  if (ItemEnabled(A) == Value) return;
  SetItemEnabled(A, Value);
  ControlWrites++;
}
void TMainForm::SetVisible(QAction* A, bool Value) {
  if (A->isVisible() == Value) return;
  A->setVisible(Value);
  ControlWrites++;
}
void TMainForm::SetEnabled(QWidget* W, bool Value) {
  // For a widget Qt's own state is compared, and this also reads false while a parent widget is
  // disabled.
  if (W->isEnabled() == Value) return;
  W->setEnabled(Value);
  ControlWrites++;
}

// Checks one item of a group, and only when it is not checked already.
void TMainForm::CheckOnly(const char* Parent, QAction* Which) {
  // The early return relies on the group having at most one mark: if this item has it, the others
  // are taken to be clear and are not looked at.
  if (Which->isChecked()) return;
  for (QAction* a : Submenu(Parent)->actions())
    if (a->isCheckable() && a != Which) SetChecked(a, false);
  // The others are cleared first, so two marks are never set at the same time. Non-checkable
  // entries such as separators are passed over.
  SetChecked(Which, true);
}

// ---------------------------------------------------------------------------------------
// UpdateControls

void TMainForm::UpdateControls() {
  // Calls that come before the computer and the settings exist do nothing.
  if (!Computer || !Flags) return;
  glue::tComputer& C = *Computer;
  const bool running = glue::Running(C);
  const bool stopped = !running;
  const int type = glue::GetMachineType(C);
  const int cpu = glue::CPUType(C);
  const bool pc = IsPCType(type);
  // Processor codes 16 to 31 count as x86. Code 3, for example, does not, and so hides the
  // recompilation, cache and memory size items.
  const bool x86 = cpu >= 16 && cpu <= 31;
  const QString kb = QString::fromStdString(msgKb), mb = QString::fromStdString(msgMb);

  // 1-4: composed captions
  SetCaption(Item("mnuCPUOverlocking"),
             QString::fromStdString(msgCPUSpeed) + "  (" +
                 (Flags->Overclocking != 0 ? QString::number(Flags->Overclocking) + "%"
                                           : QString::fromStdString(msgAuto)) + ")");
  // Both tables are indexed by the cache setting: 2 gives 256 in the first unit and 32 in the
  // second. A setting of 5 or more has no entry, and the caption then stays without figures.
  static const char* CacheKb[5] = {"64", "128", "256", "512", "1024"};
  static const char* CacheMb[5] = {"8", "16", "32", "50", "64"};
  QString cache = QString::fromStdString(msgRecompiledCache);
  if (Flags->CacheSize < 5)
    cache += QString(" (") + CacheKb[Flags->CacheSize] + kb + ", " + CacheMb[Flags->CacheSize] + mb + ")";
  SetCaption(Item("mnuCacheSize"), cache);
  static const char* SyncHz[5] = {"2450", "7350", "14700", "22050", "44100"};
  QString sync = QString::fromStdString(msgSyncFrequency);
  // The same bound guards this table: setting 4 shows 44100, and a value above 4 shows the bare
  // text.
  if (Flags->SyncFreq < 5) sync += QString(" (") + SyncHz[Flags->SyncFreq] + QString::fromStdString(msgHz) + ")";
  SetCaption(Item("mnuEmuSyncFreq"), sync);
  SetCaption(Item("mnuRAMSize"), QString::fromStdString(msgMemorySize) + " (" + QString::fromStdString(msgRAM) +
                                     " " + QString::number(Flags->RAMSize) + " " + mb + ")");
  // 5: external BIOS
  QAction* ext = Item("mnuExternalBIOS");
  // The item is kept hidden, but its check, enabled state and caption are still kept up to date.
  SetChecked(ext, Flags->ExternalBIOS);
  SetEnabled(ext, stopped && pc);
  SetVisible(ext, false);
  SetCaption(ext, QString::fromStdString(msgExternalBIOS) + " (" + QString::fromStdString(glue::GetROMName(C)) +
                      ".rom,ext)");
  // 6: synchronisation frequency
  SetEnabled(Item("mnuEmuSyncFreq"), stopped);
  // One of the five gets the mark when the setting is 0 to 4; with a larger value none has it.
  for (int n = 0; n < 5; n++) SetChecked(Item(("mnuEmuSyncFreq" + std::to_string(n)).c_str()), Flags->SyncFreq == n);
  // 7: language
  SetChecked(Item("mnuEnglish"), Flags->EnglishLang);
  SetChecked(Item("mnuRussian"), !Flags->EnglishLang);
  // 8: expanded memory
  QAction* emm = Item("mnuEMM");
  SetVisible(emm, pc);
  if (pc) {
    int ems = glue::GetEMSSize(C);
    // The title carries a mark when there is expanded memory, and the entry for the exact size is
    // marked inside. With size 0 the title is clear while mnuEMM0 is checked. A size outside 0 to
    // 7 leaves the inner marks where they were.
    SetChecked(emm, ems != 0);
    if (ems >= 0 && ems <= 7) CheckOnly("mnuEMM", Item(("mnuEMM" + std::to_string(ems)).c_str()));
  }
  SetEnabled(emm, stopped);
  // 9: RAM size
  QAction* ram = Item("mnuRAMSize");
  // Memory size needs a machine model and an x86 processor, not a PC type, so the item can show
  // for a machine that has no XMS size to ask for.
  bool ramVisible = glue::HasModel(C) && x86;
  SetVisible(ram, ramVisible);
  SetEnabled(ram, stopped);
  if (ramVisible) {
    // Only the PC models have an XMS size; for the others the setting is shown.
    int size = pc ? glue::GetXMSSize(C) : Flags->RAMSize;
    // This is also the answer for sizes without an entry of their own: 0 or 3 marks mnuRAMSize1.
    const char* name = "mnuRAMSize1";
    switch (size) {
      case 2: name = "mnuRAMSize2"; break;
      case 4: name = "mnuRAMSize4"; break;
      case 8: name = "mnuRAMSize8"; break;
      case 16: name = "mnuRAMSize16"; break;
      case 32: name = "mnuRAMSize32"; break;
      case 64: name = "mnuRAMSize64"; break;
      default: break;
    }
    QAction* which = Item(name);
    // The seven sizes are named one by one instead of using CheckOnly, which would clear any other
    // checkable entry of the submenu too.
    if (!which->isChecked()) {
      for (const char* n : {"mnuRAMSize1", "mnuRAMSize2", "mnuRAMSize4", "mnuRAMSize8", "mnuRAMSize16",
                            "mnuRAMSize32", "mnuRAMSize64"})
        SetChecked(Item(n), false);
      SetChecked(which, true);
    }
  }
  // 10: mouse
  QAction* mouse = Item("mnuMouseSupport");
  SetVisible(mouse, pc);
  SetChecked(mouse, glue::GetMouseSupport(C));
  SetEnabled(mouse, stopped);
  QAction* capture = Item("mnuCaptureMouse");
  SetVisible(capture, pc);
  SetChecked(capture, Flags->MouseCapture);
  // This reads the mark written a few lines above, so the mouse item has to be brought up to date
  // first. Capture depends on mouse support and, unlike its neighbours, may be changed while the
  // machine runs.
  SetEnabled(capture, mouse->isChecked());
  // 11: settings enabled only while stopped
  SetChecked(Item("mnuOpenGLRender"), Flags->OpenGLRender);
  SetEnabled(Item("mnuOpenGLRender"), stopped);
  SetEnabled(Item("mnuCPUOverlocking"), stopped);
  SetEnabled(Item("mnuCacheSize"), stopped);
  const uint8_t videoKind = glue::GetVideoKind(C);
  for (const char* n : menu::ProcessorItems()) SetEnabled(Item(n), stopped);
  for (const char* n : {"mnuCGA", "mnuVGA", "mnuVGAEx"}) SetEnabled(Item(n), stopped);
  // Composite and Tandy are options of video kind 1, the kind that mnuCGA marks, so they are
  // disabled with the other adapters even when the machine is stopped.
  SetEnabled(Item("mnuVIDComposite"), stopped && videoKind == 1);
  SetEnabled(Item("mnuVIDTandy"), stopped && videoKind == 1);
  // 12: processor
  for (const char* n : menu::ProcessorItems()) SetChecked(Item(n), cpu == Tag(Item(n)));
  // 13: drives
  for (int d = 0; d < 4; d++) {
    // Drive numbers become letters in the item names: 0 gives mnuFloppyAInfo and mnuFloppyASave, 3
    // gives the D pair.
    const char letter = char('A' + d);
    bool has = glue::HasDisk(C, d);
    SetEnabled(Item((std::string("mnuFloppy") + letter + "Info").c_str()), has);
    SetEnabled(Item((std::string("mnuFloppy") + letter + "Save").c_str()), has);
    // A drive picture holding a disk names its file as its hint, and says when the drive
    // cannot read the disk's geometry.
    if (DrivePanel && DrivePanel->Drive(d)) {
      // An empty drive gets an empty hint, which removes the name of a disk that has been taken
      // out.
      QString hint = has ? QString::fromStdString(drives::GetDiskFileName(C, d)) : QString();
      if (has && drives::GeometryUnknown(C, d)) hint += "\n" + QString::fromStdString(msgDiskGeometryUnknown);
      if (DrivePanel->Drive(d)->toolTip() != hint) DrivePanel->Drive(d)->setToolTip(hint);
    }
  }
  // 14: state
  SetEnabled(Item("mnuSaveState"), running);
  SetEnabled(Item("mnuLoadState"), running);
  // 15: machines
  for (const char* n : menu::MachineItems()) {
    QAction* a = Item(n);
    int tag = Tag(a);
    // The sign of a machine's Tag is not part of its type. A Tag of -7 is marked when the type is
    // 7, but the test below keeps it disabled, since types above 4 need a positive Tag. For types
    // up to 4 the sign makes no difference.
    SetChecked(a, std::abs(tag) == type);
    bool korvet = std::abs(tag) <= 4;
    SetEnabled(a, korvet ? stopped : stopped && tag >= 1);
  }
  // 16: recompilation and cache
  SetVisible(Item("mnuRecompileBlocks"), x86);
  SetEnabled(Item("mnuRecompileBlocks"), stopped);
  SetChecked(Item("mnuRecompileBlocks"), Flags->RecompileBlocks);
  SetVisible(Item("mnuRecompileSeparator"), x86);
  SetVisible(Item("mnuCacheSize"), x86);
  SetChecked(Item("mnuAutoSyncFreq"), Flags->AutoSyncFreq);
  SetChecked(Item("mnuAutoSelectCPUFreq"), Flags->AutoSelectCPUFreq);
  SetChecked(Item("mnuAutoCacheSize"), Flags->AutoCacheSize);
  SetChecked(Item("mnuRAMSizeAuto"), Flags->AutoRAMSize);
  // 17: Korvet video pages
  for (const char* n : {"mnuGZUPage4", "mnuGZUPage1"}) {
    QAction* a = Item(n);
    SetChecked(a, Flags->GZUPagesCount == Tag(a));
    SetEnabled(a, stopped);
    SetVisible(a, type <= 2);
  }
  // 18: video adapters
  SetChecked(Item("mnuCGA"), videoKind == 1);
  SetChecked(Item("mnuVGA"), videoKind == 3);
  SetChecked(Item("mnuVGAEx"), videoKind == 4);
  for (const char* n : {"mnuCGA", "mnuVGA", "mnuVIDComposite", "mnuVIDTandy"}) SetVisible(Item(n), type >= 5);
  SetVisible(Item("mnuVGAEx"), false);
  // Bit 1 is composite and bit 2 is Tandy, as packed by mnuCGAClick; a value of 3 marks both.
  SetChecked(Item("mnuVIDComposite"), (Flags->VideoKindFlags & 1) != 0);
  SetChecked(Item("mnuVIDTandy"), (Flags->VideoKindFlags & 2) != 0);
  // 19: keyboard
  SetVisible(Item("mnuKeyDownWithDig5"), type <= 2);
  SetVisible(Item("mnuXTKeyboard"), type >= 5);
  // 20: only while no restart is pending
  if (btnStopTag == 0) {
    // With a restart pending, the run buttons, the debugger mark and the sound items keep the
    // state they had before it.
    UpdateRunControls();
    SetChecked(Item("mnuDebugWindow"), DebuggerWaiting);
    bool channel = glue::HasSoundChannel(C);
    // Kinds are 0 for no sound, 1 for the speaker and 2 for wave output. Without a sound channel
    // the kind is not asked for and counts as 0.
    int kind = channel ? glue::OutputKind(C) : 0;
    SetChecked(Item("mnuSoundNone"), !channel || kind == 0);
    SetEnabled(Item("mnuSoundNone"), stopped);
    QAction* speaker = Item("mnuSoundSpeaker");
    SetCaption(speaker, channel && glue::SpeakerAvailable(C) ? QString("PC Speaker")
                                                             : QString::fromStdString(msgSpeakerInstallAndActivate));
    SetEnabled(speaker, stopped);
    // The mark from the previous pass is kept so that the installed state of the driver is queried
    // when the speaker is switched on or off, not on each call.
    bool wasChecked = speaker->isChecked();
    SetChecked(speaker, channel && kind == 1);
    if (wasChecked != speaker->isChecked()) UpdateUninstallItem();
    SetEnabled(Item("mnuSoundWave"), stopped && channel && glue::WaveOutAvailable(C));
    SetChecked(Item("mnuSoundWave"), channel && kind == 2);
    SetChecked(Item("mnuHalftoneScreen"), Flags->HalftoneScreen);
  }
  // 21
  SetEnabled(Item("mnuSyncEmu"), !Item("mnuAutoEmu")->isChecked());
}

void TMainForm::UpdateRunControls() {
  glue::tComputer& C = *Computer;
  const bool running = glue::Running(C);
  const bool paused = glue::Paused(C);
  // btnStartTag remembers whether the button last showed start or reset, so the glyph is redrawn
  // when the machine starts or stops. A change of language alone does not pass this test;
  // ApplyLanguage redraws the glyph then.
  if (btnStartTag != int(running)) {
    btnStartTag = running ? 1 : 0;
    SetCaption(Item("mnuStart"), QString::fromStdString(running ? msgReset : msgStart));
    // Glyphs come in pairs per language: 0 and 1 are start, 2 and 3 are reset, the odd one being
    // English. A running machine with English texts gives 2 + 1 = 3.
    SetGlyph(btnStart, (running ? 2 : 0) + (Flags->EnglishLang ? 1 : 0));
    ControlWrites++;
  }
  // Pause stays enabled while the machine is paused, unlike Stop and Start.
  bool pauseOn = running && !DebuggerWaiting;
  SetEnabled(btnPause, pauseOn);
  SetEnabled(Item("mnuPause"), pauseOn);
  // Opening a menu pauses the machine, so a pause seen while InMenu is set does not count. Without
  // that exception Stop would turn grey as soon as its menu opened. A paused machine outside a
  // menu does disable it.
  bool stopOn = running && !(paused && !InMenu) && !DebuggerWaiting;
  SetEnabled(btnStop, stopOn);
  SetEnabled(Item("mnuStop"), stopOn);
  // There is no test for running, because the same button starts a stopped machine and resets a
  // running one.
  bool startOn = !(paused && !InMenu) && !DebuggerWaiting;
  SetEnabled(btnStart, startOn);
  SetEnabled(Item("mnuStart"), startOn);
}

// The driver state is asked from the system and not kept, so this is called where it may have
// changed: after an installation, after a removal and when the speaker's mark changes.
void TMainForm::UpdateUninstallItem() { SetEnabled(Item("mnuUninstallSpeakerDriver"), glue::IsPortDriverInstalled()); }

// The fixed captions of the menu in the language of the texts, and the run buttons' glyphs.
void TMainForm::ApplyLanguage() {
  const bool en = texts::EnglishActive();
  for (size_t i = 0; i < menu::ItemCount(); i++) {
    const tItemDef& d = menu::Items()[i];
    // Rows without an English text keep their present caption. Captions composed with values are
    // written by UpdateControls instead.
    if (!d.English) continue;
    Items[d.Name]->setText(en ? U(d.English) : U(d.Resource));
  }
  const bool running = Computer && glue::Running(*Computer);
  // This has to follow the loop, since the right caption depends on whether the machine runs and
  // the table holds fixed texts. Computer is tested above because the language can be applied
  // before it exists.
  Item("mnuStart")->setText(QString::fromStdString(running ? msgReset : msgStart));
  SetGlyph(btnStart, (running ? 2 : 0) + (en ? 1 : 0));
  SetGlyph(btnPause, en ? 5 : 4);
  SetGlyph(btnStop, en ? 7 : 6);
  // The bar is measured after the captions are set, because its width follows from them.
  FitMenuBar();
  // A resting title timer takes the paused text of the new language now.
  if (KeysTimer && !KeysTimer->isActive()) KeysTimerTimer();
}

int TMainForm::MenuBarWidth() const {
  // The menu bar lays its titles out only within its own width, so a bar of the same titles
  // that is wide enough for all of them tells where the last one ends.
  QMenuBar probe;
  // The same font is needed for the titles to measure the same as on the real bar.
  probe.setFont(menuBar()->font());
  QAction* last = nullptr;
  for (QAction* a : menuBar()->actions())
    if (a->isVisible()) last = probe.addAction(a->text());
  // With no visible title there is nothing to measure, and FitMenuBar falls back to MinimumWidth.
  if (!last) return 0;
  // The width is far more than the titles need, so none of them is moved into the bar's overflow
  // menu, where its place would tell nothing.
  probe.resize(8192, 64);
  const int frame = probe.style()->pixelMetric(QStyle::PM_MenuBarPanelWidth, nullptr, &probe);
  const int margin = probe.style()->pixelMetric(QStyle::PM_MenuBarHMargin, nullptr, &probe);
  // right() of a QRect is the last pixel inside it, hence the + 1. A last title at 200 that is 50
  // wide has right() 249 and ends at 250, to which the frame and margin are added.
  return probe.actionGeometry(last).right() + 1 + frame + margin;
}

void TMainForm::FitMenuBar() {
  // Every title stays in reach (the language items among them), whichever language it shows.
  const int wanted = std::max(MinimumWidth, MenuBarWidth());
  // The minimum can go down as well as up. Shorter titles lower it without narrowing the window,
  // while longer ones widen a window that is too small for them.
  if (minimumWidth() == wanted) return;
  setMinimumWidth(wanted);
  if (width() < wanted) resize(wanted, height());
}

// ---------------------------------------------------------------------------------------
// Handlers

void TMainForm::mnuKorvet20Click(QAction* Sender) {
  QCoreApplication::processEvents();
  glue::tComputer& C = *Computer;
  // The type is set before the processor and video handlers run, since the memory handler they may
  // reach tests the machine type and has to see the new one.
  glue::SetMachineType(C, uint8_t(std::abs(Tag(Sender))));
  // The setting is read back from the machine, so it holds the type actually in use. The other
  // handlers that set a machine property do the same.
  Flags->ROMIndex = glue::GetMachineType(C);
  // Each type brings its default processor, and types from 5 up a video adapter too: type 9
  // selects mnuCPU_i486 and mnuVGA. These calls go through the ordinary handlers, so the automatic
  // settings for sync, speed, cache and memory follow as if the user had clicked the processor.
  switch (Flags->ROMIndex) {
    case 0: case 1: case 2: mnuCPUI8080Click(Item("mnuCPUI8080")); break;
    case 5: case 7: mnuCPUI8080Click(Item("mnuCPU_i86")); mnuCGAClick(Item("mnuCGA")); break;
    case 6: mnuCPUI8080Click(Item("mnuCPU_i286")); mnuCGAClick(Item("mnuVGA")); break;
    case 8: mnuCPUI8080Click(Item("mnuCPU_i386")); mnuCGAClick(Item("mnuVGA")); break;
    case 9: mnuCPUI8080Click(Item("mnuCPU_i486")); mnuCGAClick(Item("mnuVGA")); break;
    case 10: mnuCPUI8080Click(Item("mnuCPU_iP5")); mnuCGAClick(Item("mnuVGA")); break;
    case 3: case 4: mnuCPUI8080Click(Item("mnuCPUZ80")); break;
    default: break;
  }
  MainCenterPanelResize();
  QCoreApplication::processEvents();
  UpdateControls();
}

void TMainForm::mnuCPUI8080Click(QAction* Sender) {
  glue::tComputer& C = *Computer;
  // The processor is not changed under a running machine. The test is needed here because
  // mnuKorvet20Click also calls this directly.
  if (glue::Running(C)) return;
  glue::SetCPUKind(C, uint8_t(Tag(Sender)));
  Flags->CPUKind = glue::CPUType(C);
  const int k = Flags->CPUKind;
  // Choosing a processor sets this anew, on for 19 to 21 and off for the rest, whatever the user
  // had toggled before.
  Flags->RecompileBlocks = k == 19 || k == 20 || k == 21;
  if (Flags->AutoSyncFreq) {
    // Higher x86 codes get a lower rate: 21 takes item 0, shown as 2450, 19 takes item 2, shown as
    // 14700, and codes not listed take item 4, shown as 44100.
    int item = (k == 3 || k == 18) ? 3 : (k == 4 || k == 19) ? 2 : k == 20 ? 1 : k == 21 ? 0 : 4;
    mnuEmuSyncFreq0Click(Item(("mnuEmuSyncFreq" + std::to_string(item)).c_str()));
  }
  if (Flags->AutoSelectCPUFreq) mnuCPUOverlockClick(Item(k == 20 || k == 21 ? "mnuAutoEmu" : "mnuCPUOverlock100"));
  // The translation cache is dropped on each change of processor, even if the size chosen below
  // turns out to be the current one and its handler returns at once.
  glue::FreeTranslationCache();
  if (Flags->AutoCacheSize) {
    // Code 20 gives item 3, which the caption shows as 512 and 50. Codes outside 18 to 21 get the
    // smallest size.
    int item = k == 18 ? 1 : k == 19 ? 2 : k == 20 ? 3 : k == 21 ? 4 : 0;
    mnuCacheSize0Click(Item(("mnuCacheSize" + std::to_string(item)).c_str()));
  }
  if (Flags->AutoRAMSize) {
    // Code 19, for example, picks mnuRAMSize4. Codes not listed give null, and the memory size is
    // then left as it is.
    const char* item = k == 16 ? "mnuRAMSize1" : k == 18 ? "mnuRAMSize2" : k == 19 ? "mnuRAMSize4"
                     : k == 20 ? "mnuRAMSize8" : k == 21 ? "mnuRAMSize16" : nullptr;
    if (item) mnuXMMClick(Item(item));
  }
  UpdateControls();
}

void TMainForm::mnuCPUOverlockClick(QAction* Sender) {
  // Choosing the current speed again returns before any mark is touched.
  if (Tag(Sender) == Flags->Overclocking) return;
  Flags->Overclocking = Tag(Sender);
  QList<QAction*> acts = Submenu("mnuCPUOverlocking")->actions();
  // The last two entries of the submenu are not part of the choice and keep their marks: with nine
  // entries, 0 to 6 are cleared. UpdateControls composes the title of this submenu but does not
  // set these marks, so they are moved here.
  for (int i = 0; i + 2 < acts.size(); i++) acts[i]->setChecked(false);
  Sender->setChecked(true);
  UpdateControls();
}

void TMainForm::mnuCacheSize0Click(QAction* Sender) {
  if (Tag(Sender) == Flags->CacheSize) return;
  Flags->CacheSize = uint8_t(Tag(Sender));
  QList<QAction*> acts = Submenu("mnuCacheSize")->actions();
  // As with the speeds, the last two entries are left alone, and the marks of the sizes are set
  // here because UpdateControls does not write them.
  for (int i = 0; i + 2 < acts.size(); i++) acts[i]->setChecked(false);
  Sender->setChecked(true);
  UpdateControls();
}

void TMainForm::mnuEmuSyncFreq0Click(QAction* Sender) {
  Flags->SyncFreq = uint8_t(Tag(Sender));
  for (int n = 0; n < 5; n++)
    Item(("mnuEmuSyncFreq" + std::to_string(n)).c_str())->setChecked(Flags->SyncFreq == n);
  // SyncPerFrame is derived from the setting and has to be computed after it is stored. This
  // handler has no early return, so choosing the current frequency again also recomputes it.
  SyncPerFrame = SyncPerFrameFor(Flags->SyncFreq);
  UpdateControls();
}

void TMainForm::mnuXMMClick(QAction* Sender) {
  glue::tComputer& C = *Computer;
  // Other machine types have no XMS size. For them the click changes neither the machine nor the
  // setting, and UpdateControls puts the marks back in line with what is stored.
  if (glue::HasModel(C) && IsPCType(glue::GetMachineType(C))) {
    glue::SetXMSSize(C, uint8_t(Tag(Sender)));
    Flags->RAMSize = glue::GetXMSSize(C);
  }
  UpdateControls();
}

void TMainForm::mnuEMMClick(QAction* Sender) {
  glue::tComputer& C = *Computer;
  if (glue::HasModel(C) && IsPCType(glue::GetMachineType(C))) {
    glue::SetEMSSize(C, uint8_t(Tag(Sender)));
    Flags->EMMSize = glue::GetEMSSize(C);
  }
  UpdateControls();
}

void TMainForm::mnuMouseSupportClick() {
  glue::tComputer& C = *Computer;
  if (glue::HasModel(C) && IsPCType(glue::GetMachineType(C))) {
    glue::SetMouseSupport(C, !glue::GetMouseSupport(C));
    Flags->MouseSupport = glue::GetMouseSupport(C);
  }
  UpdateControls();
}

void TMainForm::mnuToggleSettingClick(QAction* Sender) {
  // The object name given in BuildMenu tells which setting to flip; the marks then follow in
  // UpdateControls. Switching an automatic setting on changes nothing at once: it is consulted the
  // next time a processor is chosen.
  const QString n = Sender->objectName();
  if (n == "mnuCaptureMouse") Flags->MouseCapture = !Flags->MouseCapture;
  else if (n == "mnuRecompileBlocks") Flags->RecompileBlocks = !Flags->RecompileBlocks;
  else if (n == "mnuAutoSyncFreq") Flags->AutoSyncFreq = !Flags->AutoSyncFreq;
  else if (n == "mnuAutoSelectCPUFreq") Flags->AutoSelectCPUFreq = !Flags->AutoSelectCPUFreq;
  else if (n == "mnuAutoCacheSize") Flags->AutoCacheSize = !Flags->AutoCacheSize;
  else if (n == "mnuRAMSizeAuto") Flags->AutoRAMSize = !Flags->AutoRAMSize;
  UpdateControls();
}

// The mark follows at the next UpdateControls pass.
void TMainForm::mnuExternalBIOSClick() { Flags->ExternalBIOS = !Flags->ExternalBIOS; }

void TMainForm::mnuSyncEmuClick() {
  glue::SetSynchronise(*Computer, !glue::Synchronise(*Computer));
  // UpdateControls sets whether this item is enabled but not its mark, so the mark is taken here
  // from what the machine now reports.
  Item("mnuSyncEmu")->setChecked(glue::Synchronise(*Computer));
}

void TMainForm::mnuGZUPage4Click(QAction* Sender) {
  Flags->GZUPagesCount = uint8_t(Tag(Sender));
  UpdateControls();
}

void TMainForm::mnuCGAClick(QAction* Sender) {
  glue::tComputer& C = *Computer;
  if (glue::HasModel(C)) {
    // The composite and Tandy items use this handler too, and their Tag is likewise passed as the
    // video kind.
    glue::SetVideoKind(C, uint8_t(Tag(Sender)));
    Flags->VideoKind = glue::GetVideoKind(C);
    if (Flags->VideoKind == 1) {
      // The two marks are the source of the options, so a click flips its own mark before both are
      // read. Any other sender, such as mnuCGA from mnuKorvet20Click, applies the marks as they
      // stand. With composite on and Tandy off the flags become 1. For other video kinds the
      // stored flags are left alone.
      if (Sender == Item("mnuVIDComposite") || Sender == Item("mnuVIDTandy")) Sender->setChecked(!Sender->isChecked());
      bool composite = Item("mnuVIDComposite")->isChecked();
      bool tandy = Item("mnuVIDTandy")->isChecked();
      glue::SetCGAOptions(C, composite, tandy);
      Flags->VideoKindFlags = (composite ? 1 : 0) | (tandy ? 2 : 0);
    }
  }
  UpdateControls();
}

void TMainForm::mnuHalftoneScreenClick() {
  Flags->HalftoneScreen = !Flags->HalftoneScreen;
  Item("mnuHalftoneScreen")->setChecked(Flags->HalftoneScreen);
  // Without a model just the setting and the mark change. Otherwise the screen is asked to
  // repaint, so that a picture already drawn shows the new look.
  if (glue::HasModel(*Computer)) {
    glue::SetHalftone(*Computer, Flags->HalftoneScreen);
    KorvetScreen->update();
  }
}

void TMainForm::mnuOpenGLRenderClick() {
  QAction* a = Item("mnuOpenGLRender");
  // The mark is flipped first and the setting copied from it, so UpdateControls finds the two
  // equal.
  a->setChecked(!a->isChecked());
  Flags->OpenGLRender = a->isChecked();
  UpdateControls();
}

void TMainForm::mnuSoundNoneClick() {
  glue::tComputer& C = *Computer;
  if (glue::HasSoundChannel(C) && glue::OutputKind(C) != 0) glue::SelectOutput(C, 0);
  // Stored even without a sound channel, unlike the wave handler, which then leaves the setting
  // alone.
  Flags->SoundDevice = 0;
  UpdateControls();
}

void TMainForm::mnuSoundSpeakerClick() {
  glue::tComputer& C = *Computer;
  bool channel = glue::HasSoundChannel(C);
  if (channel && glue::OutputKind(C) != 1) glue::SelectOutput(C, 1);
  // The output kind is asked again after the selection: if it is still not 1, the speaker could
  // not be opened and installing the driver is offered. After a successful installation the
  // selection is tried once more, and the message depends on whether it took effect.
  if (channel && glue::OutputKind(C) != 1 && AskYesNo(msgInstallDriverQuestion)) {
    bool missing = false, denied = false;
    if (glue::InstallPortDriver(ProgramFolder, missing, denied)) {
      glue::SelectOutput(C, 1);
      host::UI().ShowMessage("Quorvane", glue::OutputKind(C) == 1 ? msgDriverInstalledActivated
                                                                  : msgDriverInstalledNotActivated,
                             host::tMsgIcon::Information);
    } else {
      // A refusal for lack of rights is reported ahead of a missing file; if neither flag is set,
      // the message is that the driver does not suit the system.
      host::UI().ShowMessage("Quorvane", denied ? msgDriverNoAdminRights
                                         : missing ? msgDriverFileNotFound : msgDriverWrongForOS,
                             host::tMsgIcon::Error);
    }
  }
  // What is stored is the output in use now, not the one asked for, so a declined or failed
  // installation does not leave the speaker as the setting.
  Flags->SoundDevice = int8_t(channel ? glue::OutputKind(C) : 0);
  // Called directly because UpdateControls asks for the driver state just when the speaker's mark
  // changes, and a driver can be installed without the speaker becoming active.
  UpdateUninstallItem();
  UpdateControls();
}

void TMainForm::mnuSoundWaveClick() {
  glue::tComputer& C = *Computer;
  if (glue::HasSoundChannel(C)) {
    if (glue::OutputKind(C) != 2) glue::SelectOutput(C, 2);
    Flags->SoundDevice = int8_t(glue::OutputKind(C));
  }
  UpdateControls();
}

void TMainForm::mnuUninstallSpeakerDriverClick() {
  if (AskYesNo(msgUninstallDriverQuestion)) {
    // Sound is switched off first, so the speaker output is no longer selected when its driver is
    // removed.
    mnuSoundNoneClick();
    bool ok = glue::UninstallPortDriver();
    host::UI().ShowMessage("Quorvane", ok ? msgDriverUninstalled : msgDriverUninstallError,
                           ok ? host::tMsgIcon::Information : host::tMsgIcon::Error);
    // Port access is tried again whatever the outcome, so the speaker item's caption reflects what
    // is possible now.
    glue::SetSpeakerAvailable(*Computer, glue::OpenPortAccess());
  }
  UpdateUninstallItem();
  UpdateControls();
}

void TMainForm::mnuSaveStateClick() {
  if (!glue::Running(*Computer)) return;
  // The machine stands still while the question is open. The guard ends with the handler, so the
  // request is already set when the machine resumes. Request 0 is save and request 1, below, is
  // load.
  tDialogPause pause(*this);
  if (AskYesNo(msgSaveStateQuestion, msgSaveCaption)) glue::SetRequest(*Computer, 0, true);
}

void TMainForm::mnuLoadStateClick() {
  if (!glue::Running(*Computer)) return;
  tDialogPause pause(*this);
  if (AskYesNo(msgLoadStateQuestion, msgLoadCaption)) glue::SetRequest(*Computer, 1, true);
}

void TMainForm::mnuEnglishClick() {
  Flags->EnglishLang = true;
  // The texts are switched before UpdateControls, which composes its captions from them.
  SetEnglishTexts();
  UpdateControls();
  QCoreApplication::processEvents();
}

void TMainForm::mnuRussianClick() {
  Flags->EnglishLang = false;
  SetRussianTexts();
  UpdateControls();
  QCoreApplication::processEvents();
}

void TMainForm::mnuKeyDownWithDig5Click() {
  Flags->KeyDownEx = !Flags->KeyDownEx;
  // UpdateControls handles just the visibility of this item, so its mark is set here.
  Item("mnuKeyDownWithDig5")->setChecked(Flags->KeyDownEx);
  UpdateControls();
}

void TMainForm::mnuHideKeyboardClick() {
  Flags->ShowFullscreenKeyboard = !Flags->ShowFullscreenKeyboard;
  // The setting matters for a maximised window alone; otherwise the keyboard stays visible.
  // Maximised with the setting just turned off gives false or false, so the panel is hidden and
  // the item gets its mark.
  UnderKeysPanel->setVisible(!isMaximized() || Flags->ShowFullscreenKeyboard);
  Item("mnuHideKeyboard")->setChecked(!Flags->ShowFullscreenKeyboard);
  UpdateControls();
}

// The drive commands belong to the drive panel.
void TMainForm::mnuDriveClick(QAction* Sender) {
  if (DrivePanel) DrivePanel->MenuCommand(Sender);
  // A drive command can insert or remove a disk, so the Info and Save items and the drive hints
  // are derived again.
  UpdateControls();
}

void TMainForm::mnuAboutProgramClick() {
  // exec runs its own event loop until the dialog closes, and the machine's timer would go on
  // firing in it. The guard keeps the machine paused until this handler ends.
  tDialogPause pause(*this);
  if (AboutForm) AboutForm->exec();
  UpdateControls();
}

void TMainForm::mnuWhatsNewClick() {
  tDialogPause pause(*this);
  if (WhatsNewForm) {
    // The language has to be chosen before exec, which returns after the dialog has been closed.
    WhatsNewForm->PrepareForLanguage(Flags->EnglishLang);
    WhatsNewForm->exec();
  }
  UpdateControls();
}

void TMainForm::mnuReadmeClick() {
  tDialogPause pause(*this);
  if (ReadmeForm) {
    ReadmeForm->SelectLanguagePage(Flags->EnglishLang);
    ReadmeForm->exec();
  }
  UpdateControls();
}

/*
 * Runs the emulator's main window: it builds the widgets, applies the saved settings to the
 * machine in Computer, and passes host keys and mouse events on to it. Start and reset both go
 * through ResetTimer, which waits until the machine has stopped and then runs it on ScreenCanvas.
 * Host input enters through eventFilter, while KeysTimer refreshes the title, the cursor and the
 * mouse capture. State changes of the machine come back through ComputerChanged, and a debug break
 * holds the machine in a nested event loop. Flags, Computer and the canvases are created after the
 * widgets and torn down in a fixed order by the destructor.
 */
#include "shell/FormMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "machine/Common.h"
#include "shell/DrivePanel.h"
#include "shell/FormDebug.h"
#include "shell/KeyMap.h"
#include "machine/Texts.h"
#include "shell/TitleLine.h"

// Set by the constructor and cleared by the destructor, the latter only while it still points at
// the window being destroyed.
TMainForm* MainForm = nullptr;

namespace {

// The eight glyphs of the run buttons: start, reset, pause, stop; each in Russian and English.
const char* const GlyphTexts[8] = {"Пуск", "Start", "Сброс", "Reset", "Пауза", "Pause", "Стоп", "Stop"};

// Draws the shape twice, in its own colour for the normal state and in grey for the disabled one,
// so that Qt does not derive the disabled picture itself. Shapes 0 to 2 are start, reset and
// pause; other values give the stop square.
QIcon MakeGlyph(int Shape) {
  QIcon icon;
  for (int disabled = 0; disabled < 2; disabled++) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QColor c = disabled ? QColor(160, 160, 160)
                        : (Shape == 0 ? QColor(0, 140, 0)
                                      : Shape == 1 ? QColor(200, 120, 0)
                                                   : Shape == 2 ? QColor(0, 70, 200) : QColor(200, 0, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    switch (Shape) {
      case 0: {  // start: a triangle
        const QPointF t[3] = {{3, 2}, {14, 8}, {3, 14}};
        p.drawPolygon(t, 3);
        break;
      }
      case 1: {  // reset: a circular arrow
        p.setPen(QPen(c, 2.2));
        p.setBrush(Qt::NoBrush);
        // Qt counts arc angles in sixteenths of a degree: the arc starts at 60 degrees and spans
        // 290, leaving a gap for the arrow head.
        p.drawArc(QRectF(3, 3, 10, 10), 60 * 16, 290 * 16);
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        const QPointF t[3] = {{9, 0.5}, {14, 4}, {8.5, 6.5}};
        p.drawPolygon(t, 3);
        break;
      }
      case 2:  // pause: two bars
        p.drawRect(QRectF(3, 2, 3.5, 12));
        p.drawRect(QRectF(9.5, 2, 3.5, 12));
        break;
      default:  // stop: a square
        p.drawRect(QRectF(3, 3, 10, 10));
        break;
    }
    p.end();
    icon.addPixmap(pm, disabled ? QIcon::Disabled : QIcon::Normal);
  }
  return icon;
}

// Owner-drawn cells of the debugger tables: framed, filled, centred Courier New.
class tDebugCellDelegate : public QStyledItemDelegate {
public:
  // The form becomes the parent and so owns the delegate; a table does not take ownership of a
  // delegate set on it.
  tDebugCellDelegate(TMainForm* F, int Size, bool Code) : QStyledItemDelegate(F), Form(F), Size(Size), Code(Code) {}
  void paint(QPainter* p, const QStyleOptionViewItem& opt, const QModelIndex& idx) const override {
    QRect r = opt.rect;
    bool waiting = Form->DebuggerWaiting;
    QColor fill = QApplication::palette().color(QPalette::Button);
    // While the debugger waits, cells turn light grey, except the name column of the register and
    // stack tables. The address cell of the row at CodePC is then painted yellow over that choice.
    if (waiting && (idx.column() > 0 || Code)) fill = QColor(230, 230, 230);
    if (Code && waiting && idx.column() == 0 && Form->CodeRowAddress(idx.row()) == Form->CodePC)
      fill = QColor(255, 255, 75);
    p->fillRect(r, fill);
    p->setPen(Qt::black);
    p->drawRect(r.adjusted(-1, -1, 0, 0));
    QFont f("Courier New");
    f.setPixelSize(Size + 3);
    if (Code && idx.row() == Form->CodeRow) f.setBold(true);
    p->setFont(f);
    QString text = idx.data().toString();
    // The address is worked out at paint time from CodeTop, so scrolling needs no change of the
    // table items, only a repaint. It shows as four upper-case hex digits: 0x1A3 becomes 01A3.
    if (Code && waiting && idx.column() == 0) text = QString("%1").arg(Form->CodeRowAddress(idx.row()), 4, 16, QChar('0')).toUpper();
    if (Code && idx.column() == 1)
      p->drawText(r.adjusted(3, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, text);
    else
      p->drawText(r, Qt::AlignCenter, text);
  }

private:
  TMainForm* Form;
  int Size;
  bool Code;
};

// Makes a passive grid without headers, selection, editing or focus, so a click in it does not
// take the keyboard focus from the screen. CodeTable gets its focus policy back later, as it
// handles arrow keys.
QTableWidget* MakeTable(QWidget* Parent, int Cols, int Rows, const char* Name) {
  auto* t = new QTableWidget(Rows, Cols, Parent);
  t->setObjectName(Name);
  t->horizontalHeader()->hide();
  t->verticalHeader()->hide();
  t->setSelectionMode(QAbstractItemView::NoSelection);
  t->setEditTriggers(QAbstractItemView::NoEditTriggers);
  t->setFocusPolicy(Qt::NoFocus);
  return t;
}

// HandleKey passes this to the key mapping together with the native scan code, whose numbering
// depends on the platform. "xcb" is Qt's name for its X11 platform plugin.
bool IsX11() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

}  // namespace

// Scales a W by H picture into the panel with a 3 pixel border on each side, keeping its
// proportions, and centres it. For 512 x 256 in 1030 x 600 the scale is min(2, 2.32) = 2, giving
// 1024 x 512 at (3, 44). A side that would be at most 8 pixels larger than the original snaps to
// the original size, so a width of 520 becomes 512. The same test keeps the picture from
// shrinking: in a panel narrower than it, Left goes negative.
tScreenPlace ScreenPlacement(int W, int H, int CW, int CH) {
  double scale = std::min(double(CW - 6) / W, double(CH - 6) / H);
  int w = int(std::nearbyint(W * scale));
  if (w <= W + 8) w = W;
  int h = int(std::nearbyint(H * scale));
  if (h <= H + 8) h = H;
  return {CW / 2 - w / 2, CH / 2 - h / 2, w, h};
}

tScreenPanel::tScreenPanel(QWidget* Parent) : ScreenSurface(Parent) {
  setObjectName("KorvetScreen");
  setFocusPolicy(Qt::StrongFocus);
}

// OnPaint reports whether the base class has a frame to paint; without a handler, or when it
// returns false, the exposed area is filled with black.
void tScreenPanel::paintEvent(QPaintEvent* Event) {
  if (OnPaint && OnPaint()) {
    ScreenSurface::paintEvent(Event);
    return;
  }
  QPainter p(this);
  p.fillRect(Event->rect(), Qt::black);
}

tKeyboardImage::tKeyboardImage(QWidget* Parent) : ScreenSurface(Parent) {}

void tKeyboardImage::showEvent(QShowEvent* Event) {
  ScreenSurface::showEvent(Event);
  if (OnRedraw) OnRedraw();
}

// A hidden keyboard is not redrawn here, because showEvent draws it once it appears.
void tKeyboardImage::resizeEvent(QResizeEvent* Event) {
  ScreenSurface::resizeEvent(Event);
  if (OnRedraw && isVisible()) OnRedraw();
}

// Positions are pixels of the whole widget, margin included, and buttons other than the left one
// are ignored.
void tKeyboardImage::mousePressEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && OnMouse) OnMouse(Event->pos().x(), Event->pos().y(), true);
}

void tKeyboardImage::mouseReleaseEvent(QMouseEvent* Event) {
  if (Event->button() == Qt::LeftButton && OnMouse) OnMouse(Event->pos().x(), Event->pos().y(), false);
}

// ---------------------------------------------------------------------------------------
// Creation and shut-down

TMainForm::TMainForm(QWidget* Parent) : QMainWindow(Parent) {
  MainForm = this;
  setObjectName("MainForm");
  setWindowTitle("Quorvane");
  // The order counts: BuildDebugger fills Panel1, which BuildWindow creates, and FormCreate looks
  // up menu items by name, so the menu must exist by then.
  BuildWindow();
  BuildMenu();
  BuildDebugger();
  FormCreate();
  // Installed on the application, the filter sees key events for whichever child widget has the
  // focus. eventFilter ignores everything while there is no Computer.
  qApp->installEventFilter(this);
  // The listener captures this, so the destructor has to remove it by the number kept here.
  LanguageListener = texts::AddLanguageListener([this] { ApplyLanguage(); });
}

void TMainForm::BuildWindow() {
  setMinimumSize(MinimumWidth, 408);
  resize(MinimumWidth, 384 + 24);
  auto* central = new QWidget(this);
  auto* v = new QVBoxLayout(central);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);

  MainTopPanel = new QWidget(central);
  MainTopPanel->setObjectName("MainTopPanel");
  MainTopPanel->setFixedHeight(29);
  auto* top = new QHBoxLayout(MainTopPanel);
  top->setContentsMargins(2, 2, 2, 2);
  top->setSpacing(2);
  auto makeButton = [&](const char* Name) {
    auto* b = new QToolButton(MainTopPanel);
    b->setObjectName(Name);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setFocusPolicy(Qt::NoFocus);
    b->setFixedHeight(25);
    top->addWidget(b);
    return b;
  };
  btnStart = makeButton("btnStart");
  btnPause = makeButton("btnPause");
  btnPause->setCheckable(true);
  btnStop = makeButton("btnStop");
  SetGlyph(btnStart, 1);
  SetGlyph(btnPause, 5);
  SetGlyph(btnStop, 7);
  connect(btnStart, &QToolButton::clicked, this, [this] { btnStartClick(); });
  // Qt has already toggled a checkable button when clicked arrives. Undoing that leaves it
  // unchanged if btnPauseClick returns early because the machine is stopped.
  connect(btnPause, &QToolButton::clicked, this, [this] {
    btnPause->setChecked(!btnPause->isChecked());  // the handler decides the button's state
    btnPauseClick();
  });
  connect(btnStop, &QToolButton::clicked, this, [this] { btnStopClick(); });
  DrivePanelSlot = new QWidget(MainTopPanel);
  DrivePanelSlot->setObjectName("DrivePanelSlot");
  top->addSpacing(12);
  top->addWidget(DrivePanelSlot, 1);
  new TDrivePanel(*this, DrivePanelSlot);
  v->addWidget(MainTopPanel);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(0, 0, 0, 0);
  middle->setSpacing(0);
  MainCenterPanel = new QWidget(central);
  MainCenterPanel->setObjectName("MainCenterPanel");
  MainCenterPanel->setAutoFillBackground(true);
  QPalette pal = MainCenterPanel->palette();
  pal.setColor(QPalette::Window, Qt::black);
  MainCenterPanel->setPalette(pal);
  MainCenterPanel->setCursor(Qt::ForbiddenCursor);
  KorvetScreen = new tScreenPanel(MainCenterPanel);
  KorvetScreen->setCursor(Qt::ArrowCursor);
  KorvetScreen->setGeometry(0, 0, 512, 256);
  // The handler is called during painting and finds no computer or canvas until later, in which
  // case the panel is simply black.
  KorvetScreen->OnPaint = [this] { return KorvetScreenPaint(); };
  MainCenterPanel->installEventFilter(this);
  KorvetScreen->installEventFilter(this);
  middle->addWidget(MainCenterPanel, 1);
  Panel1 = new QWidget(central);
  Panel1->setObjectName("Panel1");
  Panel1->setVisible(false);
  middle->addWidget(Panel1);
  v->addLayout(middle, 1);

  UnderKeysPanel = new QWidget(central);
  UnderKeysPanel->setObjectName("UnderKeysPanel");
  KeysPanel = new QWidget(UnderKeysPanel);
  KeysPanel->setObjectName("KeysPanel");
  auto* keys = new QVBoxLayout(UnderKeysPanel);
  keys->setContentsMargins(0, 0, 0, 0);
  keys->addWidget(KeysPanel);
  KeyboardImage = new tKeyboardImage(KeysPanel);
  KeyboardImage->setObjectName("KeyboardImage");
  // The picture with a margin of 21 x 13 round it.
  KeyboardImage->setFixedSize(465 + 2 * 21, 150 + 2 * 13);
  // Keeps the layout from squeezing the panels below the height of the picture, 150 + 26 = 176
  // pixels.
  KeysPanel->setMinimumHeight(KeyboardImage->height());
  UnderKeysPanel->setMinimumHeight(KeyboardImage->height());
  KeysPanel->installEventFilter(this);
  KeyboardImage->OnRedraw = [this] { KeyboardImagePaint(); };
  KeyboardImage->OnMouse = [this](int X, int Y, bool Down) { KeyboardImageMouse(X, Y, Down); };
  UnderKeysPanel->setVisible(false);
  v->addWidget(UnderKeysPanel);
  setCentralWidget(central);
  KorvetScreen->setFocus();

  // The three timers are only prepared here. KeysTimer is run by UpdateKeysTimer, ResetTimer by
  // the start button, and ResizeTimer by resizeEvent.
  KeysTimer = new QTimer(this);
  KeysTimer->setInterval(5);
  connect(KeysTimer, &QTimer::timeout, this, [this] { KeysTimerTimer(); });
  ResetTimer = new QTimer(this);
  ResetTimer->setInterval(100);
  connect(ResetTimer, &QTimer::timeout, this, [this] { ResetTimerTimer(); });
  ResizeTimer = new QTimer(this);
  ResizeTimer->setInterval(1);
  ResizeTimer->setSingleShot(true);
  connect(ResizeTimer, &QTimer::timeout, this, [this] { ResizeTimerTimer(); });
}

// Fills Panel1 with the register, stack, flag and code views. The first column of the register and
// stack tables holds fixed names, set here once; all cells are painted by tDebugCellDelegate.
void TMainForm::BuildDebugger() {
  auto* lay = new QVBoxLayout(Panel1);
  lay->setContentsMargins(2, 2, 2, 2);
  auto* gRegs = new QGroupBox(QString::fromUtf8("Процессор"), Panel1);
  auto* gl = new QVBoxLayout(gRegs);
  RegsTable = MakeTable(gRegs, 2, 6, "RegsTable");
  static const char* RegNames[6] = {"AF", "BC", "DE", "HL", "PC", "SP"};
  for (int r = 0; r < 6; r++) RegsTable->setItem(r, 0, new QTableWidgetItem(RegNames[r]));
  RegsTable->setItemDelegate(new tDebugCellDelegate(this, 9, false));
  gl->addWidget(RegsTable);
  lay->addWidget(gRegs);
  auto* gStack = new QGroupBox(QString::fromUtf8("Стек"), Panel1);
  auto* sl = new QVBoxLayout(gStack);
  StackTable = MakeTable(gStack, 2, 4, "StackTable");
  static const char* StackNames[4] = {"+0", "+2", "+4", "+6"};
  for (int r = 0; r < 4; r++) StackTable->setItem(r, 0, new QTableWidgetItem(StackNames[r]));
  StackTable->setItemDelegate(new tDebugCellDelegate(this, 9, false));
  sl->addWidget(StackTable);
  lay->addWidget(gStack);
  auto* gFlags = new QGroupBox(QString::fromUtf8("Флаги"), Panel1);
  auto* fl = new QVBoxLayout(gFlags);
  FlagsLabel = new QLabel("SZ-A-P-C", gFlags);
  QFont cf("Courier New");
  cf.setBold(true);
  FlagsLabel->setFont(cf);
  fl->addWidget(FlagsLabel);
  lay->addWidget(gFlags);
  DebugPages = new QTabWidget(Panel1);
  DebugPages->setObjectName("DebugPages");
  CodeSheet = new QWidget(DebugPages);
  CodeSheet->setObjectName("CodeSheet");
  auto* cl = new QVBoxLayout(CodeSheet);
  CodeTable = MakeTable(CodeSheet, 3, 16, "CodeTable");
  CodeTable->verticalHeader()->setDefaultSectionSize(12);
  CodeTable->setItemDelegate(new tDebugCellDelegate(this, 8, true));
  // The arrow keys move the code cursor, so this table must be able to take the focus; eventFilter
  // hands its key presses to CodeTableKeyDown while the debugger waits.
  CodeTable->setFocusPolicy(Qt::StrongFocus);
  CodeTable->installEventFilter(this);
  cl->addWidget(CodeTable);
  DebugPages->addTab(CodeSheet, QString::fromUtf8("Программа"));
  lay->addWidget(DebugPages);
  auto* row = new QHBoxLayout;
  btnDebugRun = new QPushButton("Run", Panel1);
  btnDebugRun->setObjectName("btnDebugRun");
  btnDebugInTo = new QPushButton("InTo", Panel1);
  btnDebugOver = new QPushButton("Over", Panel1);
  btnDebugRun->setEnabled(false);
  connect(btnDebugRun, &QPushButton::clicked, this, [this] { btnDebugRunClick(); });
  row->addWidget(btnDebugRun);
  row->addWidget(btnDebugInTo);
  row->addWidget(btnDebugOver);
  lay->addLayout(row);
  // Column widths as the creation sets them.
  StackTable->setColumnWidth(0, 24);
  StackTable->setColumnWidth(1, 40);
  CodeTable->setColumnWidth(0, 34);
  CodeTable->setColumnWidth(1, 122);
  CodeTable->setColumnWidth(2, 12);

  Panel2 = new QLabel(QString::fromUtf8("Отладчик"), this);
  Panel2->setObjectName("Panel2");
  Panel2->setStyleSheet("background: navy; color: white;");
  Panel2->setVisible(false);
}

void TMainForm::FormCreate() {
  ScreenDoubleClicked = false;
  // Owned by this window through a plain pointer. The settings are loaded first because nearly
  // every step below reads them; the destructor saves and deletes them.
  Flags = new tFlags;
  Flags->LoadFromIni();
  Keyboard = std::make_unique<glue::tKeyboard>();
  KeyboardCanvas = std::make_unique<TPlxGDICanvas2D>();
  // The offsets 21 and 13 must equal the margins that BuildWindow adds round the 465 x 150
  // picture, or drawn keys and margin drift apart.
  if (KeyboardCanvas->Attach(KeyboardImage)) Keyboard->SetPictureCanvas(KeyboardCanvas.get(), 21, 13);
  Computer = std::make_unique<glue::tComputer>();
  glue::tComputer& C = *Computer;
  glue::AttachKeyboard(C, *Keyboard);
  glue::tHostHooks hooks;
  // The machine asks for a new layout through this hook, and MainCenterPanelResize then reads the
  // current screen size back from it.
  hooks.RelayoutScreen = [this] { MainCenterPanelResize(); };
  hooks.CompositeChecks = [this](bool& Composite, bool& Tandy) {
    Composite = Item("mnuVIDComposite")->isChecked();
    Tandy = Item("mnuVIDTandy")->isChecked();
  };
  glue::SetHostHooks(C, std::move(hooks));
  glue::SetCPUKind(C, Flags->CPUKind);
  // Reads the kind back, so that Flags holds what the machine reports and not merely what was
  // asked for; the machine type is treated the same way two lines on.
  Flags->CPUKind = glue::CPUType(C);
  glue::SetMachineType(C, Flags->ROMIndex);
  Flags->ROMIndex = glue::GetMachineType(C);
  glue::SetOnStateChange(C, [this] { ComputerChanged(); });
  DrivePanel->AttachComputer(C);

  for (int d = 0; d < 4; d++) {
    // An empty name leaves the drive empty. The disk goes in before the latch is set, since the
    // saved latch state is applied only to a drive that holds a disk, and the menu mark then
    // follows the machine's own answer.
    if (!Flags->DiskImage[d].empty()) glue::InsertDisk(C, d, Flags->DiskImage[d]);
    if (glue::HasDisk(C, d)) glue::SetDriveClosed(C, d, Flags->DriveClosed[d]);
    static const char* Latch[4] = {"mnuFloppyAClose", "mnuFloppyBClose", "mnuFloppyCClose", "mnuFloppyDClose"};
    Item(Latch[d])->setChecked(glue::IsDriveClosed(C, d));
  }

  // Speed and cache: the item whose Tag is the setting, else the first (and the setting 0).
  auto checkByTag = [this](const char* MenuName, auto& Setting) {
    QList<QAction*> acts = Submenu(MenuName)->actions();
    bool found = false;
    // The last two actions of the submenu are left out of the comparison: with seven actions only
    // indexes 0 to 4 are looked at.
    for (int i = 0; i + 2 < acts.size(); i++) {
      acts[i]->setChecked(Tag(acts[i]) == int(Setting));
      found = found || Tag(acts[i]) == int(Setting);
    }
    if (!found) {
      Setting = 0;
      acts[0]->setChecked(true);
    }
  };
  checkByTag("mnuCPUOverlocking", Flags->Overclocking);
  checkByTag("mnuCacheSize", Flags->CacheSize);

  // Only the values 0 to 4 have a menu item, so a larger saved one, such as 7, falls back to 2
  // before the marks are set.
  if (Flags->SyncFreq > 4) Flags->SyncFreq = 2;
  for (int n = 0; n < 5; n++)
    Item(("mnuEmuSyncFreq" + std::to_string(n)).c_str())->setChecked(Flags->SyncFreq == n);
  SyncPerFrame = SyncPerFrameFor(Flags->SyncFreq);

  SetItemEnabled(Item("mnuPoisk1"), false);
  for (const char* n : {"mnuPCXT", "mnuPCAT", "mnuPC386", "mnuPC486", "mnuPC586"}) SetItemEnabled(Item(n), true);
  for (const char* n : {"mnuPCXT", "mnuPCAT", "mnuPC386", "mnuPC486", "mnuPC586", "mnuPoisk1", "mnuKorvet20",
                        "mnuKorvet11", "mnuKontur20", "mnuSpectrum48K", "mnuMSX1"}) {
    QAction* a = Item(n);
    // Items that are disabled get a negative tag. Taking the absolute value first makes the step
    // repeatable: 5 becomes -5, and -5 stays -5.
    if (!ItemEnabled(a)) SetTag(a, -std::abs(Tag(a)));
  }

  Item("mnuKeyDownWithDig5")->setChecked(Flags->KeyDownEx);
  UnderKeysPanel->setVisible(!isMaximized() || Flags->ShowFullscreenKeyboard);

  SetItemEnabled(Item("mnuSoundSpeaker"), glue::SpeakerAvailable(C));
  SetItemEnabled(Item("mnuUninstallSpeakerDriver"), glue::IsPortDriverInstalled());
  Item("mnuUninstallSpeakerDriver")->setVisible(glue::IsWinNT());
  SetItemEnabled(Item("mnuSoundWave"), glue::WaveOutAvailable(C));
  // Picks a default output by what is available: the speaker first, then wave output, otherwise
  // none. The saved device is considered only further down.
  if (ItemEnabled(Item("mnuSoundSpeaker"))) {
    Item("mnuSoundSpeaker")->setChecked(true);
    glue::SelectOutput(C, 1);
  } else if (ItemEnabled(Item("mnuSoundWave"))) {
    Item("mnuSoundWave")->setChecked(true);
    glue::SelectOutput(C, 2);
  } else {
    Item("mnuSoundNone")->setChecked(true);
  }

  // Starting with true means a MenuClosed that had no MenuOpened before it does not resume the
  // machine.
  PausedBeforeMenu = true;
  InMenu = false;
  DebuggerWaiting = false;
  glue::SetOnDebugBreak(C, [this] { DebugBreak(); });

  // A saved device from 0 to 2 replaces the default just chosen if it differs from the current
  // output. With the speaker selected as 1, a saved 2 switches to wave output, while -1 or 3
  // changes nothing.
  if (glue::HasSoundChannel(C) && Flags->SoundDevice >= 0 && Flags->SoundDevice <= 2 &&
      Flags->SoundDevice != glue::OutputKind(C))
    glue::SelectOutput(C, Flags->SoundDevice);

  glue::SetVideoKind(C, uint8_t(Flags->VideoKind));
  uint8_t t = glue::GetMachineType(C);
  bool pc = t == 5 || t == 6 || t == 8 || t == 9 || t == 10;
  // Memory and mouse settings are applied to these machine types alone, and type 5 is left without
  // the HMA setting.
  if (pc) {
    glue::SetEMSSize(C, Flags->EMMSize);
    glue::SetXMSSize(C, Flags->RAMSize);
    if (t != 5) glue::SetHMASupport(C, Flags->HMASupport);
    glue::SetMouseSupport(C, Flags->MouseSupport);
  }

  // Runs last, when the machine has all its settings, so that the controls and the timer start
  // from its final state.
  UpdateControls();
  UpdateKeysTimer();
  glue::FreeTranslationCache();
}

TMainForm::~TMainForm() {
  // Comes first, because callbacks can still arrive during the teardown: ComputerChanged and
  // eventFilter return at once when it is set, and the waiting loop of DebugBreak ends.
  Destroying = true;
  qApp->removeEventFilter(this);
  texts::RemoveLanguageListener(LanguageListener);
  if (Computer) {
    // The file names can be asked for only while the computer exists, and they must be in Flags
    // before SaveToIni writes them.
    for (int d = 0; d < 4; d++) Flags->DiskImage[d] = glue::GetDiskFileName(*Computer, d);
  }
  if (Flags) Flags->SaveToIni();
  KeysTimer->stop();
  // The computer may still ask the window about changed disks while it goes.
  const glue::tComputer* gone = Computer.get();
  Computer.reset();
  // The pointer serves only as a key here; the object it named is already destroyed and must not
  // be dereferenced.
  if (gone) glue::Forget(gone);
  // The keyboard goes after the computer it was attached to and before KeyboardCanvas, whose raw
  // pointer it was given in FormCreate.
  Keyboard.reset();
  KeyboardCanvas.reset();
  delete Flags;
  Flags = nullptr;
  ScreenCanvas.reset();
  if (MainForm == this) MainForm = nullptr;
}

void TMainForm::closeEvent(QCloseEvent* Event) {
  // The machine is told to stop before the close is accepted. Computer itself lives on until the
  // destructor, which stores the disk names and settings.
  if (Computer) glue::Stop(*Computer);
  Event->accept();
}

void TMainForm::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  UpdateControls();
}

void TMainForm::mnuExitClick() { close(); }

// ---------------------------------------------------------------------------------------
// Run control

void TMainForm::btnStartClick() {
  // On a running machine this is a reset: it is told to stop and ResetTimer starts it again once
  // it has. On a stopped one the canvas is chosen first, and the machine starts at the next tick,
  // about 100 ms later.
  if (glue::Running(*Computer)) {
    btnStopTag = 1;
    glue::Stop(*Computer);
  } else {
    SetCanvasKind(Flags->OpenGLRender ? 2 : 1);
    btnStopTag = 0;
  }
  ResetTimer->start();
}

void TMainForm::ResetTimerTimer() {
  // Still stopping, so the next tick asks again.
  if (glue::Running(*Computer)) return;
  // Must stop before the machine starts: a timer left running would start the machine again as
  // soon as the user stopped it.
  ResetTimer->stop();
  btnStopTag = 0;
  if (glue::HasModel(*Computer)) glue::SetHalftone(*Computer, Flags->HalftoneScreen);
  glue::RunSync(*Computer, ScreenCanvas.get(), Flags->ROMIndex, Flags->GZUPagesCount == 1);
}

void TMainForm::btnPauseClick() {
  glue::tComputer& C = *Computer;
  // A stopped machine has nothing to pause, so the button and the menu mark stay as they are.
  // Otherwise both change together with the machine.
  if (!glue::Running(C)) return;
  if (glue::Paused(C)) {
    glue::Resume(C);
    btnPause->setChecked(false);
    Item("mnuPause")->setChecked(false);
  } else {
    glue::Pause(C);
    btnPause->setChecked(true);
    Item("mnuPause")->setChecked(true);
  }
}

void TMainForm::btnStopClick() { glue::Stop(*Computer); }

void TMainForm::SetCanvasKind(uint8_t Kind) {
  if (ScreenCanvas && ScreenCanvas->Kind() == Kind) return;
  // Kind 4 leaves the choice to the settings: 2 when OpenGLRender is on, otherwise 1.
  if (Kind == 4) Kind = Flags->OpenGLRender ? 2 : 1;
  // The old canvas is released before the new one is created, as both belong to KorvetScreen.
  // Assigning directly would build the second while the first still existed.
  ScreenCanvas.reset();
  ScreenCanvas = glue::CreateCanvas(Kind, KorvetScreen);
  // A canvas that cannot attach (no OpenGL on this display) gives way to the plain one.
  if (!ScreenCanvas) ScreenCanvas = glue::CreateCanvas(0, KorvetScreen);
  // Qt makes the window anew for the first OpenGL widget in it (the start command comes from
  // this window's menu or buttons): the new window takes the focus the old one had.
  if (ScreenCanvas && ScreenCanvas->Kind() == TPlxCanvas2D::KindGL && isVisible() &&
      !QApplication::activeModalWidget())
    activateWindow();
}

void TMainForm::ComputerChanged() {
  // The computer may report a change while it is being destroyed, when the window's parts can no
  // longer be relied on.
  if (Destroying) return;
  UpdateControls();
  UpdateKeysTimer();
  // A stopped machine sends no more frames; the repaint makes KorvetScreenPaint return false and
  // the panel turn black.
  if (!glue::Running(*Computer)) KorvetScreen->update();
}

void TMainForm::UpdateKeysTimer() {
  // The timer follows the host cursor and the title line's figures. A stopped or paused
  // machine has neither (its title changes only with its state or the language, and the
  // cursor stays shown), so the timer rests then, after one pass that settles both; only a
  // captured mouse is still kept inside the screen.
  const bool needed =
      Computer && ((glue::Running(*Computer) && !glue::Paused(*Computer)) || HoldsCapture());
  // An active timer is left alone, since calling start again would restart its interval.
  if (needed) {
    if (!KeysTimer->isActive()) KeysTimer->start();
    return;
  }
  // The timer is stopped before the final pass, which is a direct call and so happens at once.
  KeysTimer->stop();
  KeysTimerTimer();
}

void TMainForm::MenuOpened() {
  InMenu = true;
  // Remembers whether the machine was paused already, so that MenuClosed resumes only a pause made
  // here and keeps one the user set.
  PausedBeforeMenu = glue::GetRequest(*Computer, 2);
  if (!PausedBeforeMenu) glue::Pause(*Computer);
  // While a popup is open eventFilter passes keys by, so the release of a key held now would not
  // reach the machine and the key would stay down.
  Keyboard->ReleaseAll();
  HeldKeys.clear();
}

void TMainForm::MenuClosed() {
  InMenu = false;
  if (!PausedBeforeMenu) glue::Resume(*Computer);
}

// Pauses the machine for the lifetime of this object. Objects may be nested: an inner one finds
// the machine paused, leaves PausedHere unset and so does not resume it too early.
TMainForm::tDialogPause::tDialogPause(TMainForm& F) : Form(F) {
  glue::tComputer& C = *F.Computer;
  if (glue::Running(C) && !glue::Paused(C)) {
    glue::Pause(C);
    PausedHere = true;
  }
}

TMainForm::tDialogPause::~tDialogPause() {
  // The keys and the F11/F12 shortcuts belong to the main window again, also where no window
  // manager hands the focus back after a dialog.
  if (Form.isVisible() && !Form.isActiveWindow()) Form.activateWindow();
  if (PausedHere) glue::Resume(*Form.Computer);
}

std::string TMainForm::TitleLine() const {
  const glue::tComputer& C = *Computer;
  title::tTitleInfo i;
  i.Running = glue::Running(C);
  i.Paused = glue::Paused(C);
  i.PausedText = msgPaused;
  // The figures are read only while the machine is really running; otherwise the title is built
  // from the state and the pause text alone.
  if (i.Running && !i.Paused) {
    i.FramesPerSecond = glue::FramesPerSecond(C);
    i.CPUName = glue::CPUName(C);
    i.CPUClock = glue::CPUClock(C);
    glue::tVideoMode m;
    i.HasVideo = glue::GetVideoMode(C, m);
    i.Graphics = m.Graphics;
    i.ModeKind = m.ModeKind;
    i.Width = m.Width;
    i.Height = m.Height;
    i.Columns = m.Columns;
    i.Rows = m.Rows;
    i.BitsPerPixel = m.BitsPerPixel;
    i.SoundOn = glue::SoundEnabledByGuest(C);
    i.CachedShare = glue::CachedShare(C);
    i.TranslatingCore = glue::CPUType(C) >= 16 && glue::CPUType(C) <= 31;
    i.RealModeShare = glue::RealModeShare(C);
    i.ProtModeShare = glue::ProtModeShare(C);
    i.VM86Share = glue::VM86Share(C);
  }
  return title::BuildTitleLine(i);
}

void TMainForm::KeysTimerTimer() {
  if (!Computer) return;
  // Done before the guard below, so the mouse is followed even when the title part is skipped.
  MouseStep();
  // Bit 0 guards against re-entry: a call that arrives while the title is being built or set
  // returns here.
  if (KeysTimerTag & 1) return;
  KeysTimerTag |= 1;
  QString t = QString::fromStdString(TitleLine());
  // Setting the title only when its text differs spares the window system an update on every 5 ms
  // tick.
  if (windowTitle() != t) setWindowTitle(t);
  KeysTimerTag &= ~1;
}

void TMainForm::resizeEvent(QResizeEvent* Event) {
  QMainWindow::resizeEvent(Event);
  // Each resize event restarts the single-shot timer, so a quick series of them leads to one call
  // of the handler.
  ResizeTimer->start();
}

void TMainForm::ResizeTimerTimer() {
  ResizeTimer->stop();
  if (Flags) UnderKeysPanel->setVisible(false);
}

// ---------------------------------------------------------------------------------------
// Screen panel

void TMainForm::MainCenterPanelResize() {
  // 512 x 256 is used until the machine reports a positive display size.
  int w = 512, h = 256;
  if (Computer) {
    int32_t bw, bh, dw, dh;
    glue::GetScreenSize(*Computer, bw, bh, dw, dh);
    if (dw > 0 && dh > 0) {
      w = dw;
      h = dh;
    }
  }
  tScreenPlace p = ScreenPlacement(w, h, MainCenterPanel->width(), MainCenterPanel->height());
  KorvetScreen->setGeometry(p.Left, p.Top, p.Width, p.Height);
}

bool TMainForm::KorvetScreenPaint() {
  // While stopped the panel is black, as the window system paints it.
  if (!Computer || !glue::Running(*Computer) || !ScreenCanvas) return false;
  // The raster canvases leave their frame in the panel, which repaints from it; only a frame
  // of another size (the panel was resized) is drawn again. The OpenGL widget lost its buffer.
  if (ScreenCanvas->Kind() == TPlxCanvas2D::KindGL || KorvetScreen->Frame().size() != KorvetScreen->size())
    glue::PresentScreen(*Computer, *ScreenCanvas);
  // True lets paintEvent show the frame kept in the panel. The OpenGL canvas keeps none there, so
  // false is returned for it.
  return ScreenCanvas->Kind() != TPlxCanvas2D::KindGL;
}

void TMainForm::KeyboardImagePaint() {
  // Without a canvas, or if drawing cannot begin, nothing is touched and EndDraw is not called.
  if (!KeyboardCanvas || !KeyboardCanvas->BeginDraw(false)) return;
  QColor bg = KeysPanel->palette().color(QPalette::Window);
  // TColor keeps red in the lowest byte and blue in the third: red 240, green 200, blue 16 gives
  // 0x10C8F0.
  TColor c = TColor(bg.red() | (bg.green() << 8) | (bg.blue() << 16));
  KeyboardCanvas->SetPenColor(c);
  KeyboardCanvas->FillRect(0, 0, KeyboardCanvas->Width, KeyboardCanvas->Height, c);
  Keyboard->Draw();
  KeyboardCanvas->EndDraw();
}

void TMainForm::KeyboardImageMouse(int X, int Y, bool Down) {
  if (Down) Keyboard->MouseDown(X, Y);
  else Keyboard->MouseUp(X, Y);
}

void TMainForm::KeysPanelResize() {
  // Centres the picture horizontally at the top: in a panel 700 wide the 507 pixel picture starts
  // at 350 - 253 = 97.
  KeyboardImage->move(KeysPanel->width() / 2 - KeyboardImage->width() / 2, 0);
}

void TMainForm::KorvetScreenDblClick() {
  // Marks that the user asked for the mouse. MouseStep clears the mark again on its next pass
  // unless the capture was really taken.
  ScreenDoubleClicked = true;
  glue::tComputer& C = *Computer;
  if (Flags->MouseCapture && Flags->MouseSupport && glue::Running(C) && !glue::Paused(C) &&
      glue::GuestMouseActive(C)) {
    if (!HoldsCapture()) TakeCapture();
  } else if (!CursorHidden) {
    if (isMaximized()) showNormal();
    else showMaximized();
  }
}

bool TMainForm::CaptureConditions() const {
  const glue::tComputer& C = *Computer;
  return ScreenDoubleClicked && Flags->MouseCapture && Flags->MouseSupport && glue::Running(C) &&
         !glue::Paused(C) && glue::GuestMouseActive(C);
}

// Qt's own grabber is asked, so there is no separate flag that could disagree with the real state.
bool TMainForm::HoldsCapture() const { return QWidget::mouseGrabber() == KorvetScreen; }

void TMainForm::TakeCapture() {
  // Only the active window may hold the mouse: a captured mouse must always be releasable.
  if (!isActiveWindow()) return;
  KorvetScreen->grabMouse();
  // Holding the capture is itself a reason for KeysTimer to run, as MouseStep keeps the pointer
  // inside the screen.
  UpdateKeysTimer();
}

void TMainForm::ReleaseCapture() {
  if (HoldsCapture()) KorvetScreen->releaseMouse();
  // Without this CaptureConditions would stay true, and the next button release would take the
  // mouse again.
  ScreenDoubleClicked = false;
  SetCursorHidden(false);
  if (KeysTimer) UpdateKeysTimer();
}

void TMainForm::SetCursorHidden(bool Hidden) {
  // MouseStep calls this on each pass, so the cursor is touched only when the state changes.
  if (CursorHidden == Hidden) return;
  CursorHidden = Hidden;
  KorvetScreen->setCursor(Hidden ? Qt::BlankCursor : Qt::ArrowCursor);
}

void TMainForm::HandleMouse(QObject*, QMouseEvent* E) {
  glue::tComputer& C = *Computer;
  if (!isActiveWindow() || !glue::Running(C) || glue::Paused(C)) return;
  // The event may come from the black panel round the screen, so the position is taken globally
  // and mapped to the screen. It can be negative or beyond its size.
  QPoint p = KorvetScreen->mapFromGlobal(E->globalPosition().toPoint());
  int x = p.x(), y = p.y();
  // 0 is left and 1 is right. 255 stands for other buttons and for plain moves, and no button call
  // is made for it.
  uint8_t button = E->button() == Qt::LeftButton ? 0 : E->button() == Qt::RightButton ? 1 : 255;
  switch (E->type()) {
    case QEvent::MouseMove:
      // With capture enabled, movement reaches the guest only while the mouse is held; without it,
      // all movement over the panel does.
      if (Flags->MouseCapture && !HoldsCapture()) return;
      glue::MouseMove(C, x, y);
      break;
    case QEvent::MouseButtonPress:
      if (Flags->MouseCapture && !CaptureConditions()) return;
      // The position is sent ahead of the button, so the guest sees the press at the right place.
      glue::MouseMove(C, x, y);
      if (button != 255) glue::MouseButton(C, button, x, y, true);
      break;
    case QEvent::MouseButtonRelease:
      // Tried before the release is passed on, because the next test lets it through in capture
      // mode only once the mouse is held.
      if (CaptureConditions() && !HoldsCapture()) TakeCapture();
      if ((!Flags->MouseCapture || HoldsCapture()) && button != 255) glue::MouseButton(C, button, x, y, false);
      if (CaptureConditions() && !HoldsCapture()) TakeCapture();
      break;
    default: break;
  }
}

void TMainForm::MouseStep() {
  glue::tComputer& C = *Computer;
  // A double click counts only if it led to a capture, and the mark goes when the capture is lost
  // by any route.
  if (!HoldsCapture()) ScreenDoubleClicked = false;
  QPoint p = KorvetScreen->mapFromGlobal(QCursor::pos());
  if (Flags->MouseCapture && HoldsCapture()) {
    if (isActiveWindow()) {
      int x = std::clamp(p.x(), 0, KorvetScreen->width());
      int y = std::clamp(p.y(), 0, KorvetScreen->height());
      // The pointer is moved only when it left the screen: with a width of 512, x = -3 is put back
      // to 0 and x = 700 to 512.
      if (x != p.x() || y != p.y()) QCursor::setPos(KorvetScreen->mapToGlobal(QPoint(x, y)));
    }
    SetCursorHidden(true);
  } else if (Flags->MouseCapture) {
    SetCursorHidden(false);
  } else {
    // The order of the tests matters: MouseMove is called only for an active window and a running
    // machine, and its result then helps decide whether the host cursor is hidden.
    bool hide = isActiveWindow() && glue::Running(C) && !glue::Paused(C) && glue::MouseMove(C, p.x(), p.y()) &&
                glue::GuestMouseActive(C);
    SetCursorHidden(hide);
  }
}

// ---------------------------------------------------------------------------------------
// Keyboard

void TMainForm::FormKeyDown(uint8_t VK) {
  // With KeyDownEx the Down key presses VK_CLEAR as well, so the machine sees both keys held.
  Keyboard->KeyDown(VK);
  if (Flags->KeyDownEx && VK == keymap::VK_DOWN) Keyboard->KeyDown(keymap::VK_CLEAR);
}

void TMainForm::FormKeyUp(uint8_t VK) {
  // HandleKey has already taken the released key out of HeldKeys, so these lookups tell about the
  // other key. With KeyDownEx and Down held, releasing VK_CLEAR is held back, since Down still
  // keeps it pressed. Releasing Down then lets go of both, unless VK_CLEAR is physically held
  // itself.
  bool downHeld = HeldKeys.count(keymap::VK_DOWN) != 0;
  if (!(Flags->KeyDownEx && VK == keymap::VK_CLEAR && downHeld)) Keyboard->KeyUp(VK);
  if (VK == keymap::VK_DOWN && HeldKeys.count(keymap::VK_CLEAR) == 0) Keyboard->KeyUp(keymap::VK_CLEAR);
}

bool TMainForm::HandleKey(QKeyEvent* E, bool Press) {
  // Auto-repeat arrives as release and press pairs: the releases are not real.
  if (!Press && E->isAutoRepeat()) return true;
  uint8_t vk = keymap::KeyEventToVK(E->key(), E->nativeScanCode(), int(E->modifiers()), IsX11());
  // 0 means the key has no mapping; returning false leaves it to Qt's normal handling.
  if (vk == 0) return false;
  // Modifiers are taken from the keys tracked here, where left and right are separate, not from
  // the event.
  bool ctrl = HeldKeys.count(keymap::VK_LCONTROL) || HeldKeys.count(keymap::VK_RCONTROL);
  bool alt = HeldKeys.count(keymap::VK_LMENU) || HeldKeys.count(keymap::VK_RMENU);
  if (Press && vk == 35 && ctrl && alt && HoldsCapture()) {  // Ctrl+Alt+End frees the mouse
    ReleaseCapture();
    return true;
  }
  if (Press) {
    HeldKeys.insert(vk);
    FormKeyDown(vk);
  } else {
    // Erased before FormKeyUp, which relies on HeldKeys listing only the keys still down.
    HeldKeys.erase(vk);
    FormKeyUp(vk);
  }
  return true;
}

void TMainForm::AppDeactivate() {
  // Once another window is active it receives the key releases, so held keys are let go here, and
  // the mouse is given back for the same reason.
  if (Keyboard) Keyboard->ReleaseAll();
  HeldKeys.clear();
  ReleaseCapture();
}

void TMainForm::changeEvent(QEvent* Event) {
  QMainWindow::changeEvent(Event);
  if (Event->type() == QEvent::ActivationChange && !isActiveWindow()) AppDeactivate();
}

bool TMainForm::eventFilter(QObject* Watched, QEvent* Event) {
  if (Destroying || !Computer) return false;
  switch (Event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease: {
      auto* w = qobject_cast<QWidget*>(Watched);
      // Keys meant for another window, an open popup or a modal dialog are left to it and do not
      // reach the machine.
      if (!w || w->window() != this || QApplication::activePopupWidget() || QApplication::activeModalWidget())
        return false;
      // While the debugger waits, presses in the code list move its cursor and go no further.
      if (Watched == CodeTable && DebuggerWaiting && Event->type() == QEvent::KeyPress) {
        CodeTableKeyDown(static_cast<QKeyEvent*>(Event)->key());
        return true;
      }
      return HandleKey(static_cast<QKeyEvent*>(Event), Event->type() == QEvent::KeyPress);
    }
    case QEvent::ShortcutOverride:
      // While the machine runs, keys reach the machine, not the window's shortcuts (F11 and F12 excepted).
      return false;
    case QEvent::MouseMove:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
      // Mouse events are only observed: false lets the widgets receive them as usual.
      if (Watched == KorvetScreen || Watched == MainCenterPanel) HandleMouse(Watched, static_cast<QMouseEvent*>(Event));
      return false;
    case QEvent::MouseButtonDblClick:
      if (Watched == KorvetScreen || Watched == MainCenterPanel) {
        // Qt sends this event in place of the second press, so HandleMouse gets no press for it.
        KorvetScreenDblClick();
        return true;
      }
      return false;
    case QEvent::Resize:
      if (Watched == MainCenterPanel) MainCenterPanelResize();
      if (Watched == KeysPanel) KeysPanelResize();
      return false;
    default: return false;
  }
}

// ---------------------------------------------------------------------------------------
// Debugger view

uint16_t TMainForm::CodeRowAddress(int Row) const {
  // Walks from CodeTop over Row + 1 instructions and then steps back by the last length. With
  // CodeTop 0x100 and lengths 3, 1, 2, row 2 goes through 0x103 and 0x104 to 0x106, and 0x106 - 2
  // = 0x104 is the result.
  uint32_t a = CodeTop;
  int last = 1;
  for (int i = 0; i <= Row; i++) {
    last = glue::InstructionLength(*Computer, uint16_t(a));
    // A length below 1 counts as 1, so the walk moves on with each row.
    if (last < 1) last = 1;
    // An instruction that would run past 0xFFFF is stepped over as a single byte: from 0xFFFE with
    // length 3 the walk goes to 0xFFFF, and from there it wraps to 0.
    if (a + uint32_t(last) > 0xFFFF) {
      last = 1;
      a = (a + 1) & 0xFFFF;
    } else {
      a += uint32_t(last);
    }
  }
  // After a wrap the address can be smaller than the length to take off: for 0 and 1 the result is
  // 0x10000 - 1 = 0xFFFF.
  return uint16_t(a >= uint32_t(last) ? a - uint32_t(last) : 0x10000 - uint32_t(last));
}

void TMainForm::RepaintDebugTables() {
  RegsTable->viewport()->update();
  StackTable->viewport()->update();
  CodeTable->viewport()->update();
}

void TMainForm::DebugBreak() {
  // The loop below handles events, so a second break could arrive during the wait; it is ignored.
  if (DebuggerWaiting) return;
  DebuggerWaiting = true;
  btnDebugRun->setEnabled(true);
  RepaintDebugTables();
  UpdateControls();
  // Does not return to the machine until Run clears DebuggerWaiting or the window is being
  // destroyed. The window stays usable meanwhile, as its events are handled here.
  while (DebuggerWaiting && !Destroying)
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

void TMainForm::btnDebugRunClick() {
  // Clearing the flag ends the loop in DebugBreak, which enabled the button when the wait began.
  DebuggerWaiting = !DebuggerWaiting;
  btnDebugRun->setEnabled(false);
}

void TMainForm::CodeTableKeyDown(int Key) {
  if (!DebuggerWaiting) return;
  if (Key == Qt::Key_Up) {
    // The cursor first moves within the visible rows; only at the first or last of the 16 does the
    // list itself scroll.
    if (CodeRow > 0) {
      CodeRow--;
    } else {
      // Instructions differ in length, so the previous one cannot be found by stepping back.
      // Decoding runs forward from the origin and keeps the last start at or before CodeTop - 1.
      // With CodeTop 0x105, origin 0x100 and lengths 2 and 3 the starts are 0x100 and 0x102, so
      // CodeTop becomes 0x102. If the origin lies beyond the target, CodeTop becomes the origin.
      uint16_t target = uint16_t(CodeTop - 1);
      // Kept in 32 bits so that it can pass 0xFFFF and end the loop; a 16-bit value would wrap to
      // 0.
      uint32_t a = glue::DisasmOrigin(*Computer);
      uint16_t start = uint16_t(a);
      for (int guard = 0; guard < 0x10000 && a <= target; guard++) {
        start = uint16_t(a);
        int len = glue::InstructionLength(*Computer, uint16_t(a));
        a += uint32_t(len < 1 ? 1 : len);
      }
      CodeTop = start;
    }
  } else if (Key == Qt::Key_Down) {
    if (CodeRow < 15) CodeRow++;
    else {
      int len = glue::InstructionLength(*Computer, CodeTop);
      // Scrolls by one whole instruction, so the top row keeps starting on an instruction
      // boundary; past 0xFFFF the address wraps.
      CodeTop = uint16_t(CodeTop + (len < 1 ? 1 : len));
    }
  }
  CodeTable->viewport()->update();
}

void TMainForm::mnuDebugWindowClick() {
  QAction* a = Item("mnuDebugWindow");
  // The menu mark is the record of whether the window is shown, and each click reverses it.
  if (a->isChecked()) {
    if (DebugForm) DebugForm->hide();
    a->setChecked(false);
  } else {
    a->setChecked(true);
    if (DebugForm) {
      // Places the window against the right edge of this one, level with its top.
      DebugForm->move(mapToGlobal(QPoint(width(), 0)));
      DebugForm->show();
    }
  }
}

void TMainForm::SetGlyph(QToolButton* B, int Index) {
  // The icons are made once, at the first call, because Qt allows pixmaps only after the
  // application object exists.
  static QIcon Glyphs[4] = {MakeGlyph(0), MakeGlyph(1), MakeGlyph(2), MakeGlyph(3)};
  // Each shape has two texts, Russian at the even index and English at the odd one: index 5 gives
  // shape 2 and the text "Pause".
  B->setIcon(Glyphs[Index / 2]);
  B->setText(QString::fromUtf8(GlyphTexts[Index]));
  B->setProperty("Glyph", Index);
}

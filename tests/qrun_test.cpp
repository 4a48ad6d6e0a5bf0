// The headless runner as the end-to-end tests use it.
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "host/Files.h"

namespace {
// The path goes into shell command lines without quotes, and BootsFromAnyImagePath changes folder
// before using it. So it has to be absolute and hold nothing the shell would split or expand.
std::string Qrun() { return QRUN_PATH; }
}  // namespace

TEST(Qrun, RunsAMachineAndWritesItsScreen) {
  testsupport::TempDir dir;
  std::string png = dir.file("screen.png");
  // The runner gets a backslash and an n as two characters here, because the shell's single quotes
  // pass them through untouched; it is the runner that turns them into Enter.
  int rc = testsupport::RunCommand(Qrun() + " --machine 0 --frames 20 --keys 'a1\\n' --png '" + png + "' 2>&1");
  EXPECT_EQ(rc, 0);
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(host::ReadWholeFile(png, bytes));
  // A PNG's 8-byte signature and 25-byte IHDR chunk make 33 bytes, so a longer file has something
  // after its header. Being an ASSERT, it also guards the read of bytes 1 to 3 below.
  ASSERT_GT(bytes.size(), 33u);
  EXPECT_EQ(std::string(bytes.begin() + 1, bytes.begin() + 4), "PNG");
  // ImageMagick's identify is optional: where it is missing, only the size check is skipped and
  // the checks above still count.
  if (testsupport::HaveTool("identify")) {
    std::string out;
    EXPECT_EQ(testsupport::RunCommand("identify -format '%w %h' '" + png + "'", &out), 0);
    EXPECT_EQ(out, "512 256");
  }
}

TEST(Qrun, RefusesWhatItCannotRun) {
  // The shell splits each entry into words, so the empty one runs qrun with no arguments at all.
  for (const char* args : {"", "--machine", "--machine 0 --frames 0", "--machine 0 --cpu 17",
                           "--machine 0 --drive E=/x", "--machine 0 --drive A=/nonexistent/disk.kdi",
                           "--machine 0 --bogus"}) {
    SCOPED_TRACE(args);
    std::string out;
    EXPECT_NE(testsupport::RunCommand(Qrun() + " " + args + " 2>&1", &out), 0);
    // A non-zero status alone would also fit a crash; the prefix shows that qrun itself refused
    // and said so.
    EXPECT_NE(out.find("qrun:"), std::string::npos);
  }
}

// ---------------------------------------------------------------------------------------
// The options as the usage line names them, against the same runs made in-process.

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "DiskImages.h"
#include "PngImage.h"
#include "machine/CPM_Disk.h"
#include "machine/EmuKorvet.h"
#include "machine/Keyboard.h"
#include "machine/Memory_Korvet64Kb.h"
#include "machine/Memory_PCXT.h"
#include "runner/QRun.h"
#include "video/VID.h"

namespace {

// Inside single quotes the shell takes everything literally except the quote itself. That one is
// written as close, escaped quote, reopen: it's becomes 'it'\''s'. Spaces, backslashes and UTF-8
// bytes pass unchanged.
std::string Quote(const std::string& S) {
  std::string q = "'";
  for (char c : S) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A Korvet disk whose boot sector prints Message through the firmware and goes back to the
// monitor: the CP/M header with a jump in its identification words, the program at 20h.
std::vector<uint8_t> BootDisk(const std::string& Message) {
  const testsupport::tKorvetFormat& f = testsupport::Korvet800;
  std::vector<uint8_t> img = f.Blank();
  // The nine bytes go to offset 20h and run at 8020h, so the text follows them at 20h + 9 = 29h,
  // which is 8029h in memory. If the code changes length, the LXI operand and the 29h and 2Ah
  // offsets below have to change with it.
  const uint8_t code[] = {
      0x21, 0x29, 0x80,  // 8020h  LXI H,8029h
      0xCD, 0x12, 0x00,  //        CALL PRINTS
      0xC3, 0x0F, 0x00,  //        JMP  monitor
  };
  img[0] = 0xC3, img[1] = 0x20, img[2] = 0x80;  // JMP 8020h
  // The jump must be in place before the checksum is taken, because it changes bytes of the
  // header. The code and the text start at 20h, past the checksum byte, and can be written
  // afterwards.
  img[0x1F] = CPMDiskHeaderChecksum(img.data());
  std::copy(std::begin(code), std::end(code), img.begin() + 0x20);
  std::copy(Message.begin(), Message.end(), img.begin() + 0x29);
  // A carriage return and a zero close the text. "Booted case 1" has 13 characters, so they land
  // at 36h and 37h.
  img[0x29 + Message.size()] = 0x0D;
  img[0x2A + Message.size()] = 0;
  return img;
}

// Reads the Korvet's text memory directly, not the picture. A cell takes two bytes with the
// character in the second, so row 1, column 0 is at 2 * 64 + 1 = 129. Trailing spaces are cut so
// that callers can compare with plain strings, and a blank row gives "". The runner must have run
// a Korvet: for another machine the cast yields null.
std::string TextRow(const qrun::tRunner& R, int Row) {
  auto* m = dynamic_cast<tMemory_Korvet64Kb*>(R.Computer()->GetMachine());
  std::string s;
  for (int c = 0; c < 64; c++) s += char(m->TextScreen[2 * (Row * 64 + c) + 1]);
  const size_t end = s.find_last_not_of(' ');
  return end == std::string::npos ? "" : s.substr(0, end + 1);
}

// Uses the runner library's own encoder on the final screen, so that the result can be compared
// byte for byte with a file that qrun wrote.
std::string PngOf(const qrun::tRunner& R) {
  std::vector<uint8_t> png;
  EXPECT_TRUE(qrun::EncodePNG(*R.Screen(), png));
  return std::string(png.begin(), png.end());
}

}  // namespace

TEST(Qrun, BannerMatchesTheGoldenOnBothEightBitCores) {
  testsupport::TempDir dir;
  testsupport::tPngImage want;
  ASSERT_EQ(testsupport::ReadPng(std::string(QUORVANE_SOURCE_DIR) + "/tests/golden/korvet_banner_0.png", want), "");
  // Both processor kinds are held to one golden picture, so after 30 frames they must have drawn
  // the same screen.
  for (int cpu : {0, 1}) {
    SCOPED_TRACE("cpu " + std::to_string(cpu));
    const std::string png = dir.file("cpu" + std::to_string(cpu) + ".png");
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(Qrun() + " --machine 0 --cpu " + std::to_string(cpu) +
                                          " --frames 30 --png " + Quote(png) + " 2>&1", &out), 0) << out;
    EXPECT_EQ(out, "") << "a run that works says nothing";
    testsupport::tPngImage got;
    ASSERT_EQ(testsupport::ReadPng(png, got), "");
    EXPECT_EQ(testsupport::ComparePng(want, got), "");
  }
}

// The MSX 1 and the Spectrum 48K have no ROM: a program of our own loaded into their RAM
// draws the screen, on the Z80 that comes with the machine type when --cpu is not given.
TEST(Qrun, RunsTheMSXAndTheSpectrumWithALoadedProgram) {
  struct {
    int Machine;
    const char* Load;
    const char* Golden;
  } const Cases[] = {{3, "A000=msx_show_graphics1.bin", "tms9918_graphics1.png"},
                     {4, "8000=spectrum_show.bin", "spectrum_screen.png"}};
  testsupport::TempDir dir;
  const std::string golden = std::string(QUORVANE_SOURCE_DIR) + "/tests/golden/";
  for (const auto& c : Cases) {
    SCOPED_TRACE(c.Machine);
    const std::string load = std::string(c.Load), png = dir.file(std::to_string(c.Machine) + ".png");
    // Cuts the entry after its first five characters, to put the golden folder between address and
    // file name: "8000=spectrum_show.bin" gives "8000=" and "spectrum_show.bin". An address in the
    // table therefore needs exactly four hexadecimal digits.
    const std::string at = load.substr(0, 5), file = golden + load.substr(5);
    std::string out;
    // The load happens when typing starts, by default after half the frames, which would be 20 of
    // these 40. With --keys-at 0 the program is in RAM from the start and has the whole run to
    // draw.
    ASSERT_EQ(testsupport::RunCommand(Qrun() + " --machine " + std::to_string(c.Machine) + " --load " + Quote(at + file) +
                                          " --keys-at 0 --frames 40 --png " + Quote(png) + " 2>&1", &out), 0) << out;
    testsupport::tPngImage want, got;
    ASSERT_EQ(testsupport::ReadPng(golden + c.Golden, want), "");
    ASSERT_EQ(testsupport::ReadPng(png, got), "");
    EXPECT_EQ(testsupport::ComparePng(want, got), "");
  }
}

TEST(Qrun, BootsFromAnyImagePath) {
  testsupport::TempDir dir;
  std::filesystem::create_directories(dir.path() / "with spaces" / "и кириллица");
  std::filesystem::create_directories(dir.path() / "rel");
  // File is the full path the test writes to, while Drive is what qrun is given. The relative ones
  // work only when the current folder is the temporary one.
  struct {
    const char* What;
    std::string File;    // where the image is written
    std::string Drive;   // the --drive value, seen from the temporary folder
  } const cases[] = {
      {"spaces, Cyrillic, a quote", dir.file("with spaces/и кириллица/it's №1.kdi"),
       "A=" + dir.file("with spaces/и кириллица/it's №1.kdi")},
      {"a relative path and a lower-case letter", dir.file("rel/disk.img"), "a=rel/disk.img"},
      {"an extension the drive does not know", dir.file("disk.bin"), "A=disk.bin"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    // Each case has its own message, so a screen left from an earlier case cannot pass for this
    // one.
    const std::string message = "Booted case " + std::to_string(++n);
    std::vector<uint8_t> img = BootDisk(message);
    ASSERT_TRUE(host::WriteFileAtomic(c.File, img.data(), img.size()));
    const std::string png = dir.file("screen" + std::to_string(n) + ".png");
    // One list serves both runs. Its first entry stands for the program name that ParseArguments
    // expects in argv[0], so the shell command below starts from the second.
    const std::vector<std::string> args = {"qrun", "--frames", "84", "--drive", c.Drive, "--machine", "0",
                                           "--keys", "b\\n", "--png", png};

    std::string cmd = "cd " + Quote(dir.str()) + " && " + Qrun();
    for (size_t i = 1; i < args.size(); i++) cmd += " " + Quote(args[i]);
    std::string out;
    ASSERT_EQ(testsupport::RunCommand(cmd + " 2>&1", &out), 0) << out;
    std::vector<uint8_t> written;
    ASSERT_TRUE(host::ReadWholeFile(png, written));

    // The same arguments in-process, from the same folder, show the message.
    std::vector<const char*> argv;
    // argv only points into the strings of args, so args has to stay alive and unchanged until the
    // parsing is done.
    for (auto& a : args) argv.push_back(a.c_str());
    qrun::tOptions o;
    ASSERT_EQ(qrun::ParseArguments(int(argv.size()), argv.data(), o), "");
    const auto cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    qrun::tRunner r;
    const std::string error = r.Run(o);
    // The current folder belongs to the whole process. It is put back before the error is checked,
    // because a failing ASSERT leaves the test at once and later tests would run in the wrong
    // folder.
    std::filesystem::current_path(cwd);
    ASSERT_EQ(error, "");
    // Row 3 is the firmware's boot line, row 4 the text printed by the boot sector, and row 5 the
    // monitor's prompt, which shows that the jump back to the monitor worked.
    EXPECT_EQ(TextRow(r, 3), "Booting from drive A");
    EXPECT_EQ(TextRow(r, 4), message);
    EXPECT_EQ(TextRow(r, 5), ">");
    // Equal bytes from two separate processes require a run to be repeatable: the same arguments
    // must give the same screen at the same frame.
    EXPECT_EQ(PngOf(r), std::string(written.begin(), written.end())) << "qrun wrote the same screen";
  }
}

TEST(Qrun, RefusesBadArgumentsAndBadFilesWithAMessage) {
  testsupport::TempDir dir;
  // The empty file and the folder really exist, so their cases get past "No such file" and reach
  // the more specific messages.
  testsupport::WriteFileText(dir.file("empty.kdi"), "");
  std::filesystem::create_directory(dir.path() / "folder.kdi");
  const std::string png = dir.file("never.png");
  struct {
    std::string Args;
    const char* Says;  // part of the message
  } const cases[] = {
      {"--machine 0 --frames abc", "--frames"},
      {"--machine 0 --frames -5", "--frames"},
      {"--machine 0 --frames", "--frames"},
      {"--machine zero", "--machine"},
      {"--machine 256", "--machine"},
      {"--machine 0 --cpu x", "--cpu"},
      {"--machine 0 --cpu 300", "processor kind"},
      {"--machine 0 --cpu 17", "unknown processor kind 17"},
      {"--machine 0 --cpu z8000", "--cpu"},
      {"--machine 11", "unknown machine type 11"},
      {"--machine -1", "unknown machine type -1"},
      {"--machine 0 stray", "unknown option 'stray'\nusage"},
      {"--machine 0 --bogus", "unknown option '--bogus'"},
      {"--machine 0 --keys", "--keys needs a value"},
      {"--machine 0 --png", "--png needs a value"},
      {"--frames 3", "--machine TYPE is required"},
      {"--machine 0 --drive A=", "--drive"},
      {"--machine 0 --drive 1=/x", "--drive"},
      {"--machine 0 --drive A=" + Quote(dir.file("empty.kdi")), "empty.kdi into drive A: the file is empty"},
      {"--machine 0 --drive A=" + Quote(dir.file("folder.kdi")), "cannot load"},
      {"--machine 0 --drive A=" + Quote(dir.file("folder.kdi")), ": a folder, not a file"},
      {"--machine 0 --drive B=" + Quote(dir.file("missing.kdi")), "into drive B: No such file"},
      {"--machine 0 --frames 2 --keys " + Quote("\xD1\x87"), "no key types"},  // ч: no host key
      {"--machine 0 --frames 2 --keys " + Quote("\xFF"), "UTF-8"},
      {"--machine 0 --frames 2 --png " + Quote(dir.file("no/such/folder/x.png")), "cannot write"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    std::string out;
    const int rc = testsupport::RunCommand(Qrun() + " " + c.Args + " 2>&1", &out);
    EXPECT_NE(rc, 0);
    // Searching backwards from position 0 can match only at the very start. As both streams are
    // merged, this also means that a refused run prints nothing before its message.
    EXPECT_EQ(out.rfind("qrun: ", 0), 0u) << out;
    EXPECT_NE(out.find(c.Says), std::string::npos) << out;
    EXPECT_FALSE(std::filesystem::exists(png));
  }
}

TEST(QrunOptions, ParsesWhatTheUsageSays) {
  // The same object goes through every parse below, so values from an earlier call must not
  // survive: machine 0 is expected to get processor 0 right after a parse that left 1.
  qrun::tOptions o;
  const char* none[] = {"qrun", "--machine", "2"};
  ASSERT_EQ(qrun::ParseArguments(3, none, o), "");
  EXPECT_EQ(o.Machine, 2);
  EXPECT_EQ(o.CPU, 0);
  EXPECT_EQ(o.Frames, 250) << "the default";
  EXPECT_EQ(o.Keys, "");
  EXPECT_EQ(o.PNG, "");
  EXPECT_TRUE(o.Drives.empty());
  const char* all[] = {"qrun", "--cpu", "1", "--drive", "c=x y", "--drive", "A=/a=b", "--keys", "d 0\\n",
                       "--frames", "7", "--png", "s.png", "--machine", "1"};
  ASSERT_EQ(qrun::ParseArguments(15, all, o), "");
  EXPECT_EQ(o.Machine, 1);
  EXPECT_EQ(o.CPU, 1);
  EXPECT_EQ(o.Frames, 7);
  EXPECT_EQ(o.Keys, "d 0\\n");
  EXPECT_EQ(o.PNG, "s.png");
  ASSERT_EQ(o.Drives.size(), 2u);
  // The drive letter may be in either case and counts from A = 0, so c is 2. Only the first "="
  // separates, which is why the path "/a=b" keeps its own, and the drives stay in the order given.
  EXPECT_EQ(o.Drives[0], (std::pair<int, std::string>{2, "x y"}));
  EXPECT_EQ(o.Drives[1], (std::pair<int, std::string>{0, "/a=b"}));
  // Without --cpu a machine runs on its own processor.
  for (auto [machine, cpu] : {std::pair{0, 0}, {3, 1}, {4, 1}, {5, 16}, {6, 18}, {7, 16}, {8, 19}, {9, 20}, {10, 21}}) {
    const std::string m = std::to_string(machine);
    const char* args[] = {"qrun", "--machine", m.c_str()};
    ASSERT_EQ(qrun::ParseArguments(3, args, o), "");
    EXPECT_EQ(o.CPU, cpu) << machine;
  }
  // Machine 3 would get processor 1 by itself, so an explicit 0 has to be told apart from no --cpu
  // at all.
  const char* i8080[] = {"qrun", "--machine", "3", "--cpu", "0"};
  ASSERT_EQ(qrun::ParseArguments(5, i8080, o), "");
  EXPECT_EQ(o.CPU, 0);

  // The processor kinds by the names cpmrun takes, as well as by number.
  for (auto [name, kind] : {std::pair{"i8080", 0}, std::pair{"8080", 0}, std::pair{"z80", 1}, std::pair{"1", 1}}) {
    const char* byName[] = {"qrun", "--machine", "0", "--cpu", name};
    ASSERT_EQ(qrun::ParseArguments(5, byName, o), "") << name;
    EXPECT_EQ(o.CPU, kind) << name;
  }
}

TEST(Qrun, HelpGoesToStandardOutput) {
  std::string out;
  // Standard error is thrown away, so the text found below can only have come from standard
  // output. A valid machine is given too, to show that help wins over running it.
  EXPECT_EQ(testsupport::RunCommand(Qrun() + " --machine 0 --help 2>/dev/null", &out), 0);
  EXPECT_EQ(out.rfind("usage: qrun", 0), 0u) << out;
  for (const char* says : {"0 Korvet 2.0", "2 Kontur 2.0", "4 Spectrum 48K", "7 Poisk-1", "10 PC/586", "1 (or z80) the Z80"})
    EXPECT_NE(out.find(says), std::string::npos) << says;
}

TEST(Qrun, CtrlCAndSIGTERMStopTheRunAtOnce) {
  for (const char* sig : {"INT", "TERM"}) {
    SCOPED_TRACE(sig);
    std::string out;
    // A run of hours, stopped as soon as it takes the signals.
    ASSERT_EQ(testsupport::RunCommand(
                  testsupport::SignalOnceCaught(Qrun() + " --machine 0 --frames 100000000", "qrun", sig), &out),
              0)
        << out;
    EXPECT_NE(out.find("qrun: stopped by signal"), std::string::npos) << out;
    EXPECT_NE(out.find(std::string("exit: ") + (sig[0] == 'I' ? "130" : "143")), std::string::npos) << out;
  }
}

TEST(QrunOptions, TypedTextBecomesKeyStrokes) {
  using S = std::vector<qrun::tStroke>;
  // A stroke lists the keys held down together, so Shift comes before its letter in the same
  // stroke. The Cyrillic switch is a stroke of its own and a toggle: it is pressed once before a
  // run of Cyrillic letters and once after it, not for each letter.
  const qrun::tStroke Caps = {VK_CAPITAL};
  struct {
    const char* What;
    std::string Text;
    S Want;
  } const cases[] = {
      {"lower case and digits", "a1 ", {{'A'}, {'1'}, {VK_SPACE}}},
      {"upper case holds Shift", "Ab", {{VK_LSHIFT, 'A'}, {'B'}}},
      {"both spellings of Enter", "\\n\n", {{VK_RETURN}, {VK_RETURN}}},
      {"a backslash not before n", "\\x", {{VK_OEM_5}, {'X'}}},
      {"punctuation keys", ",./;", {{VK_OEM_COMMA}, {VK_OEM_PERIOD}, {VK_OEM_2}, {VK_OEM_1}}},
      // а is on A, Ж on V (KOI-7 code 56h), ю on @ ('), ъ on _ (=); the switch goes back
      // before Latin text and Enter, and at the end.
      {"Cyrillic", "\xD0\xB0\xD0\x96x", {Caps, {'A'}, {VK_LSHIFT, 'V'}, Caps, {'X'}}},
      {"Cyrillic before Enter", "\xD1\x8E\xD1\x8A\\n", {Caps, {VK_OEM_7}, {VK_OEM_PLUS}, Caps, {VK_RETURN}}},
      {"Cyrillic at the end", "\xD0\xAF", {Caps, {VK_LSHIFT, 'Q'}, Caps}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    S got;
    EXPECT_EQ(qrun::KeyStrokes(c.Text, got), "");
    EXPECT_EQ(got, c.Want);
  }
  S got;
  EXPECT_NE(qrun::KeyStrokes("\xD1\x91", got), "") << "ё has no key";
  EXPECT_NE(qrun::KeyStrokes("!", got), "") << "no key types it without knowing the layout";
  EXPECT_NE(qrun::KeyStrokes("\xD0", got), "") << "a cut UTF-8 sequence";
}

// The delay loop takes 5 + 5 + 4 + 10 = 24 clocks a pass on the 8080, so 40000 passes last 960000
// clocks. DCX sets no flags, which is why B and C are ORed together to find the end.
TEST(QrunKeys, TypingWaitsForAGuestThatIsSlowToReadItsKeys) {
  // G 8000h: a loop of about 19 frames with interrupts off that reads no key, then a loop that
  // echoes every key through the firmware (CONIN, CONOUT). The keys typed during the first
  // loop are taken when the second one reads them.
  const std::vector<uint8_t> program = {
      0x01, 0x40, 0x9C,        // 8000h  LXI B,40000
      0x0B,                    // 8003h  DCX B
      0x78,                    //        MOV A,B
      0xB1,                    //        ORA C
      0xC2, 0x03, 0x80,        //        JNZ 8003h
      0xCD, 0x06, 0x00,        // 8009h  CALL CONIN
      0xCD, 0x03, 0x00,        //        CALL CONOUT
      0xC3, 0x09, 0x80,        //        JMP 8009h
  };
  // The options are filled in directly, without ParseArguments, so the program is handed over as
  // bytes and needs no file.
  qrun::tOptions o;
  o.Machine = 0;
  o.Frames = 200;
  o.Keys = "g 8000\\nabc";
  o.LoadAddress = 0x8000;
  o.LoadBytes = program;
  qrun::tRunner r;
  ASSERT_EQ(r.Run(o), "");
  EXPECT_EQ(TextRow(r, 2), "> g 8000");
  // The whole row must match, so a key that was lost, doubled or taken out of order during the
  // deaf loop fails the test.
  EXPECT_EQ(TextRow(r, 3), "abc");
}

TEST(QrunOptions, MouseEventsAtFrames) {
  using E = qrun::tMouseEvent;
  // The fields of Want are frame, kind, X, Y and button, with 0 for left, 1 for right and 2 for
  // middle. A move leaves the button at 0 and a button event leaves the point at 0,0. Negative
  // coordinates are accepted.
  struct {
    const char* Text;
    E Want;
  } good[] = {{"3:move:100,50", {3, E::Move, 100, 50, 0}}, {"1:move:-4,0", {1, E::Move, -4, 0, 0}},
              {"12:down:left", {12, E::Down, 0, 0, 0}}, {"12:up:right", {12, E::Up, 0, 0, 1}},
              {"7:down:middle", {7, E::Down, 0, 0, 2}}};
  for (const auto& c : good) {
    E e;
    EXPECT_EQ(qrun::ParseMouseEvent(c.Text, e), "") << c.Text;
    EXPECT_EQ(e, c.Want) << c.Text;
  }
  // Frames count from 1, so 0 and -1 are refused, as are missing, non-numeric and surplus fields.
  for (const char* bad : {"", "3", "3:move", "3:move:1", "3:move:1,", "3:move:a,b", "0:down:left", "-1:up:left",
                          "x:down:left", "3:down:", "3:down:both", "3:click:left", "3:up:left:1"}) {
    E e;
    EXPECT_NE(qrun::ParseMouseEvent(bad, e), "") << bad;
  }
  qrun::tOptions o;
  const char* args[] = {"qrun", "--machine", "9", "--mouse", "2:move:10,20", "--mouse", "2:down:left"};
  ASSERT_EQ(qrun::ParseArguments(7, args, o), "");
  ASSERT_EQ(o.Mouse.size(), 2u);
  EXPECT_EQ(o.Mouse[1].Kind, E::Down);
  const char* missing[] = {"qrun", "--machine", "9", "--mouse"};
  EXPECT_NE(qrun::ParseArguments(4, missing, o), "");
}

TEST(QrunMouse, EventsReachThePCsMouseAtTheirFrames) {
  // The PC/486 with no disk: its BIOS halts, the mouse driver counts all the same.
  qrun::tOptions o;
  o.Machine = 9;
  o.CPU = CPUKIND_X86_486;
  o.Frames = 6;
  // emplace_back returns the new element and the event is parsed straight into it. The frames
  // used, 2 to 5, all lie within the 6 that are run.
  ASSERT_EQ(qrun::ParseMouseEvent("2:move:100,40", o.Mouse.emplace_back()), "");
  ASSERT_EQ(qrun::ParseMouseEvent("3:down:left", o.Mouse.emplace_back()), "");
  ASSERT_EQ(qrun::ParseMouseEvent("3:up:left", o.Mouse.emplace_back()), "");
  ASSERT_EQ(qrun::ParseMouseEvent("4:move:30,90", o.Mouse.emplace_back()), "");
  ASSERT_EQ(qrun::ParseMouseEvent("5:down:right", o.Mouse.emplace_back()), "");
  qrun::tRunner r;
  ASSERT_EQ(r.Run(o), "");
  auto* m = dynamic_cast<tMemory_PCXT*>(r.Computer()->GetMachine());
  ASSERT_NE(m, nullptr);
  EXPECT_TRUE(m->MouseSupport);
  EXPECT_EQ(m->MousePressCount[0], 1);
  // The left button goes down and up at the end of the same frame, and both must be counted:
  // events of one frame are not merged into the final state.
  EXPECT_EQ(m->MouseReleaseCount[0], 1);
  // The position is the one recorded at the press, so the later move to 30,90 must not change it.
  EXPECT_EQ(m->MousePressPos[0].X, 100);
  EXPECT_EQ(m->MousePressPos[0].Y, 40);
  EXPECT_EQ(m->MousePressCount[1], 1);
  EXPECT_EQ(m->MousePressPos[1].X, 30) << "the button acts where the mouse last went";
  // One bit per button: left (bit 0) was let go again, while right (bit 1) is still held when the
  // run ends.
  EXPECT_EQ(m->MouseButtons, 0x02);
  EXPECT_EQ(m->VideoAdapter->MouseCursorPos.Y, 90);
}

TEST(QrunPC, APCRunsOnTheAdapterTheWindowStartsItWith) {
  // The settings' default adapter, as in the window: a guest's VGA modes work under qrun too.
  for (int machine : {5, 9}) {
    qrun::tOptions o;
    o.Machine = machine;
    // Setting the options by hand skips the choice ParseArguments makes when --cpu is missing, so
    // the machine's own processor is asked for here.
    o.CPU = qrun::OwnProcessor(machine);
    o.Frames = 2;
    qrun::tRunner r;
    ASSERT_EQ(r.Run(o), "");
    tMemory* m = r.Computer()->GetMachine();
    // Compares with a default-constructed tFlags, not a fixed adapter number, so the test follows
    // the default if it changes.
    EXPECT_EQ(m->GetVideoKind(), tFlags{}.VideoKind) << machine;
  }
}

// x86step: runs single-instruction test files (gzip JSON lines, one case a line) on one of our
// x86 processor kinds and prints, per file, how many cases passed and the first failures.
//   x86step [--kind N] [--count K] [--bus-lines L] [--metadata FILE] PATH...
// A PATH is a test file or a folder of them; the undefined-flag masks come from metadata.json
// beside the files unless --metadata names another. Exit status: 0 all passed, 1 some failed,
// 2 the run could not be made.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SingleStepTests.h"

namespace fs = std::filesystem;
using namespace x86test;

namespace {

const char* kUsage =
    "usage: x86step [--kind N] [--count K] [--bus-lines L] [--metadata FILE] PATH...\n"
    "  --kind N      processor kind: 2, 3, 4 (interpreting core), 16, 18, 19, 20, 21 (translating\n"
    "                core); default 16\n"
    "  --count K     failures shown per file (default 3)\n"
    "  --bus-lines L address lines of the test machine's bus, 20 as on a PC/XT, 24 as on a PC/AT\n"
    "                (default 32: a core's address wrap is its own)\n"
    "  --metadata F  undefined-flag masks (default: metadata.json beside the files)\n"
    "  PATH          a test file (XX.jsonl.gz) or a folder of them\n";


// Lists up to eight bytes from the linear address CS * 16 + IP for the failure report; CS 1000h
// and IP 0020h start at 10020h. Each address is looked up in the case's initial memory list, and
// one that is not listed adds nothing, so the text can be shorter than eight bytes.
std::string InstructionBytes(const tSingleStepCase& C) {
  uint32_t at = (uint32_t(C.Initial.Value[SS_CS]) * 16 + C.Initial.Value[SS_IP]);
  std::string s;
  for (uint32_t i = 0; i < 8; i++)
    for (auto [a, v] : C.InitialRAM)
      if (a == at + i) {
        // Two hex digits, the space and the terminator fill it exactly.
        char b[4];
        std::snprintf(b, sizeof b, "%02X ", v);
        s += b;
      }
  return s;
}

}  // namespace

// Options and paths are checked first, then one bench runs the files in turn. Every early return
// of 2 leaves without the total line, so that line appears only for a run that reached its end.
int main(int argc, char** argv) {
  int kind = 16, count = 3, busLines = 32;
  std::string metadataPath;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // Steps i past the value, so the loop does not take it for the next option or a path.
    auto value = [&](const char* what) -> const char* {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "x86step: %s needs a value\n%s", what, kUsage);
        std::exit(2);
      }
      return argv[++i];
    };
    // Decimal only. An empty string and trailing characters such as 12x are refused, and the upper
    // limit keeps the result well inside an int.
    auto number = [&](const char* what) {
      const char* v = value(what);
      char* end = nullptr;
      long n = std::strtol(v, &end, 10);
      if (!*v || *end || n < 0 || n > 1000000) {
        std::fprintf(stderr, "x86step: %s takes a number, not '%s'\n", what, v);
        std::exit(2);
      }
      return int(n);
    };
    if (a == "--kind") kind = number("--kind");
    else if (a == "--count") count = number("--count");
    else if (a == "--bus-lines") busLines = number("--bus-lines");
    else if (a == "--metadata") metadataPath = value("--metadata");
    else if (a == "--help" || a == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    } else if (a.size() > 1 && a[0] == '-') {
      // A lone "-" is one character long, so it does not get here and counts as a path.
      std::fprintf(stderr, "x86step: unknown option '%s'\n%s", a.c_str(), kUsage);
      return 2;
    } else paths.push_back(a);
  }
  if (paths.empty()) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  const tStepOne* step = FindStepper(uint8_t(kind));
  if (!step) {
    std::fprintf(stderr, "x86step: processor kind %d cannot run single steps (not an x86 kind, "
                         "or its core has no stepper)\n", kind);
    return 2;
  }

  std::vector<fs::path> files;
  for (const std::string& p : paths) {
    // The error-code overloads report a failed lookup as false instead of throwing, so such a path
    // ends in the message below.
    std::error_code ec;
    if (fs::is_directory(p, ec)) {
      for (const std::string& f : SingleStepFilesIn(p)) files.push_back(f);
    } else if (fs::exists(p, ec)) {
      files.push_back(p);
    } else {
      std::fprintf(stderr, "x86step: %s: no such file or folder\n", p.c_str());
      return 2;
    }
  }
  // Gives a steady report order whatever order the paths came in, and brings files of one folder
  // together, so that their metadata is seldom loaded twice.
  std::sort(files.begin(), files.end());

  if (busLines < 20 || busLines > 32) {
    std::fprintf(stderr, "x86step: --bus-lines takes 20 to 32, not %d\n", busLines);
    return 2;
  }
  tX86BareComputer bench{uint8_t(kind)};
  // 32 lines need their own case because shifting a 32-bit value by 32 is undefined. 20 lines give
  // FFFFFh, 24 give FFFFFFh.
  bench.Machine->BusAddressMask = busLines == 32 ? 0xFFFFFFFFu : (1u << busLines) - 1;
  tSuite suite = SuiteFor(uint8_t(kind));
  std::string loadedMeta;
  tSingleStepMetadata meta;
  long long total = 0, passed = 0;
  int failedFiles = 0;
  for (const fs::path& f : files) {
    std::string mp = metadataPath.empty() ? (f.parent_path() / "metadata.json").string() : metadataPath;
    // Consecutive files with the same metadata path share one load.
    if (mp != loadedMeta) {
      std::string err;
      // A fresh object, so the masks of the previous folder cannot carry over when this load
      // fails.
      meta = tSingleStepMetadata();
      // A failed load ends the run only when the user named the file; the default metadata.json
      // may be absent.
      if (!meta.Load(mp, err) && !metadataPath.empty()) {
        std::fprintf(stderr, "x86step: %s\n", err.c_str());
        return 2;
      }
      loadedMeta = mp;
    }
    std::vector<tSingleStepCase> cases;
    std::string err;
    if (!ReadSingleStepFile(f.string(), cases, err)) {
      std::fprintf(stderr, "x86step: %s\n", err.c_str());
      return 2;
    }
    std::string base = SingleStepBaseName(f.string());
    // One mask serves the whole file, looked up by the file's base name.
    uint16_t mask = meta.FlagsMask(base);
    int ok = 0, shown = 0;
    std::string report;
    for (const tSingleStepCase& c : cases) {
      tCaseResult r = RunSingleStepCase(bench, *step, suite, c, mask);
      if (r.Passed) {
        ok++;
        continue;
      }
      // Counts every failure but describes only the first ones; with --count 0 only the summary
      // line is left.
      if (shown++ < count)
        report += "  " + c.Name + "  [" + InstructionBytes(c) + "] " + c.Hash.substr(0, 12) + "\n    " +
                  [&] {
                    // Indents the differences by four spaces after every newline. When the text
                    // ends in a newline, that leaves four spaces at the end, which the cut
                    // removes; an empty text stays empty.
                    std::string d = r.Differences, out;
                    for (char ch : d) out += ch == '\n' ? std::string("\n    ") : std::string(1, ch);
                    return out.substr(0, out.size() >= 4 ? out.size() - 4 : 0);
                  }() + "\n";
    }
    total += long(cases.size());
    passed += ok;
    if (ok != int(cases.size())) failedFiles++;
    std::printf("%-8s %d/%zu%s\n", base.c_str(), ok, cases.size(), ok == int(cases.size()) ? "" : "  FAIL");
    if (!report.empty()) std::fputs(report.c_str(), stdout);
  }
  // With no cases at all the share is given as 100 % rather than dividing by zero, and the exit
  // status is 0.
  std::printf("total %lld/%lld passed (%.3f %%), %d of %zu files with failures\n", passed, total,
              total ? 100.0 * double(passed) / double(total) : 100.0, failedFiles, files.size());
  return passed == total ? 0 : 1;
}

// The video BIOS's costly services through a PC's bus: the teletype of one character, a
// full-screen scroll by one line in the text, CGA-compatible, planar and 256-colour modes,
// and a mode set. Budgets: a text teletype character or scroll well under 1 ms; a graphics
// scroll of a whole screen a few ms at most, so that text printed through INT 10h in a
// graphics mode does not crawl.
#include <benchmark/benchmark.h>

#include "video/PCVideoTestSupport.h"

namespace {

void Scroll(benchmark::State& State, uint8_t Kind, uint8_t Mode, uint16_t LowerRight) {
  pcvideo::tFakePC pc(Kind);
  pc.InitBIOS();
  pc.Int10h(Mode);
  for (auto _ : State) pc.Int10h(0x0601, 0x0700, 0x0000, LowerRight);
}

void Teletype(benchmark::State& State, uint8_t Kind, uint8_t Mode) {
  pcvideo::tFakePC pc(Kind);
  pc.InitBIOS();
  pc.Int10h(Mode);
  pc.Int10h(0x0200, 0, 0, 0x0A00);
  uint8_t c = 0;
  for (auto _ : State) {
    pc.Int10h(uint16_t(0x0E00 | ('A' + c)), 0x000F);
    c = uint8_t((c + 1) % 26);
    if (c == 0) pc.Int10h(0x0200, 0, 0, 0x0A00);  // stays off the bottom line
  }
}

void SetMode(benchmark::State& State, uint8_t Kind, uint8_t Mode) {
  pcvideo::tFakePC pc(Kind);
  pc.InitBIOS();
  for (auto _ : State) pc.Int10h(Mode);
}

BENCHMARK_CAPTURE(Scroll, Text03, 3, 0x03, 0x184F)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Scroll, CGA06, 1, 0x06, 0x184F)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Scroll, Planar12, 3, 0x12, 0x3B4F)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Scroll, Colours13, 3, 0x13, 0x1827)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Teletype, Text03, 3, 0x03)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(Teletype, Planar12, 3, 0x12)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SetMode, VGA12, 3, 0x12)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(SetMode, CGA03, 1, 0x03)->Unit(benchmark::kMicrosecond);

}  // namespace

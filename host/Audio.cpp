#include "host/Audio.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstring>

namespace host {
namespace {

// ALSA's library writes its complaints to stderr, on a host without a sound card one screen
// of them for every device that fails to open. A machine without sound is no error here, so
// they are silenced, through the library SDL has loaded (we do not link it ourselves).
void QuietALSA(const char*, int, const char*, int, const char*, ...) {}

void SilenceALSA() {
  const char* driver = SDL_GetCurrentAudioDriver();
  if (!driver || std::strcmp(driver, "alsa") != 0) return;
  void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
  if (!lib) return;
  using tHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  using tSetHandler = int (*)(tHandler);
  if (auto set = reinterpret_cast<tSetHandler>(dlsym(lib, "snd_lib_error_set_handler"))) set(QuietALSA);
  dlclose(lib);
}

bool InitSDLAudio() {
  static int state = 0;  // 0 untried, 1 up, -1 failed
  if (state == 0) {
    // SDL would otherwise take SIGINT and SIGTERM for its own quit event, which nothing here
    // reads: Ctrl+C would no longer stop the program.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    state = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0 ? 1 : -1;
    if (state == 1) SilenceALSA();
  }
  return state == 1;
}

class tSDLAudioOut : public tAudioOut {
public:
  ~tSDLAudioOut() override { Close(); }

  bool Open() override {
    if (Dev) return true;
    if (!InitSDLAudio()) return false;
    SDL_AudioSpec want{}, have{};
    want.freq = AudioRate;
    want.format = AUDIO_U8;
    want.channels = 1;
    // 10 ms of device buffer: a whole number of milliseconds, so that SDL's dummy and disk
    // drivers, which sleep that long per buffer, take samples at the real rate.
    want.samples = 441;
    want.callback = nullptr;  // queue mode: the main thread feeds the device
    Dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    return Dev != 0;  // opened paused
  }

  void SetPlaying(bool Value) override {
    if (Dev) SDL_PauseAudioDevice(Dev, Value ? 0 : 1);
  }

  void Close() override {
    if (!Dev) return;
    SDL_ClearQueuedAudio(Dev);
    SDL_CloseAudioDevice(Dev);
    Dev = 0;
  }

  bool IsOpen() const override { return Dev != 0; }

  bool Queue(const uint8_t* Samples, size_t Count) override {
    return Dev && SDL_QueueAudio(Dev, Samples, Uint32(Count)) == 0;
  }

  size_t QueuedSamples() const override { return Dev ? SDL_GetQueuedAudioSize(Dev) : 0; }

private:
  SDL_AudioDeviceID Dev = 0;
};

std::unique_ptr<tAudioOut> CreateSDL() { return std::make_unique<tSDLAudioOut>(); }
tAudioFactory Factory = CreateSDL;

}  // namespace

std::unique_ptr<tAudioOut> CreateAudioOut() { return Factory(); }

namespace {
bool SeenOpen = false;
}

bool AudioAvailable() {
  // Once a device has opened it is taken to stay there: opening one only to look is slow,
  // and SDL's disk driver would start its file afresh each time. A host without one is
  // asked again, so that a device plugged in later is found.
  if (SeenOpen) return true;
  auto out = CreateAudioOut();
  bool ok = out->Open();
  out->Close();
  SeenOpen = ok;
  return ok;
}

void SetAudioFactory(tAudioFactory F) {
  Factory = F ? F : CreateSDL;
  SeenOpen = false;
}

}  // namespace host

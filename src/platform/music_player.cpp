// The music player on libxmp: loads the module, renders it for whichever
// device pulls the sound, and publishes the position of what it rendered.
// Nothing here touches a device or a clock.
#include <sys/stat.h>
#include <xmp.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/messages.h"
#include "platform/music.h"
#include "platform/text_mode.h"

std::atomic<int> TickCount{0};
std::atomic<unsigned> MusicSyncValue{0};
std::atomic<unsigned> MusicSyncPosition{0};

namespace {

// Anything larger than this is not a music module we could hold; refusing it
// before allocating keeps a wrong file from exhausting memory.
constexpr long kMaxModuleBytes = 256L << 20;
constexpr char kXmSignature[] = "Extended Module: ";
constexpr std::size_t kXmSignatureSize = sizeof kXmSignature - 1;

xmp_context Player = nullptr;
std::vector<char> ModuleBytes;

// Lifecycle, touched only by the program's thread (and its exit handlers).
bool AudioOpen = false;
bool ModuleLoaded = false;
bool PlayerStarted = false;
bool Playing = false;
bool TimerRunning = false;
bool Paused = false;
bool ExitHandlerSet = false;

// The position of the sound last rendered: order position in the high half,
// row in the low half, so the pair is always read as one.
std::atomic<std::uint32_t> PublishedPosition{0};
// The volume the program asked for (0..64); the rendering thread applies it,
// so libxmp is only ever called from one thread while playing.
std::atomic<int> RequestedVolume{64};
int AppliedVolume = -1;  // rendering thread only

const char* xmp_error_text(int code) {
  switch (-code) {
    case XMP_ERROR_FORMAT: return "not a module in a format the player knows";
    case XMP_ERROR_LOAD: return "the module is damaged or incomplete";
    case XMP_ERROR_DEPACK: return "the module cannot be unpacked";
    case XMP_ERROR_SYSTEM: return std::strerror(errno);
    case XMP_ERROR_INTERNAL: return "internal error of the player";
    case XMP_ERROR_INVALID: return "invalid parameter";
    case XMP_ERROR_STATE: return "the player is in the wrong state";
    default: return "unknown player error";
  }
}

[[noreturn]] void module_error(const char* name, const char* reason) {
  std::string text = std::string(name) + ": " + reason;
  music_error_exit(text.c_str());
}

void free_player() {
  if (Player == nullptr) return;
  if (PlayerStarted) xmp_end_player(Player);
  if (ModuleLoaded) xmp_release_module(Player);
  xmp_free_context(Player);
  Player = nullptr;
  PlayerStarted = false;
  ModuleLoaded = false;
  std::vector<char>().swap(ModuleBytes);
}

// Runs on every way out through exit(): fatal_error, the error exit, a normal
// return from main. The audio and timer threads must be gone before the
// program's statics are torn down.
void stop_at_exit() { music_stop(); }

// Reads the whole file; the module must start with the XM signature (the
// player also knows other formats, but the show's music is an XM module).
void read_module(const char* name) {
  errno = 0;
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) module_error(name, std::strerror(errno));
  // A folder of that name opens like a file; its size would be nonsense.
  struct stat info;
  if (fstat(fileno(f), &info) == 0 && S_ISDIR(info.st_mode)) {
    std::fclose(f);
    module_error(name, std::strerror(EISDIR));
  }
  long size = -1;
  if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
  if (size < 0 || std::fseek(f, 0, SEEK_SET) != 0) {
    std::fclose(f);
    module_error(name, "cannot be read");
  }
  if (size > kMaxModuleBytes) {
    std::fclose(f);
    module_error(name, "too large for a music module");
  }
  ModuleBytes.resize(static_cast<std::size_t>(size));
  const std::size_t got = size > 0 ? std::fread(ModuleBytes.data(), 1, ModuleBytes.size(), f) : 0;
  std::fclose(f);
  if (got != ModuleBytes.size()) module_error(name, "cannot be read");
  if (!music_is_xm(ModuleBytes.data(), ModuleBytes.size())) module_error(name, "not an XM module");
}

void open_layer() {
  if (!ExitHandlerSet) {
    std::atexit(stop_at_exit);
    ExitHandlerSet = true;
  }
  audio_open();
  AudioOpen = true;
}

}  // namespace

void music_load(const char* name) {
  music_stop();  // a second load starts from a clean layer
  open_layer();
  if (name == nullptr) return;

  read_module(name);
  Player = xmp_create_context();
  if (Player == nullptr) module_error(name, "the player cannot be created");
  const int r = xmp_load_module_from_memory(Player, ModuleBytes.data(), static_cast<long>(ModuleBytes.size()));
  if (r < 0) module_error(name, xmp_error_text(r));
  ModuleLoaded = true;
  PublishedPosition.store(0);
}

bool music_is_xm(const void* bytes, std::size_t size) {
  return size >= kXmSignatureSize && std::memcmp(bytes, kXmSignature, kXmSignatureSize) == 0;
}

void music_start() {
  if (!AudioOpen) open_layer();  // started without a load: the timer still runs
  if (!TimerRunning) {
    timer_start();
    TimerRunning = true;
  }
  if (!ModuleLoaded || Playing) return;
  player_begin();
  audio_play();
  Playing = true;
}

int music_position() {
  const std::uint32_t packed = PublishedPosition.load(std::memory_order_acquire);
  return static_cast<int>(packed >> 16) * 100 + static_cast<int>(packed & 0xFFFF);
}

void music_set_volume(int volume) {
  if (volume < 0) volume = 0;
  if (volume > 64) volume = 64;
  RequestedVolume.store(volume, std::memory_order_release);
}

void music_pause() {
  if (Paused || !TimerRunning) return;
  if (Playing) audio_pause();
  timer_pause();
  Paused = true;
}

void music_resume() {
  if (!Paused) return;
  Paused = false;
  timer_resume();
  if (Playing) audio_play();
}

void music_restart() {
  if (!TimerRunning) return;
  if (Paused) {
    Paused = false;
    timer_resume();
  } else if (Playing) {
    audio_pause();
  }
  if (!Playing) return;
  // No render runs while the device is paused: the player is ours.
  audio_flush();
  xmp_end_player(Player);
  PlayerStarted = false;
  RequestedVolume.store(64, std::memory_order_release);
  player_begin();
  audio_play();
}

void music_stop() {
  if (Playing && !Paused) audio_pause();
  Playing = false;
  player_end();
  if (TimerRunning) timer_stop();
  TimerRunning = false;
  Paused = false;
  if (AudioOpen) audio_close();
  AudioOpen = false;
  PublishedPosition.store(0);
}

void on_timer_tick() {
  TickCount.fetch_add(1);
  TickCount.notify_all();
}

void on_retrace() {}

void on_music_sync(unsigned sync, unsigned position, unsigned /*row*/) {
  MusicSyncValue.store(sync, std::memory_order_relaxed);
  MusicSyncPosition.store(position, std::memory_order_relaxed);
}

void music_error_exit(const char* text) {
  bios_text_mode();
  std::printf(" %s MIDAS error: %s\n", kConsoleMarker, text);
  std::fflush(stdout);
  music_stop();
  std::exit(1);
}

bool player_loaded() { return ModuleLoaded; }

void player_begin() {
  if (Player == nullptr || !ModuleLoaded) return;
  const int r = xmp_start_player(Player, kMusicSampleRate, 0);
  if (r < 0) {
    std::string text = std::string("cannot start the music: ") + xmp_error_text(r);
    music_error_exit(text.c_str());
  }
  PlayerStarted = true;
  AppliedVolume = -1;
  PublishedPosition.store(0);
}

void player_render(std::int16_t* out, int frames) {
  const std::size_t bytes = static_cast<std::size_t>(frames) * 2 * sizeof(std::int16_t);
  if (!PlayerStarted || frames <= 0) {
    if (frames > 0) std::memset(out, 0, bytes);
    return;
  }
  const int volume = RequestedVolume.load(std::memory_order_acquire);
  if (volume != AppliedVolume) {
    xmp_set_player(Player, XMP_PLAYER_VOLUME, (volume * 100 + 32) / 64);
    AppliedVolume = volume;
  }
  // Loop count 0: the module plays on forever, from its restart position
  // after its last order.
  if (xmp_play_buffer(Player, out, static_cast<int>(bytes), 0) < 0) std::memset(out, 0, bytes);
  xmp_frame_info info;
  xmp_get_frame_info(Player, &info);
  const std::uint32_t pos = static_cast<std::uint32_t>(info.pos) & 0xFFFF;
  const std::uint32_t row = static_cast<std::uint32_t>(info.row) & 0xFFFF;
  PublishedPosition.store(pos << 16 | row, std::memory_order_release);
}

void player_end() {
  free_player();
  PublishedPosition.store(0);
}

// The web program's exchange with its page (web.h).
#include "platform/web.h"

#include <emscripten.h>

namespace {

bool PlayAgain = false;

// Calls Module.tulmState(word) when the page has set it.
void tell_page(const char* word) {
  EM_ASM({ if (typeof Module.tulmState === 'function') Module.tulmState(UTF8ToString($0)); }, word);
}

constexpr unsigned kAskSliceMs = 50;

}  // namespace

void web_tell_playing() { tell_page("playing"); }

bool web_wait_for_play_again() {
  const bool page = EM_ASM_INT({ return typeof window !== 'undefined' ? 1 : 0; }) != 0;
  if (!page) return false;
  PlayAgain = false;
  tell_page("ended");
  while (!PlayAgain) emscripten_sleep(kAskSliceMs);
  PlayAgain = false;
  return true;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE void web_play_again() { PlayAgain = true; }

EMSCRIPTEN_KEEPALIVE unsigned web_frame_count() { return web_frames_shown(); }

}

// SDL's key events as the show's key codes, for the displays built on SDL
// (the desktop's and the web page's): a key reads as the character it types
// (SDL's text input); keys that type none have codes of their own.
#pragma once

#include <SDL.h>

// Shift, Ctrl, Alt, the GUI keys and the locks: keys that are never keys of
// their own.
bool sdl_modifier_key(SDL_Keycode k);

// The code of a key that types no character, whatever the modifiers
// (Escape 27, Enter 13, Backspace 8, Tab 9, Delete 127, Pause kKeyPause);
// -1 for the others, which read as the character they type.
int sdl_control_key_code(SDL_Keycode k);

// A key that types nothing (a function key, an arrow; a letter with Ctrl):
// Ctrl+letter is its control code as on a text console, an ASCII key its own
// code, any other 0 (still a key).
int sdl_untyped_key_code(SDL_Keycode k, Uint16 mod);

// The first character of UTF-8 `text`, or 0 when it is not ASCII.
int sdl_typed_character(const char* text);

// Queues the show's key for a key-down or text event; other events are
// left alone. A key that may type a character is queued at its key-down
// with the code it has when it types none; the text event that SDL sends
// right after it, in the same batch, puts the character in its place
// (`awaiting` holds that key's place in the queue, -1 for none). Text with
// no key-down before it (an input method's) is queued as a key of its own.
// `queue(code)` returns the key's place, or -1 when it was dropped;
// `replace(place, code)` puts a character in place of a queued key.
template <typename Queue, typename Replace>
void sdl_key_event(const SDL_Event& e, int& awaiting, Queue&& queue, Replace&& replace) {
  if (e.type == SDL_KEYDOWN) {
    const SDL_Keycode k = e.key.keysym.sym;
    awaiting = -1;
    if (sdl_modifier_key(k)) return;
    const int control = sdl_control_key_code(k);
    if (control >= 0) {
      queue(control);
      return;
    }
    awaiting = queue(sdl_untyped_key_code(k, e.key.keysym.mod));
  } else if (e.type == SDL_TEXTINPUT) {
    const int code = sdl_typed_character(e.text.text);
    if (awaiting >= 0) replace(awaiting, code);
    else queue(code);
    awaiting = -1;
  }
}

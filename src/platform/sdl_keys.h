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

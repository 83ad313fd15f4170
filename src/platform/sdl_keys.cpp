/*
 * Stateless mappings from SDL keycodes and typed text to the program's key codes; sdl_key_event in
 * the header combines them.
 */
#include "platform/sdl_keys.h"

#include "platform/video.h"

bool sdl_modifier_key(SDL_Keycode k) {
  return (k >= SDLK_LCTRL && k <= SDLK_RGUI) || k == SDLK_CAPSLOCK || k == SDLK_NUMLOCKCLEAR ||
         k == SDLK_SCROLLLOCK || k == SDLK_MODE;
}

int sdl_control_key_code(SDL_Keycode k) {
  switch (k) {
    case SDLK_ESCAPE: return 27;
    case SDLK_RETURN:
    case SDLK_KP_ENTER: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_DELETE: return 127;
    case SDLK_PAUSE: return kKeyPause;
    default: return -1;
  }
}

int sdl_untyped_key_code(SDL_Keycode k, Uint16 mod) {
  // The low five bits give the control code: Ctrl+c is 99 & 31 = 3.
  if ((mod & KMOD_CTRL) != 0 && k >= 'a' && k <= 'z') return static_cast<int>(k) & 0x1F;
  return k >= 0 && k < 128 ? static_cast<int>(k) : 0;
}

int sdl_typed_character(const char* text) {
  // Unsigned, since a UTF-8 lead byte could be negative as plain char and pass the test below.
  const auto c = static_cast<unsigned char>(text[0]);
  return c < 128 ? c : 0;
}

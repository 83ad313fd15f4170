// Video output, palette, keyboard and the millisecond wait.
//
// The program draws only into memory (ScreenPixels, one contiguous picture of
// ScreenWidth x ScreenHeight bytes); show_frame copies it to the display.
// Palette writes take 6-bit components (0..63), entry 0 first, as the old DAC
// did. Single-entry writes go into a shadow palette that reaches the display in
// one call before the next frame is shown or the program next waits; what the
// eye sees is the same.
//
// A display backend defines the globals and functions below, apart from the
// palette writes, which the palette shadow both displays share implements
// (palette.h); a backend supplies its palette_to_display and bios_text_mode
// (text_mode.h) as well.
#pragma once

#include <cstdint>

extern int ScreenWidth;
extern int ScreenHeight;
extern int ScreenPitch;
extern float Aspect;  // (4 * ScreenHeight) / (3 * ScreenWidth)
extern std::uint8_t* ScreenPixels;

// Opens the display for a picture of width x height 8-bit pixels (the
// backend decides how it reaches the screen). Returns 1 on success, 0 when no
// display can be opened; GraphicsError then says why.
int init_graphics(int width, int height, int depth);
// Changes the picture's size to width x height while the display stays
// open (ScreenWidth, ScreenHeight, ScreenPitch, Aspect and the off-screen
// picture, which starts black; get_screen_pixels gives its new place).
// Returns 1, or 0 with nothing changed when the size cannot be had.
int resize_graphics(int width, int height);
// The size in screen pixels that a picture of base_w x base_h's shape takes
// on the screen now, as the display fits it (its scaling rule, the window's
// or the fullscreen's size). Returns 0 when the display has no screen of
// its own to fit (it shows the picture at its own size).
int display_fit_size(int base_w, int base_h, int* width, int* height);
// 1 when the display scales the picture to the screen on the CPU (no GPU
// renderer): a picture larger than its place on the screen then costs a
// CPU pass over every pixel of it each frame; 0 otherwise.
int display_scales_on_cpu();
// Why init_graphics last failed, one line without its end; empty otherwise.
extern char GraphicsError[256];
int show_frame();
int clear_screen_bitmap();
std::uint8_t* get_screen_pixels();
// Leaves the graphics mode and shuts the graphics library down.
int close_graphics();
// Leaves the graphics mode if one is set, so a message can be read on the
// console. Safe to call at any time, also before init_graphics.
void leave_graphics_mode();

// 768 bytes of 8-bit R, G, B; each component is shifted right by 2.
void set_palette(const std::uint8_t* palette);
// One entry, 6-bit components (low 8 bits used).
void set_palette_entry(int index, int r, int g, int b);
// Sends pending single-entry writes to the display. Called by show_frame and
// by every wait; callers need not call it.
void flush_palette();
// The palette as the display holds it: 256 x (r, g, b), 6 bits each.
const std::uint8_t* displayed_palette();

// Keyboard: a test that never blocks, and a read returning the key's
// character code in its low byte (Escape 27, Enter 13, Space 32, back-quote 96).
// The read blocks until a key comes (the display still answers a closed
// window and the end signals meanwhile).
int key_pressed();
int key_read();

// The code a display gives for a key that types no character but that the
// show reads: the Pause key. No typed character has it (it is a C1 control
// code, which no keyboard layout types).
constexpr int kKeyPause = 0x80;

// Waits `ms` milliseconds.
void delay_ms(int ms);

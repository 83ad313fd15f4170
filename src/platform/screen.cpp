// The screen's globals (video.h), one definition for every display backend;
// each backend's init_graphics sets them. On their own in this file, so that
// a display linked from outside the backend libraries (the benchmarks' old
// Allegro display) takes them without taking any other part of a backend.
#include "platform/video.h"

int ScreenWidth = 0;
int ScreenHeight = 0;
int ScreenPitch = 0;
float Aspect = 0.0f;
std::uint8_t* ScreenPixels = nullptr;
char GraphicsError[256] = "";

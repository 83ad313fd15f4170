// What the web program and its page share beside the show itself.
//
// The page (web/index.html) calls the exported C functions named below
// through the module object: web_play_again. The program tells the page
// where the show stands through Module.tulmState (a JavaScript callback the
// page may set), with one of the words "playing" and "ended".
#pragma once

// Tells the page that the show has played to its end (after the end
// picture's fade-out), then waits, sleeping, until the page asks for the
// show once more (web_play_again). Never returns false in a page; returns
// false at once when no page is there to ask (under node).
bool web_wait_for_play_again();
// Tells the page that the show is playing.
void web_tell_playing();

// Pictures shown since the program started (for the page's frame counter).
unsigned web_frames_shown();

extern "C" {
// Exported to the page: play the show again after its end.
void web_play_again();
// Exported to the page: the count of pictures shown, web_frames_shown.
unsigned web_frame_count();
}

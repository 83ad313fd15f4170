// The show in a web browser. The page (web/index.html) has fetched the data
// files into the program's current folder before it starts; the show plays
// as on the desktop, and after its end picture the page says so and offers
// to play it again, which plays it once more from its fade-in.
#include "driver/show.h"
#include "platform/music.h"
#include "platform/web.h"

int main() {
  start_show();
  web_tell_playing();
  for (bool again = true; again;) {
    play_show();
    // Silence while the page waits: no sound, no ticks.
    music_pause();
    again = web_wait_for_play_again();
    if (again) {
      restart_show();
      web_tell_playing();
    }
  }
  end_show();
  return 0;
}

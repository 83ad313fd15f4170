// The show on the old Allegro 4 display, for the CPU comparison only: run in
// the data folder, no options.
#include "driver/show.h"
#include "platform/desktop.h"

int main() {
  quit_on_signals();
  return run_show();
}

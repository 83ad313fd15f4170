/*
 * Plays the show once, run_show's default count, and exits with its status.
 */
#include "driver/show.h"

int main() { return run_show(); }

// Signals that end the show. The handler only records the signal; the
// program's own thread ends the show at its next wait or frame, so the
// shutdown runs outside signal context, in the usual order.
#include <signal.h>

#include <atomic>
#include <cstdlib>

#include "platform/desktop.h"

namespace {

std::atomic<int> QuitSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs a lock-free flag");

void on_quit_signal(int signal) { QuitSignal.store(signal, std::memory_order_relaxed); }

}  // namespace

void quit_on_signals() {
  for (int s : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction old {};
    if (sigaction(s, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction sa {};
    sa.sa_handler = on_quit_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    sigaction(s, &sa, nullptr);
  }
}

bool quit_requested() { return QuitSignal.load(std::memory_order_relaxed) != 0; }

void quit_show() { std::exit(0); }

// The whole show process's CPU time per second of show, and the X server's
// beside it, on a private virtual X server: the SDL display fullscreen at
// 1080p (default and software renderer), in a 1:1 window at 640x480, and the
// Allegro 4 display it replaced (tulm_allegro_display, the same show linked
// with the old backend) in its window at 640x480, all in one run.
//
// Each case starts the program with the dummy sound driver (which consumes
// the music at real-time speed), lets it run 3 s (start-up and the fade-in),
// then counts user + system time over the next 10 s from /proc.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "support/tempdir.h"
#include "support/xvfb.h"

namespace {

// User + system time of a process, in seconds.
double cpu_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::size_t close = text.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long utime = 0, stime = 0;
  // Fields after the name: state(3) ... utime(14) stime(15).
  std::sscanf(text.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime);
  return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

pid_t start(const std::string& program, const std::vector<std::string>& args,
            const std::vector<std::pair<std::string, std::string>>& env) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (chdir(TULM_DATA_DIR) != 0) _exit(126);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

// Arguments: screen width, height, case (0 SDL default renderer, 1 SDL
// software renderer, 2 SDL --window, 3 the Allegro display in its window).
void BM_ShowCpu(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  const int which = static_cast<int>(state.range(2));
  XvfbServer server;
  if (!xvfb_start(server, w, h)) {
    state.SkipWithError("Xvfb is not available");
    return;
  }
  TempDir dir = tempdir_make("tulm-bench-cpu");
  // The old display takes its window driver from a configuration file.
  { std::ofstream(dir.path / "allegro.cfg") << "[graphics]\ngfx_card = XWIN\n"; }
  std::vector<std::pair<std::string, std::string>> env{{"SDL_AUDIODRIVER", "dummy"}};
  std::string program = TULM_DATA_DIR "/tulm";
  std::vector<std::string> args;
  const char* labels[] = {"SDL fullscreen, default renderer", "SDL fullscreen, software renderer",
                          "SDL window 1:1", "Allegro 4 window 1:1"};
  if (which == 1) env.push_back({"SDL_RENDER_DRIVER", "software"});
  if (which == 2) args.push_back("--window");
  if (which == 3) {
    program = TULM_ALLEGRO_DISPLAY;
    env.push_back({"ALLEGRO", dir.path.string()});
  }
  double show_cpu = 0, server_cpu = 0, seconds = 0;
  for (auto _ : state) {
    const pid_t pid = start(program, args, env);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const double c0 = cpu_of(pid), s0 = cpu_of(server.pid);
    const auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(10));
    const double c1 = cpu_of(pid), s1 = cpu_of(server.pid);
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    show_cpu = (c1 - c0) / seconds;
    server_cpu = (s1 - s0) / seconds;
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    state.SetIterationTime(seconds);
  }
  state.counters["show_cpu_percent"] = 100 * show_cpu;
  state.counters["xserver_cpu_percent"] = 100 * server_cpu;
  state.SetLabel(labels[which]);
  tempdir_remove(dir);
  xvfb_stop(server);
}

BENCHMARK(BM_ShowCpu)
    ->ArgNames({"w", "h", "case"})
    ->Args({1920, 1080, 0})
    ->Args({1920, 1080, 1})
    ->Args({640, 480, 2})
    ->Args({640, 480, 3})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

/*
 * Starts this same program once per size as a child process, relays the child's output line by
 * line and keeps its last line. RunSweep collects those lines in size order and prints them
 * together at the end. A failed size gets a line of its own and turns the exit code to 1, but the
 * remaining sizes still run.
 */
#include "bench/capacity/sweep.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace corvane::bench {

namespace {

constexpr int kSizes[] = {100, 1000, 2000, 5000};

// Runs one size, passing its output through; the last line it printed.
bool RunOne(const char* self, const Options& o, int calls, std::string& last) {
  std::vector<std::string> args = {self, "--calls", std::to_string(calls)};
  for (auto& a : RunArguments(o)) args.push_back(a);
  std::vector<char*> argv;
  // The pointers lead into args, which must stay unchanged until posix_spawn has returned.
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  if (::pipe(fds) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, self, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(fds[1]);
  if (spawned != 0) {
    ::close(fds[0]);
    return false;
  }
  std::FILE* in = ::fdopen(fds[0], "r");
  char line[1024];
  // End of file comes only when no write end is left open, hence the parent's close before
  // reading.
  while (in && std::fgets(line, sizeof line, in)) {
    std::fputs(line, stdout);
    std::fflush(stdout);
    last = line;
    if (!last.empty() && last.back() == '\n') last.pop_back();
  }
  if (in) std::fclose(in);
  // Reaped after the pipe is drained: a child blocked on a full pipe would never exit.
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int RunSweep(const char* self, const Options& o) {
  std::vector<std::string> lines;
  bool allOk = true;
  for (int n : kSizes) {
    std::printf("== %d calls ==\n", n);
    std::fflush(stdout);
    std::string last;
    if (!RunOne(self, o, n, last)) {
      allOk = false;
      last = "capacity: " + std::to_string(n) + " calls: the run failed";
    }
    lines.push_back(last);
  }
  std::printf("== sweep, prompt %s, %s ==\n", PromptName(o.prompt), o.record ? "recording" : "no recording");
  for (auto& l : lines) std::printf("%s\n", l.c_str());
  return allOk ? 0 : 1;
}

}  // namespace corvane::bench

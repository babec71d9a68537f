// Runs a program, waits for it, and writes its peak resident memory in kilobytes (1024 bytes)
// to a file; ends with the program's exit status (128 + the signal when a signal ended it).
//
//   zentup_peak_memory REPORT_FILE PROGRAM [ARGUMENT...]
//
// A child's peak counts the memory it shared with its parent when it was forked, before it
// started its program: started from this small process, the program's peak is its own, not
// that of the (large, perhaps sanitized) test process that wants to know it.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: zentup_peak_memory REPORT_FILE PROGRAM [ARGUMENT...]\n");
    return 2;
  }
  const pid_t child = fork();
  if (child < 0) return 127;
  if (child == 0) {
    execv(argv[2], argv + 2);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(child, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 127;
  }
  std::FILE* report = std::fopen(argv[1], "w");
  if (report == nullptr || std::fprintf(report, "%ld\n", usage.ru_maxrss) < 0 || std::fclose(report) != 0) return 127;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

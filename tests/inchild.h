// Runs a piece of a test in a child process: for what must not touch the test process
// (another user, another mount namespace) or might block.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <functional>

// Runs Body in a child process that is killed after Seconds, so that a call which blocks
// fails the test instead of hanging it. Gives Body's result as the child's exit code: 4
// when Body raised, -1 when a signal ended the child.
inline int InChild(const std::function<int()>& Body, unsigned Seconds = 10) {
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(Seconds);
    int code = 3;
    try {
      code = Body();
    } catch (...) {
      code = 4;
    }
    _exit(code);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// peak-rss COMMAND [ARGUMENT...]
//
// Runs COMMAND with its standard output thrown away and prints its peak
// resident memory in KiB; exits as COMMAND did. A small C parent, because a
// child forked from a big one (a shell, python) counts the parent's pages
// until it executes the command.
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
int main(int argc, char **argv) {
  if (argc < 2) return 2;
  pid_t pid = fork();
  if (pid == 0) {
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execvp(argv[1], argv + 1);
    _exit(127);
  }
  int status; struct rusage usage;
  if (pid < 0 || wait4(pid, &status, 0, &usage) < 0) return 2;
  printf("%ld\n", usage.ru_maxrss);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

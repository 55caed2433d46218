// Runs a program and writes its wall time, CPU time and peak RSS to a file:
//
//   bench-rusage-run RESULT PROGRAM [ARGS...]
//   RESULT gets "<exit status> <wall s> <cpu s> <peak RSS KiB>"
//
// Linux carries a process's peak RSS across exec, and a child spawned with posix_spawn
// shares its parent's memory until it execs: a program started straight from the benchmark
// would report the benchmark's own RSS when that is larger. Started from this small
// program instead, it reports its own.
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

extern char **environ;

int main(int argc, char *argv[])
{
    if (argc < 3) {
        std::fputs("usage: bench-rusage-run RESULT PROGRAM [ARGS...]\n", stderr);
        return 2;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    pid_t pid = 0;
    if (const int e = posix_spawnp(&pid, argv[2], nullptr, nullptr, argv + 2, environ); e != 0) {
        errno = e;
        std::perror(argv[2]);
        return 2;
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    timespec end{};
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall =
        double(end.tv_sec - start.tv_sec) + double(end.tv_nsec - start.tv_nsec) / 1e9;
    const double cpu = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    FILE *result = std::fopen(argv[1], "w");
    if (!result) {
        std::perror(argv[1]);
        return 2;
    }
    std::fprintf(result, "%d %.6f %.6f %ld\n", code, wall, cpu, usage.ru_maxrss);
    return std::fclose(result) == 0 && code == 0 ? 0 : 1;
}

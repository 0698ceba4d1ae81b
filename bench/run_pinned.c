/* run_pinned.c - runs one program on a set of processors and writes down
 * its wall time, CPU time and peak memory, for bench/compare.
 *
 *   run_pinned CPUS REPORT PROGRAM [ARG...]
 *
 * CPUS is a list as taskset -c takes it ("0-3", "0,2,5-7"). REPORT gets one
 * line, "WALL_SECONDS CPU_SECONDS PEAK_KIB"; the exit status is the
 * program's (128 + the signal that ended it). Between the clock and the
 * program there is one fork and one exec: timed through /usr/bin/time and
 * taskset, every figure carried two more execs, a millisecond or more that
 * a small picture's decode does not take. The program is forked from this
 * small process, so that its peak memory is its own. */
#define _GNU_SOURCE
#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static int ParseCpus(const char *list, cpu_set_t *set) {
    CPU_ZERO(set);
    const char *at = list;
    while (*at != '\0') {
        char *end;
        const long first = strtol(at, &end, 10);
        if (end == at || first < 0 || first >= CPU_SETSIZE) return 0;
        long last = first;
        at = end;
        if (*at == '-') {
            last = strtol(at + 1, &end, 10);
            if (end == at + 1 || last < first || last >= CPU_SETSIZE) return 0;
            at = end;
        }
        for (long cpu = first; cpu <= last; ++cpu) CPU_SET((int)cpu, set);
        if (*at == ',') ++at;
        else if (*at != '\0') return 0;
    }
    return CPU_COUNT(set) > 0;
}

static double Seconds(struct timeval t) { return (double)t.tv_sec + (double)t.tv_usec / 1e6; }

int main(int argc, char **argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: run_pinned CPUS REPORT PROGRAM [ARG...]\n");
        return 2;
    }
    cpu_set_t cpus;
    if (!ParseCpus(argv[1], &cpus)) {
        fprintf(stderr, "run_pinned: not a processor list: %s\n", argv[1]);
        return 2;
    }
    if (sched_setaffinity(0, sizeof cpus, &cpus) != 0) {
        fprintf(stderr, "run_pinned: cannot run on %s: %s\n", argv[1], strerror(errno));
        return 2;
    }
    FILE *report = fopen(argv[2], "w");
    if (report == NULL) {
        fprintf(stderr, "run_pinned: %s: %s\n", argv[2], strerror(errno));
        return 2;
    }
    struct timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    const pid_t child = fork();
    if (child < 0) {
        fprintf(stderr, "run_pinned: fork: %s\n", strerror(errno));
        return 2;
    }
    if (child == 0) {
        execvp(argv[3], argv + 3);
        fprintf(stderr, "run_pinned: %s: %s\n", argv[3], strerror(errno));
        _exit(127);
    }
    int status = 0;
    struct rusage usage;
    while (wait4(child, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            fprintf(stderr, "run_pinned: wait: %s\n", strerror(errno));
            return 2;
        }
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    const double wall = (double)(end.tv_sec - start.tv_sec) + (double)(end.tv_nsec - start.tv_nsec) / 1e9;
    fprintf(report, "%.9f %.6f %ld\n", wall, Seconds(usage.ru_utime) + Seconds(usage.ru_stime),
            usage.ru_maxrss);
    if (fclose(report) != 0) return 2;
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

/* Runs commands in turns, each once a round, and prints the median wall time of each:
 * on a machine shared with other work, the commands of one round see the same load,
 * where runs taken one command after the other (hyperfine) see whatever each stretch had.
 *
 *   in_turns ROUNDS COMMAND ARGS... [::: COMMAND ARGS...]...
 *
 * Each command runs with its standard output on /dev/null, after ten rounds of warm-up,
 * and takes each place in a round in turn;
 * one that fails ends the whole run with 1. Prints a line a command:
 * MEDIAN_MS<TAB>FIRST_QUARTILE_MS<TAB>THIRD_QUARTILE_MS<TAB>COMMAND.
 */
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>

enum { kWarmup = 10, kMaxCommands = 16 };

extern char **environ;

static int Ascending(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

int main(int argc, char **argv) {
  int rounds = argc > 2 ? atoi(argv[1]) : 0;
  if (rounds <= 0) {
    fprintf(stderr, "usage: in_turns ROUNDS COMMAND ARGS... [::: COMMAND ARGS...]...\n");
    return 2;
  }
  char **commands[kMaxCommands];
  int count = 0;
  commands[count++] = &argv[2];
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], ":::") != 0) continue;
    if (count == kMaxCommands || i + 1 == argc) {
      fprintf(stderr, "in_turns: at most %d commands, none empty\n", kMaxCommands);
      return 2;
    }
    argv[i] = NULL;
    commands[count++] = &argv[i + 1];
  }
  double *times = calloc((size_t)rounds * (size_t)count, sizeof *times);
  posix_spawn_file_actions_t output;
  if (times == NULL || posix_spawn_file_actions_init(&output) != 0 ||
      posix_spawn_file_actions_addopen(&output, 1, "/dev/null", O_WRONLY, 0) != 0) {
    perror("in_turns");
    return 1;
  }
  for (int round = -kWarmup; round < rounds; ++round) {
    // The order turns with each round: a command run right after another one comes out a
    // little slower than the first of a round, and each takes every place as often.
    for (int place = 0; place < count; ++place) {
      int c = (place + round + kWarmup) % count;
      struct timespec start, end;
      pid_t child;
      int status;
      clock_gettime(CLOCK_MONOTONIC, &start);
      int error = posix_spawnp(&child, commands[c][0], &output, NULL, commands[c], environ);
      if (error != 0) {
        fprintf(stderr, "in_turns: %s: %s\n", commands[c][0], strerror(error));
        return 1;
      }
      if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "in_turns: %s failed\n", commands[c][0]);
        return 1;
      }
      clock_gettime(CLOCK_MONOTONIC, &end);
      if (round >= 0) {
        times[(size_t)c * (size_t)rounds + (size_t)round] =
            (double)(end.tv_sec - start.tv_sec) * 1e3 + (double)(end.tv_nsec - start.tv_nsec) / 1e6;
      }
    }
  }
  for (int c = 0; c < count; ++c) {
    double *own = times + (size_t)c * (size_t)rounds;
    qsort(own, (size_t)rounds, sizeof *own, Ascending);
    printf("%.3f\t%.3f\t%.3f\t", own[rounds / 2], own[rounds / 4], own[(3 * rounds) / 4]);
    for (char **word = commands[c]; *word != NULL; ++word) printf(word == commands[c] ? "%s" : " %s", *word);
    printf("\n");
  }
  return 0;
}

// For the stall benchmark: a thread that only sleeps 1 ms at a time, at real-time priority when
// asked, beside the program. Its lateness is what the machine itself adds to any tick (a virtual
// machine's host may stop the whole processor); the program's figures cannot be better than it.
// Usage: timer_floor FILE [realtime]. Until killed, FILE holds "ticks worst_us over_16_ms".
#include <sched.h>
#include <stdio.h>
#include <string.h>
#include <time.h>

static long long now_us(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return now.tv_sec * 1000000LL + now.tv_nsec / 1000;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (argc > 2 && strcmp(argv[2], "realtime") == 0) {
    struct sched_param priority = {1};
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0) perror("timer_floor: sched_setscheduler");
  }
  long long ticks = 0, worst = 0, over_16_ms = 0, last = now_us();
  for (;;) {
    struct timespec period = {0, 1000000};
    nanosleep(&period, NULL);
    const long long now = now_us(), late = now - last - 1000;
    last = now;
    ++ticks;
    if (late > 16000) ++over_16_ms;
    if (late > worst || ticks % 1000 == 0) {
      if (late > worst) worst = late;
      FILE* out = fopen(argv[1], "w");
      if (out) {
        fprintf(out, "%lld %lld %lld\n", ticks, worst, over_16_ms);
        fclose(out);
      }
    }
  }
}

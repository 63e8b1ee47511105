// For the stall benchmark: every fsync and fdatasync through the C library waits 200 ms first.
// Loaded with LD_PRELOAD into the program and the web processes it starts; unlike strace, it
// does not stop a thread each time the program starts one.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <time.h>

static void wait_200_ms(void) {
  struct timespec left = {0, 200000000};
  while (nanosleep(&left, &left) != 0) {
  }
}

int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  wait_200_ms();
  return real(fd);
}

int fdatasync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fdatasync");
  wait_200_ms();
  return real(fd);
}

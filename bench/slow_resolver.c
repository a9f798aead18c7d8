// LD_PRELOAD shim for the benchmark: every reverse lookup waits
// SLOW_RESOLVER_MS milliseconds and answers without touching the network.
// Addresses whose last byte is even get a name, the others none.
#define _GNU_SOURCE
#include <errno.h>
#include <netdb.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Stands in for the C library's two reverse lookup calls when preloaded. Both pass through answer,
// which sleeps first, for hits and misses alike, and then builds the host name from the address
// bytes in the buffer it is given.
static void wait_a_while(void) {
  const char* ms = getenv("SLOW_RESOLVER_MS");
  long n = ms ? atol(ms) : 50;
  // tv_nsec must stay below one second: 1500 ms becomes 1 s and 500,000,000 ns.
  struct timespec ts = {n / 1000, (n % 1000) * 1000000L};
  nanosleep(&ts, NULL);
}

static int answer(const void* addr, socklen_t len, struct hostent* ret, char* buf,
                  size_t buflen, struct hostent** result, int* h_errnop) {
  wait_a_while();
  *result = NULL;
  const unsigned char* a = addr;
  if (len != 4 || (a[3] & 1)) {
    if (h_errnop) *h_errnop = HOST_NOT_FOUND;
    return 0;
  }
  if (buflen < 128) return ERANGE;
  // The zeroed first two pointers serve as the empty alias and address lists; the name follows
  // them.
  memset(buf, 0, 128);
  char* name = buf + 2 * sizeof(char*);
  snprintf(name, 96, "host-%u-%u-%u-%u.bench.example", a[0], a[1], a[2], a[3]);
  ret->h_name = name;
  ret->h_aliases = (char**)buf;
  ret->h_addrtype = AF_INET;
  ret->h_length = 4;
  ret->h_addr_list = (char**)buf + 1;
  *result = ret;
  return 0;
}

int gethostbyaddr_r(const void* addr, socklen_t len, int type, struct hostent* ret, char* buf,
                    size_t buflen, struct hostent** result, int* h_errnop) {
  (void)type;
  return answer(addr, len, ret, buf, buflen, result, h_errnop);
}

struct hostent* gethostbyaddr(const void* addr, socklen_t len, int type) {
  // Static storage outlives the call, but the next call overwrites the result.
  static struct hostent h;
  static char buf[256];
  struct hostent* r;
  int e;
  (void)type;
  answer(addr, len, &h, buf, sizeof buf, &r, &e);
  return r;
}

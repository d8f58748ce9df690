/* The C side of the communication benchmarks: the same reads as pymodbus_anchor.py, through a widely
 * used C Modbus master.
 *
 * Usage: modbus_c_anchor tcp HOST PORT UNIT ADDRESS COUNT N
 *        modbus_c_anchor rtu DEVICE UNIT ADDRESS COUNT N
 * Reads input registers N times (after a few unmeasured reads) and prints
 * "per_read_us=<microseconds> errors=<failed reads> value=[<registers of the last read>]".
 * TCP: connect, read, close for every read. RTU: one open port (9600 8N2), one read after the other. */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_us(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e6 + t.tv_nsec / 1e3;
}

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const int tcp = strcmp(argv[1], "tcp") == 0;
  if ((tcp && argc != 8) || (!tcp && argc != 7)) {
    fprintf(stderr, "usage: modbus_c_anchor tcp HOST PORT UNIT ADDRESS COUNT N | rtu DEVICE UNIT ADDRESS COUNT N\n");
    return 2;
  }
  const int base = tcp ? 4 : 3;
  const int unit = atoi(argv[base]), address = atoi(argv[base + 1]), count = atoi(argv[base + 2]), n = atoi(argv[base + 3]);
  uint16_t regs[125];
  int errors = 0, have = 0;
  modbus_t* port = NULL;
  if (!tcp) {
    port = modbus_new_rtu(argv[2], 9600, 'N', 8, 2);
    if (!port || modbus_connect(port) != 0) {
      fprintf(stderr, "cannot open %s: %s\n", argv[2], modbus_strerror(errno));
      return 1;
    }
    modbus_set_response_timeout(port, 2, 0);
  }
  double start = 0;
  for (int i = -10; i < n; ++i) {
    if (i == 0) start = now_us();
    modbus_t* ctx = port;
    if (tcp) {
      ctx = modbus_new_tcp(argv[2], atoi(argv[3]));
      if (!ctx || modbus_connect(ctx) != 0) {
        ++errors;
        if (ctx) modbus_free(ctx);
        continue;
      }
      modbus_set_response_timeout(ctx, 2, 0);
    }
    modbus_set_slave(ctx, unit);
    if (modbus_read_input_registers(ctx, address, count, regs) == count) {
      have = 1;
    } else if (i >= 0) {
      ++errors;
    }
    if (tcp) {
      modbus_close(ctx);
      modbus_free(ctx);
    }
  }
  const double elapsed = now_us() - start;
  if (port) {
    modbus_close(port);
    modbus_free(port);
  }
  printf("per_read_us=%.1f errors=%d value=[", elapsed / n, errors);
  for (int k = 0; have && k < count; ++k) printf(k ? ", %u" : "%u", regs[k]);
  printf("]\n");
  return 0;
}

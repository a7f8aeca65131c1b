/* The libserialport peer, written as its users write it: open the port by
 * name, set 57600 8N1, then ask sp_input_waiting() how much is there and take
 * that much (at least one byte) with a blocking read. Lines are split in C
 * and decoded with strtol and snprintf. Same arguments and report as the
 * other consumers (see wire.h). */
#include <libserialport.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <limits.h>
#include <unistd.h>

enum work { FLOOD, RATE, LATENCY, POLL };

static int64_t monotonic_ns(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

static double cpu_seconds(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

struct tally {
    enum work work;
    uint64_t lines, sum;
    int64_t *latencies;
    size_t nlat, caplat;
    char volts[32], level[32];
};

static void add_latency(struct tally *t, const char *line) {
    const int64_t modulus = 1000000000000000LL;
    int64_t stamp = 0;
    for (int i = 0; i < 15; ++i) stamp = stamp * 10 + (line[i] - '0');
    if (t->nlat == t->caplat) {
        t->caplat = t->caplat ? t->caplat * 2 : 4096;
        t->latencies = realloc(t->latencies, t->caplat * sizeof *t->latencies);
        if (!t->latencies) exit(1);
    }
    t->latencies[t->nlat++] = ((monotonic_ns() % modulus) - stamp + modulus) % modulus;
}

static void decode_line(struct tally *t, const char *line, size_t size) {
    ++t->lines;
    if (t->work == LATENCY && size >= 15) add_latency(t, line);
    if (size != 20) return;
    char hex[5];
    memcpy(hex, line + 15, 4);
    hex[4] = '\0';
    const long reading = strtol(hex, NULL, 16);
    const float volts = (float)reading * 5.0f / 1023.0f;
    const float level = volts / 0.0259f - 82.48f;
    snprintf(t->volts, sizeof t->volts, "%.15g", (double)volts);
    snprintf(t->level, sizeof t->level, "%.1f", (double)level);
    t->sum += (uint64_t)reading;
}

/* Reads what is waiting (blocking for at least one byte) and decodes every
 * line it completes; the partial line is kept in line[]. */
static void read_once(struct sp_port *port, struct tally *t, char *line, size_t *fill) {
    static char block[65536];
    int waiting = sp_input_waiting(port);
    size_t want = waiting > 0 ? (size_t)waiting : 1;
    if (want > sizeof block) want = sizeof block;
    const int n = sp_blocking_read(port, block, want, 0);
    if (n < 0) exit(1);
    for (int i = 0; i < n; ++i) {
        if (block[i] == '\r') {
            decode_line(t, line, *fill);
            *fill = 0;
        } else if (*fill < 256) {
            line[(*fill)++] = block[i];
        }
    }
}

/* libserialport takes only names under /dev/ whose entry in /sys/class/tty
 * is a link, which a pty's is not. A link of our own, named by a path that
 * reaches it from /dev/ and from /sys/class/tty/ alike, lets the library
 * open the pty unchanged. */
static const char *library_name(const char *path, char *link, size_t size) {
    static char name[PATH_MAX + 32];
    snprintf(link, size, "/tmp/quellix-libserialport-%ld", (long)getpid());
    unlink(link);
    if (symlink(path, link) != 0) return path;
    snprintf(name, sizeof name, "/dev/../../../..%s", link);
    return name;
}

static struct sp_port *open_port(const char *path) {
    struct sp_port *port = NULL;
    char link[64];
    const char *name = library_name(path, link, sizeof link);
    const int ok = sp_get_port_by_name(name, &port) == SP_OK && sp_open(port, SP_MODE_READ_WRITE) == SP_OK;
    unlink(link);
    if (!ok) {
        fprintf(stderr, "cannot open %s: %s\n", path, sp_last_error_message());
        exit(1);
    }
    sp_set_baudrate(port, 57600);
    sp_set_bits(port, 8);
    sp_set_parity(port, SP_PARITY_NONE);
    sp_set_stopbits(port, 1);
    sp_set_flowcontrol(port, SP_FLOWCONTROL_NONE);
    return port;
}

static int parse_work(const char *text, enum work *w) {
    static const char *names[] = {"flood", "rate", "latency", "poll"};
    for (int i = 0; i < 4; ++i)
        if (strcmp(text, names[i]) == 0) return *w = (enum work)i, 1;
    return 0;
}

static void report(const struct tally *t, double cpu, int64_t wall) {
    printf("done lines=%llu sum=%llu cpu=%.6f wall=%.6f\n", (unsigned long long)t->lines,
           (unsigned long long)t->sum, cpu, (double)wall * 1e-9);
    if (t->nlat > 0) {
        fputs("lat", stdout);
        for (size_t i = 0; i < t->nlat; ++i) printf(" %lld", (long long)t->latencies[i]);
        fputs("\n", stdout);
    }
    fflush(stdout);
}

int main(int argc, char **argv) {
    struct tally t = {0};
    if (argc != 4 || !parse_work(argv[1], &t.work)) {
        fputs("usage: consumer-libserialport WORK PORT COUNT\n", stderr);
        return 2;
    }
    const long count = atol(argv[3]);
    struct sp_port *port = open_port(argv[2]);
    char line[256];
    size_t fill = 0;
    puts("ready");
    fflush(stdout);
    const double cpu0 = cpu_seconds();
    const int64_t wall0 = monotonic_ns();
    if (t.work == POLL) {
        while (monotonic_ns() < wall0 + (int64_t)count * 1000000) {
            const uint64_t before = t.lines;
            if (sp_blocking_write(port, "s", 1, 0) != 1) return 1;
            while (t.lines == before) read_once(port, &t, line, &fill);
        }
    } else {
        while (t.lines < (uint64_t)count) read_once(port, &t, line, &fill);
    }
    const double cpu = cpu_seconds() - cpu0;
    const int64_t wall = monotonic_ns() - wall0;
    report(&t, cpu, wall);
    sp_close(port);
    sp_free_port(port);
    free(t.latencies);
    return 0;
}

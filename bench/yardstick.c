/* The yardstick beside a live run: a plain thread that sleeps to absolute
 * deadlines with clock_nanosleep on a fixed period, as an ordinary program
 * would, and reports how late it woke.
 *   kavel_yardstick PERIOD_US SECONDS   prints "p50 p99 max" in microseconds */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int compare(const void* a, const void* b) {
    long x = *(const long*)a, y = *(const long*)b;
    return (x > y) - (x < y);
}

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: kavel_yardstick PERIOD_US SECONDS\n");
        return 2;
    }
    long period_ns = atol(argv[1]) * 1000;
    long count = atol(argv[2]) * 1000000000L / period_ns;
    if (period_ns <= 0 || count <= 0) return 2;
    long* late = malloc(sizeof(long) * (size_t)count);
    struct timespec due, now;
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (long i = 0; i < count; ++i) {
        due.tv_nsec += period_ns;
        while (due.tv_nsec >= 1000000000L) {
            due.tv_nsec -= 1000000000L;
            ++due.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL);
        clock_gettime(CLOCK_MONOTONIC, &now);
        late[i] = ((now.tv_sec - due.tv_sec) * 1000000000L + now.tv_nsec - due.tv_nsec) / 1000;
    }
    qsort(late, (size_t)count, sizeof(long), compare);
    printf("%ld %ld %ld\n", late[count / 2], late[count * 99 / 100], late[count - 1]);
    free(late);
    return 0;
}

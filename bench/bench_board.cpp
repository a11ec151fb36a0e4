// The cost of the board on the tick's path: a port access, a MIDI byte through
// the MPU-401 (status poll and data write), and a second of simulated time at
// the program's usual rate.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "machine/board.h"
#include "machine/services.h"
#include "machine/settings.h"

namespace {

void start_offline() {
    machine_reset();
    HostSettings s;
    s.offline = true;
    machine_start(s);
    board_record_midi(false);
}

void BM_StatusRead(benchmark::State& state) {
    start_offline();
    for (auto _ : state) benchmark::DoNotOptimize(port_in(0x331));
}
BENCHMARK(BM_StatusRead);

void BM_MidiByte(benchmark::State& state) {
    start_offline();
    mpu401_set_behaviour(Mpu401Behaviour::eager);
    port_out(0x331, 0x3F);
    for (auto _ : state) {
        while (port_in(0x331) & 0x40) {}
        port_out(0x330, 0xF8);
    }
}
BENCHMARK(BM_MidiByte);

// 96.7 interrupts a second into a handler that sends its end of interrupt.
void eoi_only() { port_out(0x20, 0x20); }

void BM_SimulatedSecond(benchmark::State& state) {
    start_offline();
    swap_interrupt_vector(8, eoi_only);
    port_out(0x43, 0x34);
    port_out(0x40, 0x30);
    port_out(0x40, 0x30);
    for (auto _ : state) {
        int64_t end = machine_time_us() + 1000000;
        while (machine_time_us() < end) read_key();
    }
}
BENCHMARK(BM_SimulatedSecond);

}  // namespace

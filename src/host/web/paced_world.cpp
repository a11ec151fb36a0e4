// The page's world: the simulated world, paced to the page's audio clock.
//
// A page's timers are clamped to 4 ms and come late by up to 16 ms, so no
// timer raises IRQ0 here. The program runs on virtual time exactly as
// offline (every message keeps its exact due time), and whenever virtual time
// runs more than a lead ahead of the sound the page plays, the page's thread
// sleeps (emscripten_sleep: the page draws, takes keys and plays meanwhile).
// Under node, offline, there is no page clock and nothing is paced.
#include <emscripten.h>

#include "machine/host_world.h"
#include "machine/settings.h"
#include "host/web/web_host.h"

namespace {

// The longest single sleep: the page wakes at least this often to look again.
constexpr int longest_sleep_ms = 20;

int64_t virtual_now_us() { return sim_world.now() / time_per_us; }

void pace() {
    for (;;) {
        int64_t audio_us = 0;
        if (!web_audio_now_us(audio_us)) return;
        const int64_t ahead_us = virtual_now_us() - audio_us - web_lead_us();
        if (ahead_us <= 0) return;
        int sleep_ms = int(ahead_us / 1000);
        if (sleep_ms < 1) sleep_ms = 1;
        if (sleep_ms > longest_sleep_ms) sleep_ms = longest_sleep_ms;
        emscripten_sleep(unsigned(sleep_ms));
    }
}

void paced_start(const HostSettings& settings) { sim_world.start(settings); }
void paced_stop() { sim_world.stop(); }
BoardTime paced_now() { return sim_world.now(); }
BoardTime paced_due() { return sim_world.due(); }
BoardTime paced_pit_loaded(uint32_t count) { return sim_world.pit_loaded(count); }
void paced_interrupt_point() { sim_world.interrupt_point(); }

void paced_wait_device(BoardTime ready_at) {
    pace();
    sim_world.wait_device(ready_at);
}

void paced_yield() {
    pace();
    sim_world.yield();
}

void paced_key_read_begin() {
    sim_world.key_read_begin();
    web_key_read(virtual_now_us() / 1000);
}

void paced_key_wait() {
    pace();
    sim_world.key_wait();
}

void nothing() {}

}  // namespace

// In the page the live world is this one: one thread, no timer thread.
const HostWorld live_world = {
    .name = "paced",
    .start = paced_start,
    .stop = paced_stop,
    .now = paced_now,
    .due = paced_due,
    .pit_loaded = paced_pit_loaded,
    .interrupt_point = paced_interrupt_point,
    .edges_at_points = false,
    .wait_device = paced_wait_device,
    .yield = paced_yield,
    .play_state_lock = nothing,
    .play_state_unlock = nothing,
    .wait_tick_idle = nothing,
    .board_shared = false,
    .key_read_begin = paced_key_read_begin,
    .key_wait = paced_key_wait,
};

// The tempo clock.
//
// The 8253's channel 0 counts the 1,193,182 Hz input clock down and raises
// IRQ0 (vector 8) each time it passes zero. In mode 2 (rate generator) it
// reloads itself, so one write of the divisor sets a steady rate. The rate
// is chosen so that a quarter note lasts about 48.36 ticks; the system's own
// timer handler is still called about 18.2 times a second, as if the PIT had
// never been reprogrammed, so the time of day keeps running.
#include "sequencer/tempo_clock.h"

#include "sequencer/play_state.h"
#include "sequencer/tick.h"
#include "song/song_image.h"

TempoClock tempo_clock;

namespace {

constexpr uint16_t pit_data = 0x40;       // channel 0 count, low byte then high byte
constexpr uint16_t pit_mode = 0x43;
constexpr uint8_t pit_channel0_rate = 0x34;   // channel 0, low/high byte, mode 2, binary
constexpr uint16_t pic_command = 0x20;
constexpr uint8_t pic_end_of_interrupt = 0x20;   // non-specific EOI
constexpr uint8_t timer_vector = 8;

// An RCP 2.0 song's rates lie in 10..240.
constexpr uint16_t slowest_rate = 10;
constexpr uint16_t fastest_rate = 240;
// The other members' rates have no such bounds; the slowest is 1, so that
// the clock never stops.
constexpr uint32_t slowest_wide_rate = 1;
// Below this the doubled rate keeps the divisor within 16 bits.
constexpr uint16_t lowest_timer_rate = 48;
constexpr int divider_doublings = 3;
// A slower rate than the first doublings reach (a wide rate of 1 at timebase
// 24) is doubled on while its divisor would not fit: up to a divider of 128.
constexpr int divider_doublings_max = 7;
// The fastest the clock runs: a PIT count of 120, one tick every 100.6 us
// (9,943 ticks a second), with a divider of 1. A faster tempo is held there:
// the timer thread of a live run keeps such a pace, and the count still
// resolves the tempo to within 1 %. At timebase T that is a tempo of
// 592,156 / T quarter notes a minute (12,336 at 48, 1,233 at 480).
constexpr uint16_t fastest_pit_count = 120;
// 1,193,182 Hz * 60 s / 48.36 ticks a quarter note.
constexpr uint32_t divisor_per_rate = 1480391;
// The PIT count of the PC/AT's standard 18.2 Hz.
constexpr uint32_t system_timer_count = 65536;
// Ticks one interrupt runs after its own to make up for the ones that fell
// due meanwhile. Beyond these the missed ticks are dropped: a song whose every
// tick outlasts its period would otherwise keep the handler (and the play
// state) forever, and the main loop could neither redraw nor quit.
constexpr uint8_t max_catch_up_ticks = 2;

void load_pit(uint16_t count) {
    port_out(pit_mode, pit_channel0_rate);
    port_out(pit_data, uint8_t(count & 0xFF));
    port_out(pit_data, uint8_t(count >> 8));
}

}  // namespace

void tempo_clock_reset() {
    tempo_clock.tick_divider.store(1);
    tempo_clock.divider_phase = 0;
    tempo_clock.tick_busy = 0;
    tempo_clock.missed_ticks = 0;
    tempo_clock.pit_divisor.store(0);
    tempo_clock.chain_accumulator = 0;
    tempo_clock.old_timer_handler.store(nullptr);
    tempo_clock.tick_serial.store(0);
}

uint16_t song_play_timebase() {
    return tempo_clock.forced_timebase != 0 ? tempo_clock.forced_timebase : song_valid_timebase();
}

uint32_t tempo_rate(uint16_t factor) {
    const uint32_t product = uint32_t(play.base_tempo.load()) * factor;
    if (song_image.format != SongFormat::rcp) {
        // The other members: trunc(tempo x factor / 64), factor 16-bit in
        // the 3.0 layout, and no upper bound but the clock's own.
        const uint32_t rate = product / 64;
        return rate < slowest_wide_rate ? slowest_wide_rate : rate;
    }
    // RCP 2.0: 16-bit arithmetic as the rate was always computed for 8-bit
    // tempos and factors (255 * 255 + 33 fits), rounded, in 10..240.
    uint32_t rate = product <= 0xFFFF ? (uint16_t(product) + 33u) / 64u : 0xFFFFu;
    if (rate < slowest_rate) rate = slowest_rate;
    if (rate > fastest_rate) rate = fastest_rate;
    return rate;
}

void set_tempo(uint16_t factor) {
    const uint32_t rate = tempo_rate(factor);
    // A tick is 1/timebase of a quarter note: the PIT runs timebase/48 times
    // as fast as for the 48-tick songs, the rate doubled (and the ticks
    // divided among the interrupts) while it is too slow for 16 bits.
    const uint64_t timebase = play.play_timebase;
    uint64_t scaled = uint64_t(rate) * timebase;   // rate in 48ths of a quarter note a minute
    const uint64_t per_rate = uint64_t(divisor_per_rate) * standard_timebase;
    uint8_t divider = 1;
    for (int i = 0; i < divider_doublings_max; ++i) {
        const bool slow = i < divider_doublings && scaled < uint64_t(lowest_timer_rate) * standard_timebase;
        if (!slow && per_rate / scaled <= 0xFFFF) break;
        scaled *= 2;
        divider = uint8_t(divider * 2);
    }
    const uint64_t exact = per_rate / scaled;
    uint16_t divisor = uint16_t(exact > 0xFFFF ? 0xFFFF : exact);
    if (divisor < fastest_pit_count) divisor = fastest_pit_count;
    tempo_clock.tick_divider.store(divider);
    tempo_clock.pit_divisor.store(divisor);
    load_pit(divisor);
}

void install_timer() {
    set_tempo(64);
    tempo_clock.old_timer_handler.store(swap_interrupt_vector(timer_vector, timer_interrupt));
}

void remove_timer() {
    load_pit(0);   // 0 counts 65536
    swap_interrupt_vector(timer_vector, tempo_clock.old_timer_handler.load());
}

void timer_interrupt() {
    // End of interrupt first and interrupts back on: a tick that waits for
    // the MIDI port delays neither the next timer interrupt nor any other.
    port_out(pic_command, pic_end_of_interrupt);
    enable_interrupts();

    tempo_clock.divider_phase = uint8_t(tempo_clock.divider_phase + 1);
    if (tempo_clock.divider_phase >= tempo_clock.tick_divider.load()) {
        tempo_clock.divider_phase = 0;
        if (tempo_clock.tick_busy != 0) {
            // An outer instance is inside run_tick: it runs this one next.
            if (tempo_clock.missed_ticks < 255) tempo_clock.missed_ticks = uint8_t(tempo_clock.missed_ticks + 1);
        } else {
            tempo_clock.tick_busy = 1;
            // The play state is held tick by tick, so that the main loop's
            // snapshots and stops find their way in between catch-up ticks.
            for (uint8_t caught_up = 0;; ++caught_up) {
                play_state_lock();
                run_tick();
                tempo_clock.tick_serial.fetch_add(1);
                play_state_unlock();
                if (tempo_clock.missed_ticks == 0) break;
                if (caught_up == max_catch_up_ticks) {
                    tempo_clock.missed_ticks = 0;
                    break;
                }
                tempo_clock.missed_ticks = uint8_t(tempo_clock.missed_ticks - 1);
            }
            tempo_clock.tick_busy = 0;
        }
    }

    tempo_clock.chain_accumulator += tempo_clock.pit_divisor.load();
    if (tempo_clock.chain_accumulator >= system_timer_count) {
        tempo_clock.chain_accumulator -= system_timer_count;
        InterruptHandler system = tempo_clock.old_timer_handler.load();
        if (system != nullptr) call_as_interrupt(system);
    }
}

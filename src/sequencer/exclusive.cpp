// Exclusive messages and the reset filter.
//
// The program sends its own GS reset at start-up and before every search;
// the song's own GS resets (and system mode sets, which reset a module as
// well) would cut notes and settings in the middle of play, so the filter
// keeps them from the module and remembers that one went by.
#include <cstddef>
#include <cstdint>

#include "sequencer/exclusive.h"

#include "machine/services.h"
#include "midi/midi_port.h"
#include "sequencer/play_state.h"
#include "sequencer/tempo_clock.h"
#include "sequencer/tick.h"
#include "song/control_files.h"
#include "song/song_image.h"

ResetFilter reset_filter;
const uint8_t gs_reset_message[gs_reset_size] = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};

namespace {

constexpr uint8_t sysex_start = 0xF0;
constexpr uint8_t sysex_end = 0xF7;
constexpr int reset_address_byte = 5;   // 0x40 GS reset, 0x00 system mode set

// Body placeholders.
constexpr uint8_t put_gate = 0x80;
constexpr uint8_t put_velocity = 0x81;
constexpr uint8_t put_channel = 0x82;
constexpr uint8_t start_sum = 0x83;
constexpr uint8_t put_checksum = 0x84;

bool matches_reset(int k, uint8_t b) {
    if (k == reset_address_byte) return b == 0x40 || b == 0x00;
    return b == gs_reset_message[k];
}

// The body of one message being sent: the event bytes that fill the
// placeholders and the running Roland checksum.
//
// Only data bytes go out inside the body: a byte above 127 there would end
// the message on the wire (and start another). A body byte that is neither
// data nor a placeholder, and a placeholder whose value is above 127, are
// left out of the body (and of the sum).
struct BodySender {
    uint16_t gate = 0;
    uint16_t velocity = 0;
    uint8_t channel = 0;
    uint8_t sum = 0;
    bool adding = false;

    void out(uint16_t b) {
        if (!is_data_byte(b)) return;
        send_exclusive_byte(uint8_t(b));
        if (adding) sum = uint8_t(sum + b);
    }
    // One body byte; false at the F7 that ends the body (sent by the caller).
    bool take(uint8_t b) {
        switch (b) {
        case put_gate: out(gate); break;
        case put_velocity: out(velocity); break;
        case put_channel: out(channel); break;
        case start_sum: adding = true; break;
        case put_checksum:
            sum = uint8_t((0 - sum) & 0x7F);
            adding = false;
            send_exclusive_byte(sum);
            break;
        case sysex_end: return false;
        default: out(b); break;
        }
        return true;
    }
};

BodySender body_for_current_event() {
    BodySender s;
    s.gate = dispatch.gate;
    s.velocity = dispatch.velocity;
    s.channel = play_state[dispatch.current_track].channel;
    return s;
}

}  // namespace

void exclusive_reset() {
    reset_filter = {};
}

void send_exclusive_byte(uint8_t b) {
    // A track without output sends no exclusive either, and what it holds
    // never reaches the filter.
    if (play_state[dispatch.current_track].no_output != 0) return;
    if (reset_filter.filter_state == filter_swallowing) {
        if (b == sysex_end) reset_filter.filter_state = 0;
        return;
    }
    if (reset_filter.filter_state == 0) {
        if (b == sysex_start) {
            reset_filter.held[0] = b;
            reset_filter.filter_state = 1;
        } else {
            send_track_byte(b);
        }
        return;
    }
    int k = reset_filter.filter_state;
    if (matches_reset(k, b)) {
        reset_filter.held[k] = b;
        reset_filter.filter_state = uint16_t(k + 1);
        if (reset_filter.filter_state == reset_pattern_size) {
            reset_filter.filter_state = filter_swallowing;
            reset_filter.reset_seen = 1;
        }
        return;
    }
    // Only the beginning looked like a reset: it goes out late but whole.
    reset_filter.filter_state = 0;
    for (int i = 0; i < k; ++i) send_track_byte(reset_filter.held[i]);
    send_track_byte(b);
}

void user_exclusive_event() {
    const SongText body = user_exclusive_body(dispatch.command & 7);
    BodySender s = body_for_current_event();
    send_exclusive_byte(sysex_start);
    // A body without F7 ends after its last byte (the 24th, or a 3.0 song's
    // 25th); F7 closes it either way.
    for (size_t i = 0; i < body.size; ++i) {
        if (!s.take(body.bytes[i])) break;
    }
    send_exclusive_byte(sysex_end);
}

void track_exclusive_event() {
    // The 0x80 and 0x81 placeholders stand for the bytes of the 0x98 event
    // itself, not of the 0xF7 events that carry the body.
    BodySender s = body_for_current_event();
    int t = dispatch.current_track;
    dispatch.current_pos = uint16_t(dispatch.current_pos + event_size());
    send_exclusive_byte(sysex_start);
    // The run of 0xF7 events ends at the track's end at the latest, where
    // track_event reads a TrackEnd.
    for (;;) {
        RcpEvent e = track_event(t, dispatch.current_pos);
        if (e.command != Continuation) break;
        uint8_t data[event_data_limit];
        const int count = event_data_bytes(t, dispatch.current_pos, data);
        dispatch.current_pos = uint16_t(dispatch.current_pos + event_size());
        bool more = true;
        for (int i = 0; i < count && more; ++i) more = s.take(data[i]);
        if (!more) break;
    }
    // Back onto the last 0xF7 event used: the tick's own step lands after it.
    dispatch.current_pos = uint16_t(dispatch.current_pos - event_size());
    send_exclusive_byte(sysex_end);
}

namespace {

// A template field: the event's value, or 0xFF for one above 127 (a 3.0
// field is 16-bit), which keeps the message from going out.
uint8_t dt1_field(uint16_t value) { return is_data_byte(value) ? uint8_t(value) : 0xFF; }

}  // namespace

void roland_device_event() {
    uint8_t* m = play_state[dispatch.current_track].dt1_template;
    m[2] = dt1_field(dispatch.gate);
    m[3] = dt1_field(dispatch.velocity);
}

void roland_base_event() {
    uint8_t* m = play_state[dispatch.current_track].dt1_template;
    m[5] = dt1_field(dispatch.gate);
    m[6] = dt1_field(dispatch.velocity);
}

void roland_parameter_event() {
    uint8_t* m = play_state[dispatch.current_track].dt1_template;
    m[7] = dt1_field(dispatch.gate);
    m[8] = dt1_field(dispatch.velocity);
    // Roland's checksum: address and data bytes plus it come to 0 mod 128.
    m[9] = uint8_t((0 - (m[5] + m[6] + m[7] + m[8])) & 0x7F);
    // A device, model, address or data above 127 has no place in the
    // message: it is left out whole, as a module would refuse it cut.
    for (size_t i = 2; i <= 8; ++i)
        if (!is_data_byte(m[i])) return;
    for (size_t i = 0; i < dt1_size; ++i) send_exclusive_byte(m[i]);
}

void send_reset_message() {
    // Both modules of a song on two ports start from their power-on state.
    for (uint8_t b : gs_reset_message) midi_send_byte(b);
    if (midi_port.midi_port_count > 1)
        for (uint8_t b : gs_reset_message) midi_send_port_byte(midi_port_b, b);
}

namespace {

constexpr uint64_t wire_us_per_byte = 320;   // 10 bits at 31,250 bit/s
constexpr uint8_t escape_character = 0x1B;

// Ticks of the clock as it runs now that cover at least us microseconds,
// counted from any moment within a tick.
uint16_t ticks_covering(uint64_t us) {
    const uint64_t tick_counts = uint64_t(tempo_clock.pit_divisor.load()) * tempo_clock.tick_divider.load();
    if (tick_counts == 0) return 1;
    const uint64_t per_tick = tick_counts * 1000000;
    const uint64_t ticks = (us * pit_input_hz + per_tick - 1) / per_tick + 1;
    return uint16_t(ticks > 0xFFFF ? 0xFFFF : ticks);
}

}  // namespace

namespace {

// Waits out the countdown of the message just sent; false when ESC (or the
// quit that the window or a signal asks for, which stays asked) leaves the
// rest of the set-up out. Other keys are not kept for the song. A key read
// may wait a moment, less than any message's countdown, which runs on.
bool wait_for_module() {
    if ((read_key() & 0xFF) == escape_character) {
        play.delay_ticks.store(0);
        return false;
    }
    while (play.delay_ticks.load() != 0) yield_processor();
    return true;
}

void send_each_control_message() {
    uint8_t message[control_message_limit];
    for (int i = 0; i < control_files.count; ++i) {
        const ControlFile& f = control_files.files[i];
        for (int k = 0; k < control_message_count(f); ++k) {
            uint16_t pause_ms = 0;
            const size_t n = control_message(f, k, message, pause_ms);
            // The countdown starts with the message: where the wire holds
            // its bytes back, their time is part of the wait.
            play.delay_ticks.store(ticks_covering(n * wire_us_per_byte + uint64_t(pause_ms) * 1000));
            for (size_t b = 0; b < n; ++b) midi_send_port_byte(f.port, message[b]);
            if (!wait_for_module()) return;
        }
    }
}

}  // namespace

void send_control_files() {
    bool any = false;
    for (int i = 0; i < control_files.count; ++i) any = any || control_message_count(control_files.files[i]) > 0;
    if (!any) return;
    // The set-up may take half a minute: its ticks are the run's time, so
    // that the files of the run hold it before the song. The module first
    // needs its pause after the GS reset that has just gone out.
    play.setting_up.store(1);
    play.delay_ticks.store(ticks_covering(gs_reset_size * wire_us_per_byte + uint64_t(gs_reset_pause_ms) * 1000));
    if (wait_for_module()) send_each_control_message();
    play.setting_up.store(0);
}

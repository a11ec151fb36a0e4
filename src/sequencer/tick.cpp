// The tick: run once per tick by the timer interrupt. It sends the MIDI clock
// on every other tick, counts song time, and for each track ends the notes
// whose gate ran out and dispatches the events that are due.
#include "sequencer/tick.h"

#include "display/keyboard_display.h"
#include "midi/midi_port.h"
#include "sequencer/exclusive.h"
#include "sequencer/play_state.h"
#include "sequencer/repeats.h"
#include "sequencer/tempo_clock.h"
#include "song/song_image.h"

DispatchContext dispatch;

void send_track_byte(uint16_t value) {
    const TrackPlayState& ts = play_state[dispatch.current_track];
    if (ts.no_output == 0) midi_send_port_byte(ts.port, value);
}

namespace {

constexpr uint8_t midi_clock = 0xF8;
constexpr uint16_t clock_per_quarter = 24;
constexpr uint8_t note_on = 0x90;          // velocity 0 stands for note-off
constexpr uint8_t poly_pressure = 0xA0;
constexpr uint8_t control = 0xB0;
constexpr uint8_t program = 0xC0;
constexpr uint8_t channel_pressure = 0xD0;
constexpr uint8_t pitch_wheel = 0xE0;
constexpr uint8_t bank_select_msb = 0x00;
constexpr uint8_t bank_select_lsb = 0x20;

// Mode bits that keep a track's notes silent: bit 0 muted, bit 3 channel off.
constexpr uint8_t mode_silent = 0x09;
constexpr uint8_t mode_channel_off = 0x08;
constexpr uint8_t mode_keep_on_channel = 0x17;   // clears bit 3 only (bits 5..7 go too)
constexpr uint8_t no_transpose = 0x80;
constexpr uint8_t key_down = 0x80;

TrackPlayState& track() { return play_state[dispatch.current_track]; }

// A channel message whose data byte would be above 127 is left out: on the
// wire such a byte is a status byte, which cuts the message and starts
// another.
bool data_fit(uint16_t a, uint16_t b = 0) { return is_data_byte(a) && is_data_byte(b); }

void send2(uint8_t status, uint16_t a) {
    send_track_byte(status);
    send_track_byte(a);
}

void send3(uint8_t status, uint16_t a, uint16_t b) {
    send_track_byte(status);
    send_track_byte(a);
    send_track_byte(b);
}

// The dispatch loop of one track whose countdown has run out: events with no
// delay follow in this same tick; the first one with a delay sets the
// countdown to the next event.
void dispatch_track(TrackPlayState& ts) {
    for (int n = 0; n < dispatch_limit; ++n) {
        const uint16_t delay = event_delay(read_current_event());
        // An ended track keeps its position on the end event.
        if (dispatch_event()) return;
        dispatch.current_pos = uint16_t(dispatch.current_pos + event_size());
        if (delay != 0) {
            ts.step_countdown = delay;
            return;
        }
    }
    ts.step_countdown = 1;
}

}  // namespace

void dispatch_reset() { dispatch = DispatchContext{}; }

RcpEvent read_current_event() {
    RcpEvent e = track_event(dispatch.current_track, dispatch.current_pos);
    dispatch.command = e.command;
    dispatch.step = e.step;
    dispatch.gate = e.gate;
    dispatch.velocity = e.velocity;
    return e;
}

void note_on_event() {
    TrackPlayState& ts = track();
    if (dispatch.gate == 0 || dispatch.velocity == 0 || (ts.mode & mode_silent) != 0) return;
    if (!is_data_byte(dispatch.velocity)) return;

    uint8_t n = uint8_t(dispatch.command);
    if (ts.key_offset != no_transpose) n = uint8_t((n + int8_t(ts.key_offset) + play.play_bias) & 0x7F);

    // A free slot keeps the note it last held, so the first slot holding n is
    // the only place n can be: sounding there, the new note only lengthens it.
    int use = -1;
    for (int s = 0; s < slot_count; ++s) {
        NoteSlot& slot = ts.slots[s];
        if (slot.note == n) {
            if (slot.gate_left != 0) {
                slot.gate_left = dispatch.gate;
                return;
            }
            use = s;
            break;
        }
        if (slot.gate_left == 0 && use < 0) use = s;
    }
    // Sixteen notes already sound on this track: the new one is dropped.
    if (use < 0) return;

    NoteSlot& slot = ts.slots[use];
    slot.note = n;
    notify_key(dispatch.current_track, uint8_t(n | key_down));
    send3(uint8_t(note_on + ts.channel), n, dispatch.velocity);
    ts.sounding_count = uint8_t(ts.sounding_count + 1);
    slot.gate_left = dispatch.gate;
}

void run_gates() {
    TrackPlayState& ts = track();
    int k = ts.sounding_count;
    for (int s = 0; s < slot_count && k > 0; ++s) {
        NoteSlot& slot = ts.slots[s];
        if (slot.gate_left == 0) continue;
        --k;
        slot.gate_left = uint16_t(slot.gate_left - 1);
        if (slot.gate_left == 0) {
            notify_key(dispatch.current_track, slot.note);
            send3(uint8_t(note_on + ts.channel), slot.note, 0);
            ts.sounding_count = uint8_t(ts.sounding_count - 1);
        }
    }
}

void channel_change_event() {
    TrackPlayState& ts = track();
    // With two ports 1..16 name port A's channels and 17..32 port B's; a
    // larger value names none and changes nothing.
    if (song_has_ports() && dispatch.gate > 2 * 16) return;
    // The sounding notes end on the channel they were started on.
    for (NoteSlot& slot : ts.slots) {
        if (slot.gate_left == 0) continue;
        slot.gate_left = 0;
        notify_key(dispatch.current_track, slot.note);
        send3(uint8_t(note_on + ts.channel), slot.note, 0);
    }
    ts.sounding_count = 0;
    if (dispatch.gate != 0) {
        // 1..16 and 17..32 both name channels 1..16, of port B for 17..32
        // where the song has two ports.
        ts.channel = uint8_t((dispatch.gate - 1) & 0x0F);
        if (song_has_ports()) ts.port = dispatch.gate > 16 ? 1 : 0;
        ts.mode = uint8_t(ts.mode & mode_keep_on_channel);
        ts.no_output = 0;
    } else {
        // Channel off silences the notes only; the other messages still go
        // out on the channel the track had.
        ts.mode = uint8_t(ts.mode | mode_channel_off);
    }
}

bool dispatch_event() {
    uint16_t c = dispatch.command;
    if (c < 0x80) {
        note_on_event();
        return false;
    }
    if (c >= UserExclusive && c <= UserExclusive + 7) {
        user_exclusive_event();
        return false;
    }
    uint8_t ch = track().channel;
    switch (c) {
    case TrackExclusive: track_exclusive_event(); break;
    case RolandBase: roland_base_event(); break;
    case RolandParam: roland_parameter_event(); break;
    case RolandDevice: roland_device_event(); break;
    case BankProgram:
        // Bank select MSB from the velocity byte, LSB 0 under running
        // status, then the program from the gate byte; a bank or a program
        // above 127 leaves the whole event out.
        if (!data_fit(dispatch.gate, dispatch.velocity)) break;
        send3(uint8_t(control + ch), bank_select_msb, dispatch.velocity);
        send_track_byte(bank_select_lsb);
        send_track_byte(0x00);
        send2(uint8_t(program + ch), dispatch.gate);
        break;
    case MidiChannel: channel_change_event(); break;
    case Tempo: set_tempo(song_is_rcp3() ? dispatch.gate : uint8_t(dispatch.gate)); break;
    case ChannelAftertouch:
        if (data_fit(dispatch.gate)) send2(uint8_t(channel_pressure + ch), dispatch.gate);
        break;
    case ControlChange:
        if (data_fit(dispatch.gate, dispatch.velocity)) send3(uint8_t(control + ch), dispatch.gate, dispatch.velocity);
        break;
    case ProgramChange:
        if (data_fit(dispatch.gate)) send2(uint8_t(program + ch), dispatch.gate);
        break;
    case PolyAftertouch:
        if (data_fit(dispatch.gate, dispatch.velocity))
            send3(uint8_t(poly_pressure + ch), dispatch.gate, dispatch.velocity);
        break;
    case PitchBend:
        if (data_fit(dispatch.gate, dispatch.velocity))
            send3(uint8_t(pitch_wheel + ch), dispatch.gate, dispatch.velocity);
        break;
    case MusicKey:
        play.key_shift.store(key_shift_for(uint8_t(dispatch.step)));
        play.key_changed.store(1);
        break;
    case LoopEnd: repeat_end_event(); break;
    case LoopStart: repeat_start_event(); break;
    case SameMeasure: same_measure_event(); break;
    case MeasureEnd: measure_end_event(); break;
    case TrackEnd: return end_of_track_event();
    default: break;   // KeyScan, Comment, Continuation and unknown commands
    }
    return false;
}

namespace {

// A tick in which the song stands still: counted in the run's time once the
// song has been started or its set-up has begun.
void count_still_tick() {
    if (play.run_started.load() != 0 || play.run_ticks.load() != 0 || play.setting_up.load() != 0)
        play.run_ticks.fetch_add(1);
}

}  // namespace

void run_tick() {
    // A search owns the whole play state: not even the clock goes out.
    if (play.point_play_target.load() != 0) {
        count_still_tick();
        return;
    }

    // The MIDI clock runs at 24 per quarter note (every other tick of a
    // 48-tick song) and keeps running while the song is stopped: a clock
    // goes out in the tick whose 24/timebase of a quarter note reaches the
    // next 24th.
    if (play.clock_phase < clock_per_quarter) midi_send_byte(midi_clock);
    play.clock_phase = uint16_t((play.clock_phase + clock_per_quarter) % play.play_timebase);

    if (play.song_stopped.load() != 0) {
        uint16_t d = play.delay_ticks.load();
        if (d > 0) {
            // The set-up's countdown is the run's time (counted before the
            // main loop can see it end and send the next message); the
            // settling of the way out is not.
            if (play.setting_up.load() != 0) play.run_ticks.fetch_add(1);
            play.delay_ticks.compare_exchange_strong(d, uint16_t(d - 1));
        } else {
            count_still_tick();
        }
        return;
    }

    play.tick_count.fetch_add(1);
    play.run_ticks.fetch_add(1);
    const int tracks = song_track_count();
    for (int t = 0; t < tracks; ++t) {
        TrackPlayState& ts = play_state[t];
        dispatch.current_track = uint16_t(t);
        // Finished tracks too: their last notes still need their note-offs.
        run_gates();
        ts.step_countdown = ts.step_countdown - 1;
        if (ts.step_countdown != 0) continue;
        dispatch.current_pos = ts.event_pos;
        dispatch.current_measure = ts.measure_number;
        dispatch_track(ts);
        ts.event_pos = dispatch.current_pos;
        ts.measure_number = dispatch.current_measure;
    }
}

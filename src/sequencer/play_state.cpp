// The play state: 18 track records and the global play variables, set up
// from the song image for song time 0.
#include "sequencer/play_state.h"

#include <cstddef>
#include <cstring>

#include "machine/services.h"
#include "midi/midi_port.h"
#include "sequencer/exclusive.h"
#include "sequencer/repeats.h"
#include "sequencer/tempo_clock.h"
#include "sequencer/tick.h"
#include "song/song_image.h"

TrackPlayState play_state[track_limit];
PlayVariables play;

namespace {

// The Roland DT1 message every track starts with: device 0x10, model 0x16
// (SC-55 style), address 10 00 00, data 0, checksum 0.
constexpr uint8_t dt1_initial[dt1_size] = {0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x00, 0x00, 0x00, 0xF7};

// Every track starts 10 ticks after the song starts, later by its step
// offset above the smallest one of the song.
constexpr int start_ticks = 10;
// The step offset is a signed byte; +256 makes it 128..383, and the running
// minimum starts above any of them.
constexpr int step_offset_bias = 256;
constexpr int step_offset_above_all = 384;

// The title line: one space, the 64 title bytes, one space, at column 14 of
// row 0 in blue reverse.
constexpr int title_column = 14;
constexpr uint8_t title_colour = 0x25;
constexpr size_t title_size = 64;

constexpr int rhythm_note_count = 128;
constexpr uint8_t mode_channel_off = 0x08;

// The per-track values the tick starts from; the repeat stack itself is
// left as it is (only loop_depth entries of it mean anything).
void start_track(TrackPlayState& ts) {
    ts.event_pos = first_event_offset();
    ts.measure_number = 1;
    ts.finished.store(0);
    std::memcpy(ts.dt1_template, dt1_initial, dt1_size);
    ts.sounding_count = 0;
    for (NoteSlot& s : ts.slots) s = NoteSlot{};
    ts.same_measure_return = no_position;
    ts.loop_depth = 0;
}

void show_title() {
    char text[title_size + 3];
    text[0] = ' ';
    // A 3.0 title has 128 bytes; the line shows the first 64.
    copy_shown_text(text + 1, song_title().bytes, title_size);
    text[title_size + 1] = ' ';
    text[title_size + 2] = 0;
    put_text(title_column, 0, text, text_attribute(title_colour));
}

}  // namespace

uint16_t key_shift_for(uint8_t key_byte) {
    return uint16_t((12 - key_tonic(key_byte)) % 12);
}

void init_play_state() {
    // The tick reads the timebase for the MIDI clock while the song stands
    // too (the start-up ticks): the state is written under the tick's lock.
    play_state_lock();
    play.base_tempo.store(song_tempo());
    play.play_bias = song_play_bias();
    play.key_shift.store(key_shift_for(song_key()));
    play.play_timebase = song_play_timebase();

    // When two names give the same note the later one is shown. A note byte
    // of 128 or more names no note and is skipped.
    for (uint16_t& r : play.rhythm_map) r = 0;
    for (size_t i = 0; i < song_rhythm_count(); ++i) {
        const uint16_t at = song_rhythm_offset(i);
        const uint8_t n = song_image.block[at + offsetof(RhythmDefinition, note)];
        if (n < rhythm_note_count) play.rhythm_map[n] = at;
    }

    const int tracks = song_track_count();
    int start[track_limit];
    int smallest = step_offset_above_all;
    for (int t = 0; t < track_limit; ++t) {
        TrackPlayState& ts = play_state[t];
        start_track(ts);
        if (t >= tracks) {
            // No such track in this song: it has ended before it began.
            ts.finished.store(1);
            ts.step_countdown = 0;
            continue;
        }
        const TrackHeader th = track_header(t);
        const ChannelChoice choice = channel_byte_choice(th.channel);
        ts.rhythm_flag = th.rhythm_flag;
        ts.channel = choice.channel;
        ts.port = choice.port;
        ts.key_offset = th.key_offset;
        ts.mode = th.mode;
        // A track that sends nothing: its notes are kept silent as a track's
        // whose channel is off, and its other messages are held back too.
        ts.no_output = choice.off ? 1 : 0;
        if (choice.off) ts.mode = uint8_t(ts.mode | mode_channel_off);
        start[t] = int8_t(th.step_offset) + step_offset_bias;
        if (start[t] < smallest) smallest = start[t];
    }
    for (int t = 0; t < tracks; ++t) {
        play_state[t].step_countdown = start[t] - smallest + start_ticks;
    }
    play.tick_count.store(0);
    play_state_unlock();
    show_title();
}

bool song_uses_port_b() {
    if (!song_has_ports()) return false;
    for (int t = 0; t < song_track_count(); ++t) {
        const ChannelChoice start = channel_byte_choice(track_header(t).channel);
        if (!start.off && start.port != 0) return true;
        const uint16_t step = event_size();
        for (uint16_t at = first_event_offset(); inside_track(t, at); at = uint16_t(at + step)) {
            const RcpEvent e = track_event(t, at);
            if (e.command == MidiChannel && e.gate > 16 && e.gate <= 32) return true;
            if (at > 0xFFFF - step) break;
        }
    }
    return false;
}

void sequencer_reset() {
    for (TrackPlayState& ts : play_state) {
        start_track(ts);
        ts.step_countdown = 0;
        ts.rhythm_flag = 0;
        ts.channel = 0;
        ts.port = 0;
        ts.key_offset = 0;
        ts.mode = 0;
        ts.no_output = 0;
        std::memset(ts.dt1_template, 0, dt1_size);
        for (LoopFrame& f : ts.loops) f = LoopFrame{};
    }
    play.tick_count.store(0);
    play.run_ticks.store(0);
    play.run_started.store(0);
    play.setting_up.store(0);
    play.base_tempo.store(0);
    play.play_bias = 0;
    play.key_shift.store(0);
    play.key_changed.store(0);
    for (uint16_t& r : play.rhythm_map) r = 0;
    play.point_play_target.store(0);
    play.point_play_track.store(0);
    play.song_stopped.store(0);
    play.delay_ticks.store(0);
    play.clock_phase = 0;
    play.play_timebase = standard_timebase;
    dispatch_reset();
    exclusive_reset();
    endless_repeat_met.store(0);
    tempo_clock_reset();
    midi_port_reset();
}

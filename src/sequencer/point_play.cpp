// The point-play search, run by the main loop while the tick is idle
// (point_play_target is not 0). It uses the tick's dispatch context and
// handlers, so the tracks follow repeats and same-measure jumps exactly as in
// play.
#include "sequencer/point_play.h"

#include <algorithm>

#include "midi/midi_port.h"
#include "sequencer/exclusive.h"
#include "sequencer/play_state.h"
#include "sequencer/repeats.h"
#include "sequencer/tempo_clock.h"
#include "sequencer/tick.h"
#include "song/song_image.h"

namespace {

constexpr uint8_t control = 0xB0;
constexpr uint8_t pitch_wheel = 0xE0;

// Controllers for which only the last value before the target matters; they
// go out once each, after the track's other catch-up messages, in this order.
constexpr int deferred_count = 4;
constexpr uint8_t deferred_controllers[deferred_count] = {1, 7, 10, 11};   // modulation, volume, pan, expression

struct Deferred {
    bool bend_set = false;
    uint8_t bend_low = 0;
    uint8_t bend_high = 0;
    bool value_set[deferred_count] = {};
    uint8_t value[deferred_count] = {};
};

// The last tempo event at or before the target, over all tracks; on equal
// times the one met later wins.
struct LastTempo {
    int64_t time = -1;
    uint16_t factor = 64;
};

int deferred_index(uint16_t controller) {
    for (int i = 0; i < deferred_count; ++i) {
        if (deferred_controllers[i] == controller) return i;
    }
    return -1;
}

// One event of the catch-up; true when it ended the track.
bool catch_up_event(Deferred& d, LastTempo& last, int64_t time) {
    uint16_t c = dispatch.command;
    if (c < 0x80) return false;   // notes are never sounded, nor shown
    switch (c) {
    case ControlChange: {
        // One that play leaves out (a data byte above 127) sets nothing.
        if (!is_data_byte(dispatch.gate) || !is_data_byte(dispatch.velocity)) return false;
        int i = deferred_index(dispatch.gate);
        if (i < 0) return dispatch_event();
        d.value_set[i] = true;
        d.value[i] = uint8_t(dispatch.velocity);
        return false;
    }
    case PitchBend:
        if (!is_data_byte(dispatch.gate) || !is_data_byte(dispatch.velocity)) return false;
        d.bend_set = true;
        d.bend_low = uint8_t(dispatch.gate);
        d.bend_high = uint8_t(dispatch.velocity);
        return false;
    case Tempo:
        if (time >= last.time) {
            last.time = time;
            last.factor = song_is_rcp3() ? dispatch.gate : uint8_t(dispatch.gate);
        }
        return false;
    default:
        return dispatch_event();
    }
}

// On the port and channel of the track being caught up.
void send_deferred(const Deferred& d, uint8_t channel) {
    if (d.bend_set) {
        send_track_byte(uint8_t(pitch_wheel + channel));
        send_track_byte(d.bend_low);
        send_track_byte(d.bend_high);
    }
    for (int i = 0; i < deferred_count; ++i) {
        if (!d.value_set[i]) continue;
        send_track_byte(uint8_t(control + channel));
        send_track_byte(deferred_controllers[i]);
        send_track_byte(d.value[i]);
    }
}

}  // namespace

void find_target_time() {
    uint16_t t = play.point_play_track.load();
    if (t >= song_track_count()) t = 0;
    uint16_t target = play.point_play_target.load();
    TrackPlayState& ts = play_state[t];

    dispatch.current_track = t;
    dispatch.current_pos = first_event_offset();
    dispatch.current_measure = ts.measure_number;
    uint32_t time = uint32_t(int32_t(ts.step_countdown));
    for (uint32_t n = 0; dispatch.current_pos < target && n < walk_limit; ++n) {
        read_current_event();
        if (has_step(uint8_t(dispatch.command))) {
            // Notes and channel messages only take their time here.
            time += dispatch.step;
        } else if (dispatch.command == TrackEnd) {
            // Outside an excursion the target lies beyond the track's end.
            if (ts.same_measure_return == no_position) break;
            end_of_track_event();
        } else if (dispatch.command == LoopEnd || dispatch.command == LoopStart ||
                   dispatch.command == SameMeasure || dispatch.command == MeasureEnd) {
            dispatch_event();
        }
        dispatch.current_pos = uint16_t(dispatch.current_pos + event_size());
    }
    play.tick_count.store(time);
}

void catch_up_tracks() {
    const int64_t target_time = play.tick_count.load();
    // The song's own GS reset was kept from the module during play; the
    // search gives the module the reset it asked for, once.
    if (reset_filter.reset_seen != 0) {
        reset_filter.reset_seen = 0;
        send_reset_message();
    }

    LastTempo last;
    for (int t = 0; t < song_track_count(); ++t) {
        TrackPlayState& ts = play_state[t];
        dispatch.current_track = uint16_t(t);
        dispatch.current_pos = ts.event_pos;
        dispatch.current_measure = ts.measure_number;
        int64_t time = ts.step_countdown;
        Deferred d;
        for (uint32_t n = 0;; ++n) {
            if (time >= target_time) {
                // The event at the target time comes in the first tick after
                // the search; later ones keep their distance from it.
                ts.step_countdown = int32_t(time - target_time + 1);
                break;
            }
            if (n == walk_limit) {
                ts.step_countdown = 1;
                break;
            }
            const uint16_t delay = event_delay(read_current_event());
            if (catch_up_event(d, last, time)) break;
            dispatch.current_pos = uint16_t(dispatch.current_pos + event_size());
            time += delay;
        }
        send_deferred(d, ts.channel);
        ts.event_pos = dispatch.current_pos;
        ts.measure_number = dispatch.current_measure;
    }

    // Before the tick runs again, so that a tempo event of its first ticks
    // cannot reprogram the timer at the same time.
    if (last.time >= 0) set_tempo(last.factor);
    play.point_play_target.store(0);
}

uint32_t song_end_time() {
    const DispatchContext saved_dispatch = dispatch;
    uint32_t end = play.tick_count.load();
    for (int t = 0; t < song_track_count(); ++t) {
        TrackPlayState& ts = play_state[t];
        if (ts.finished.load() != 0) continue;
        const uint16_t saved_return = ts.same_measure_return;
        const uint16_t saved_depth = ts.loop_depth;
        LoopFrame saved_loops[loop_depth_limit];
        std::copy(ts.loops, ts.loops + loop_depth_limit, saved_loops);

        dispatch.current_track = uint16_t(t);
        dispatch.current_pos = ts.event_pos;
        dispatch.current_measure = ts.measure_number;
        uint32_t time = play.tick_count.load() + uint32_t(std::max<int32_t>(ts.step_countdown, 0));
        for (uint32_t n = 0; n < walk_limit; ++n) {
            const uint16_t delay = event_delay(read_current_event());
            const uint16_t c = dispatch.command;
            if (c == TrackEnd && ts.same_measure_return == no_position) break;
            if (c == LoopEnd || c == LoopStart || c == SameMeasure || c == MeasureEnd || c == TrackEnd)
                dispatch_event();
            dispatch.current_pos = uint16_t(dispatch.current_pos + event_size());
            time += delay;
        }
        end = std::max(end, time);

        ts.same_measure_return = saved_return;
        ts.loop_depth = saved_depth;
        std::copy(saved_loops, saved_loops + loop_depth_limit, ts.loops);
    }
    dispatch = saved_dispatch;
    return end;
}

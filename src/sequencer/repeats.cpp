// Repeats, same-measure jumps and the end of a track.
//
// Every handler leaves current_pos on the event after which play goes on:
// the tick steps 4 bytes on after each one.
#include "sequencer/repeats.h"

#include "sequencer/play_state.h"
#include "sequencer/tick.h"
#include "song/song_image.h"

uint16_t endless_repeat_passes = endless_repeat_default;
std::atomic<uint8_t> endless_repeat_met{0};

namespace {

TrackPlayState& track() { return play_state[dispatch.current_track]; }

// An excursion into a same-measure target ends: play goes on after the
// same-measure event that opened it, in the next measure.
void close_excursion(TrackPlayState& ts) {
    dispatch.current_measure = uint16_t(dispatch.current_measure + 1);
    dispatch.current_pos = ts.same_measure_return;
    ts.same_measure_return = no_position;
}

}  // namespace

void repeat_start_event() {
    TrackPlayState& ts = track();
    // A sixth nested repeat is ignored; its end acts on the fifth.
    if (ts.loop_depth >= loop_depth_limit) return;
    LoopFrame& f = ts.loops[ts.loop_depth];
    f.start_pos = dispatch.current_pos;
    f.saved_return = ts.same_measure_return;
    f.pass_count = 0;
    f.saved_measure = dispatch.current_measure;
    ts.loop_depth = uint16_t(ts.loop_depth + 1);
}

void repeat_end_event() {
    TrackPlayState& ts = track();
    if (ts.loop_depth == 0) return;
    LoopFrame& f = ts.loops[ts.loop_depth - 1];
    f.pass_count = uint16_t(f.pass_count + 1);
    if (dispatch.step == 0) endless_repeat_met.store(1);
    const uint16_t passes = dispatch.step != 0 ? dispatch.step : endless_repeat_passes;
    if (f.pass_count >= passes) {
        ts.loop_depth = uint16_t(ts.loop_depth - 1);
        return;
    }
    // Every pass shows the same measure numbers.
    dispatch.current_pos = f.start_pos;
    ts.same_measure_return = f.saved_return;
    dispatch.current_measure = f.saved_measure;
}

void same_measure_event() {
    TrackPlayState& ts = track();
    int t = dispatch.current_track;
    if (ts.same_measure_return != no_position) {
        // Met inside an excursion: it ends it, like a measure end.
        close_excursion(ts);
        return;
    }

    // Follow the chain of references (read only) to the measure it names.
    uint16_t here = dispatch.current_pos;
    uint16_t target = here;
    int followed = 0;
    bool arrived = false;
    for (; followed < same_measure_chain_limit; ++followed) {
        target = same_measure_target(track_event(t, target));
        // A reference outside the track's events names no measure: the
        // event is taken as a measure end, an empty measure of its own.
        if (!inside_track(t, target)) {
            dispatch.current_measure = uint16_t(dispatch.current_measure + 1);
            return;
        }
        if (track_event(t, target).command != SameMeasure) {
            arrived = true;
            break;
        }
    }

    // After a measure end, a same-measure or an end of track the count has
    // already moved on.
    if (here != first_event_offset() && track_event(t, uint16_t(here - event_size())).command < SameMeasure) {
        dispatch.current_measure = uint16_t(dispatch.current_measure + 1);
    }
    if (!arrived) {
        // Ten references in a row to same-measure events: given up, and play
        // goes on after this event. No excursion is left open, so the next
        // measure end does not send play back here a second time.
        return;
    }
    ts.same_measure_return = here;
    // The event before the target, so that the target is dispatched next.
    dispatch.current_pos = uint16_t(target - event_size());
}

void measure_end_event() {
    TrackPlayState& ts = track();
    if (ts.same_measure_return != no_position) {
        close_excursion(ts);
        return;
    }
    dispatch.current_measure = uint16_t(dispatch.current_measure + 1);
}

bool end_of_track_event() {
    TrackPlayState& ts = track();
    if (ts.same_measure_return != no_position) {
        // The referenced measure ran into the end of the track.
        close_excursion(ts);
        return false;
    }
    ts.finished.store(1);
    return true;
}

// The point-play search: the song time of the target, the silent catch-up of
// every track with its deferred controllers, the last tempo, and the GS reset
// that the song asked for while its own was kept from the module.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "sequencer/exclusive.h"
#include "sequencer/point_play.h"
#include "sequencer/repeats.h"
#include "testing/seq_support.h"

namespace {

struct TargetCase {
    const char* name;
    std::vector<Event> events;
    uint16_t target;
    uint32_t time;
};

TEST(PointPlay, TargetTimeFollowsRepeatsAndExcursions) {
    const TargetCase cases[] = {
        {"first event", {note(60, 10, 5, 100)}, 44, 10},
        {"straight run, only steps below F0 count", {rest(10), music_key(3), rest(20), note(60, 1, 1, 1)}, 56, 40},
        // 44 F9, 48 note, 52 F8(3), 56 note: three passes of 10 before it.
        {"repeat before the target", {loop_start(), note(60, 10, 5, 100), loop_end(3), note(64, 5, 5, 100)}, 56, 40},
        {"target inside a repeat: its first pass", {loop_start(), rest(10), rest(7), loop_end(3)}, 52, 20},
        // 44 note, 48 FD, 52 FC->44, 56 note: the excursion plays 44 again.
        {"excursion before the target", {rest(10), measure_end(), same_measure(0, 44), rest(5)}, 56, 30},
        {"beyond the end of the track: the time of its end", {rest(10), rest(20)}, 200, 40},
    };
    for (const TargetCase& c : cases) {
        SongBuilder song;
        song.tracks[4].add(c.events);
        start_song(song);
        play.point_play_target.store(c.target);
        play.point_play_track.store(4);
        find_target_time();
        EXPECT_EQ(play.tick_count.load(), c.time) << c.name;
    }
}

TEST(PointPlay, StartAgainPlaysTrackOnesFirstEventsInTheFirstTickAndEarlierOnesSilently) {
    SongBuilder song;
    song.tracks[0].add(note(60, 10, 5, 100)).add(note(62, 10, 5, 100));
    // Track 2 starts 5 ticks before track 1: its first two notes lie before T.
    song.tracks[1].step_offset = -5;
    song.tracks[1].add(note(70, 3, 40, 100)).add(note(71, 3, 40, 100)).add(note(72, 10, 5, 100));
    start_song(song);
    play_until(40);
    search(0, 44);
    EXPECT_EQ(play.tick_count.load(), 15u);
    EXPECT_EQ(play.point_play_target.load(), 0);
    EXPECT_TRUE(take_bytes().empty());
    TickBytes ticks = play_until(30);
    // Track 2's third note was at song time 16, one tick after T.
    EXPECT_EQ(ticks[16], (Bytes{0x90, 60, 100}));
    EXPECT_EQ(ticks[17], (Bytes{0x90, 72, 100}));
    EXPECT_EQ(ticks[26], (Bytes{0x90, 62, 100}));
}

TEST(PointPlay, CatchUpSendsSetUpMessagesAndOnlyTheLastOfTheDeferredOnes) {
    SongBuilder song;
    // Track 4's target event at song time 480.
    song.tracks[3].add(rest(235)).add(rest(235)).add(note(60, 10, 5, 100));
    // Track 6, channel 6: volume at 100 and 260, sustain at 150, modulation
    // at 200, pitch bend at 250 and 260, pan at 300, a program at 350, a note
    // at 420 whose gate reaches past the target, and volume again at 480.
    TrackBuilder& t = song.tracks[5];
    t.channel = 5;
    t.add(rest(90)).add(control_change(50, 7, 50)).add(control_change(50, 64, 127)).add(control_change(50, 1, 20));
    t.add(pitch_bend(10, 100)).add(control_change(0, 7, 90)).add(pitch_bend(40, -100)).add(control_change(50, 10, 3));
    t.add(program_change(70, 5)).add(note(40, 60, 100, 100)).add(control_change(5, 7, 1));
    start_song(song);
    search(3, 52);
    EXPECT_EQ(play.tick_count.load(), 480u);
    const int bend = -100 + 8192;
    EXPECT_EQ(take_bytes(), (Bytes{0xB5, 64, 127, 0xC5, 5, 0xE5, uint8_t(bend & 0x7F), uint8_t(bend >> 7), 0xB5, 1,
                                   20, 0xB5, 7, 90, 0xB5, 10, 3}));
    // The volume at 480 goes out in the first tick after the search.
    EXPECT_EQ(play_until(481)[481], (Bytes{0x90, 60, 100, 0xB5, 7, 1}));
}

TEST(PointPlay, TheLastTempoBeforeTheTargetIsSetTiesGoingToTheLaterTrack) {
    const struct {
        const char* name;
        uint8_t factor0, factor7;
        uint8_t step0, step7;   // song time of the tempo event - 10
        uint16_t divisor;
    } cases[] = {
        {"same time: track 8 wins", 32, 128, 86, 86, 6168},
        {"later time wins over the higher track", 32, 128, 86, 40, 24673},
    };
    for (const auto& c : cases) {
        SongBuilder song;
        song.tempo = 120;
        song.tracks[0].add(rest(c.step0)).add(tempo(10, c.factor0));
        song.tracks[7].add(rest(c.step7)).add(tempo(10, c.factor7));
        song.tracks[2].add(rest(190)).add(note(60, 1, 1, 1));
        start_song(song);
        search(2, 48);
        EXPECT_EQ(tempo_clock.pit_divisor.load(), c.divisor) << c.name;
    }
    // No tempo event before the target: the song's own tempo.
    SongBuilder song;
    song.tempo = 60;
    song.tracks[0].add(rest(100)).add(tempo(10, 128));
    start_song(song);
    search(0, 44);
    EXPECT_EQ(tempo_clock.pit_divisor.load(), 24673);
}

TEST(PointPlay, SearchSendsTheGsResetTheSongAskedForOnce) {
    SongBuilder song;
    song.user_exclusive[0].body = {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7};
    song.tracks[0].add(user_exclusive(0, 10)).add(note(60, 10, 5, 100));
    start_song(song);
    play_until(30);
    EXPECT_EQ(reset_filter.reset_seen, 1);
    take_bytes();
    search(0, 48);
    EXPECT_EQ(take_bytes(), (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));
    // The song's own reset was swallowed again on the way.
    EXPECT_EQ(reset_filter.reset_seen, 1);
    EXPECT_EQ(play_until(21)[21], (Bytes{0x90, 60, 100}));
}

TEST(PointPlay, TracksThatEndBeforeTheTargetAreFinishedAndRepeatsAreRunInFull) {
    SongBuilder song;
    song.tracks[0].add(loop_start()).add(control_change(10, 91, 1)).add(loop_end(3)).add(note(64, 5, 5, 100));
    song.tracks[1].add(note(40, 5, 5, 100));   // ends at 15
    start_song(song);
    search(0, 56);
    EXPECT_EQ(play.tick_count.load(), 40u);
    EXPECT_EQ(take_bytes(), (Bytes{0xB0, 91, 1, 0xB0, 91, 1, 0xB0, 91, 1}));
    EXPECT_EQ(play_state[1].finished.load(), 1);
    EXPECT_EQ(play_until(41)[41], (Bytes{0x90, 64, 100}));
}

TEST(PointPlay, EndlessRepeatsWithoutTimeEndTheSearch) {
    SongBuilder song;
    for (int i = 0; i < 5; ++i) song.tracks[0].add(loop_start());
    song.tracks[0].add(raw(0xF6, 0, 'a', 'b'));
    for (int i = 0; i < 5; ++i) song.tracks[0].add(loop_end(0));
    song.tracks[0].add(note(60, 5, 5, 100));
    song.tracks[1].add(rest(50)).add(note(62, 5, 5, 100));
    start_song(song);
    search(1, 48);
    EXPECT_EQ(play.point_play_target.load(), 0);
    EXPECT_EQ(play.tick_count.load(), 60u);
    EXPECT_EQ(play_until(61)[61], (Bytes{0x90, 62, 100}));
}

}  // namespace

// The song's end as the walk foresees it is the tick at which play finds
// every track finished, from the start and from half way, and the walk leaves
// the play state as it found it.
TEST(PointPlay, SongEndTimeForeseesTheEndOfPlay) {
    SongBuilder song;
    TrackBuilder& a = song.tracks[0];
    a.add(loop_start()).add(note(60, 12, 6, 100)).add(loop_end(0)).add(measure_end());
    const uint16_t measure_2 = a.next_offset();
    a.add(note(62, 24, 6, 100)).add(measure_end()).add(same_measure(1, measure_2));
    song.tracks[1].step_offset = 5;
    song.tracks[1].add(loop_start()).add(note(48, 30, 6, 100)).add(loop_end(3));
    for (uint16_t passes : {uint16_t(256), uint16_t(4)}) {
        start_song(song);
        endless_repeat_passes = passes;
        const uint32_t foreseen = song_end_time();
        play_until(foreseen / 2);
        const uint16_t pos = play_state[0].event_pos, depth = play_state[0].loop_depth;
        EXPECT_EQ(song_end_time(), foreseen) << passes;
        EXPECT_EQ(play_state[0].event_pos, pos);
        EXPECT_EQ(play_state[0].loop_depth, depth);
        while (!all_finished() && play.tick_count.load() < 100000) run_tick();
        EXPECT_EQ(play.tick_count.load(), foreseen) << passes;
        EXPECT_EQ(foreseen, 10 + 12 * passes + 48) << passes;
    }
}

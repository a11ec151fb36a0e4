// Repeats, same-measure jumps, measure counting and the end of a track, seen
// as the notes a track plays and the measure number it shows meanwhile.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "testing/seq_support.h"

namespace {

// (key, measure_number) of every note-on of track 0, in order. Each note of
// these fixtures has a step, so a tick sends at most one.
using Played = std::vector<std::pair<int, int>>;

Played play_track0(const std::vector<Event>& events, uint32_t limit = 20000) {
    SongBuilder song;
    song.tracks[0].add(events);
    start_song(song);
    Played out;
    while (!all_finished() && play.tick_count.load() < limit) {
        run_tick();
        Bytes b = take_bytes();
        for (size_t i = 0; i + 2 < b.size(); i += 3) {
            if (b[i] == 0x90 && b[i + 2] != 0) out.push_back({b[i + 1], play_state[0].measure_number});
        }
    }
    return out;
}

Event n(uint8_t key) { return note(key, 1, 1, 100); }

TEST(Repeats, PassCounts) {
    const struct {
        uint8_t count;
        size_t passes;
    } cases[] = {{1, 1}, {3, 3}, {0, 256}};
    for (const auto& c : cases) {
        Played p = play_track0({loop_start(), n(60), loop_end(c.count), n(61)});
        ASSERT_EQ(p.size(), c.passes + 1) << int(c.count);
        EXPECT_EQ(p.back().first, 61);
    }
}

TEST(Repeats, EveryPassShowsTheSameMeasuresAndPlayGoesOnAfterwards) {
    Played p = play_track0({n(50), measure_end(), loop_start(), n(60), n(62), n(64), measure_end(), loop_end(3),
                            n(70), measure_end()});
    Played pass = {{60, 2}, {62, 2}, {64, 2}};
    Played expected = {{50, 1}};
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
    expected.push_back({70, 3});
    EXPECT_EQ(p, expected);
}

TEST(Repeats, NestingUnmatchedEndsAndTheSixthLevel) {
    const struct {
        const char* name;
        std::vector<Event> events;
        std::vector<int> keys;
    } cases[] = {
        {"nested", {loop_start(), loop_start(), n(60), loop_end(2), n(62), loop_end(2)}, {60, 60, 62, 60, 60, 62}},
        {"end without start", {n(60), loop_end(2), n(62)}, {60, 62}},
        // Five levels open; the sixth start is ignored, so its end repeats
        // the fifth level, note 50 included.
        {"sixth level ignored",
         {loop_start(), loop_start(), loop_start(), loop_start(), loop_start(), n(50), loop_start(), n(60),
          loop_end(2)},
         {50, 60, 50, 60}},
    };
    for (const auto& c : cases) {
        std::vector<int> keys;
        for (auto [key, measure] : play_track0(c.events)) keys.push_back(key);
        EXPECT_EQ(keys, c.keys) << c.name;
    }
}

TEST(SameMeasure, ExcursionsAndTheirMeasureNumbers) {
    const struct {
        const char* name;
        std::vector<Event> events;
        Played played;
    } cases[] = {
        {"measure 2 plays measure 1 again",
         {n(60), measure_end(), same_measure(0, 44), n(64), measure_end()},
         {{60, 1}, {60, 2}, {64, 3}}},
        // 44 FC->52, 48 FD, 52 note, 56 FD
        {"first event of the track: no count before the jump",
         {same_measure(1, 52), measure_end(), n(60), measure_end()},
         {{60, 1}, {60, 3}}},
        // 44 note, 48 FD, 52 FC->56, 56 FC->44, 60 note, 64 FD
        {"a reference to a reference plays the measure it names",
         {n(60), measure_end(), same_measure(2, 56), same_measure(0, 44), n(67), measure_end()},
         {{60, 1}, {60, 2}, {60, 3}, {67, 4}}},
        // 44 note, 48 FD, 52 FC->60, 56 note, 60 note, 64 FE
        {"the end of the track inside an excursion returns from it",
         {n(60), measure_end(), same_measure(3, 60), n(64), n(62)},
         {{60, 1}, {62, 2}, {64, 3}, {62, 3}}},
        {"a target outside the track counts as an empty measure",
         {n(60), measure_end(), same_measure(0, 0x2000), n(62), measure_end()},
         {{60, 1}, {62, 3}}},
        {"a target inside the header counts as an empty measure",
         {n(60), measure_end(), same_measure(0, 8), n(62), measure_end()},
         {{60, 1}, {62, 3}}},
        // 52 FC->56 and 56 FC->52 refer to each other: both are given up and
        // leave no excursion open, so measure 3 is not played twice.
        {"references that lead nowhere are given up",
         {n(60), measure_end(), same_measure(0, 56), same_measure(0, 52), n(62), measure_end(), n(64), measure_end()},
         {{60, 1}, {62, 2}, {64, 3}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(play_track0(c.events), c.played) << c.name;
        EXPECT_TRUE(all_finished()) << c.name;
    }
}

TEST(SameMeasure, ARepeatInsideAnExcursionRestoresIt) {
    // 44 F9, 48 note, 52 F8(2), 56 FD, 60 FC->44, 64 note, 68 FD: the
    // excursion plays the repeat twice and still returns after the FC.
    Played p = play_track0({loop_start(), n(60), loop_end(2), measure_end(), same_measure(0, 44), n(64), measure_end()});
    EXPECT_EQ(p, (Played{{60, 1}, {60, 1}, {60, 2}, {60, 2}, {64, 3}}));
}

TEST(TrackEnd, FinishedTrackKeepsItsPositionAndLetsItsNotesEnd) {
    SongBuilder song;
    song.tracks[0].add(note(60, 2, 30, 100));
    start_song(song);
    TickBytes ticks = play_until(50);
    EXPECT_EQ(ticks, (TickBytes{{10, {0x90, 60, 100}}, {40, {0x90, 60, 0}}}));
    EXPECT_TRUE(all_finished());
    EXPECT_EQ(play_state[0].event_pos, 48);
    EXPECT_EQ(play_state[0].measure_number, 1);
}

}  // namespace

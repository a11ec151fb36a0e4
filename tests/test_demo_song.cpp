// The demo song: the committed file is what the song's code writes, and the
// piece is well formed (every measure a whole 4/4 bar on every track).
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "testing/demo_song.h"
#include "testing/offline_world.h"
#include "song/song_image.h"

TEST(DemoSong, TheCommittedFileIsWhatTheToolWrites) {
    std::ifstream f(std::string(KAVEL_SOURCE_DIR) + "/examples/demo.rcp", std::ios::binary);
    ASSERT_TRUE(f) << "examples/demo.rcp is missing";
    std::vector<uint8_t> committed((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(committed == demo_song().build()) << "run build/make_demo_song examples/demo.rcp";
    // The header's timebase, as every real file has one: 48 ticks a quarter note.
    ASSERT_GT(committed.size(), 0x1C0u);
    EXPECT_EQ(committed[0x1C0], 48);
}

// Walks each track straight through, repeats unrolled and same-measure
// references followed, and checks each measure has 192 steps.
TEST(DemoSong, EveryMeasureIsAWholeBar) {
    load_song_image(demo_song().build());
    int commands[256] = {};
    for (int t = 0; t < rcp2_track_count; ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        int steps = 0, measures = 0, passes = 0;
        uint16_t loop_start_at = 0, return_to = 0;
        for (uint16_t pos = first_event_offset();; pos += 4) {
            RcpEvent e = track_event(t, pos);
            ++commands[e.command];
            if (e.command == TrackEnd) break;
            if (e.command == LoopStart) {
                loop_start_at = pos;
                passes = 0;
            } else if (e.command == LoopEnd) {
                if (++passes < e.step) pos = loop_start_at;
            } else if (e.command == SameMeasure) {
                return_to = pos;
                pos = uint16_t(same_measure_target(e) - 4);
            } else if (e.command == MeasureEnd) {
                EXPECT_EQ(steps, 192) << "measure " << measures + 1;
                steps = 0;
                ++measures;
                if (return_to != 0) pos = return_to;
                return_to = 0;
            } else {
                steps += event_delay(e);
            }
        }
        EXPECT_EQ(steps, 0);
        if (t < 4) {
            EXPECT_EQ(measures, 28);
        }
    }
    for (uint8_t c : {uint8_t(ProgramChange), uint8_t(ControlChange), uint8_t(PitchBend), uint8_t(Tempo),
                      uint8_t(Comment), uint8_t(LoopStart), uint8_t(LoopEnd), uint8_t(SameMeasure)}) {
        EXPECT_GT(commands[c], 0) << int(c);
    }
    EXPECT_EQ(track_header(3).channel, 9);   // the GS drum part, channel 10
    EXPECT_EQ(track_header(3).rhythm_flag, 0x80);
    fill_empty_track_names();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(track_header(4).comment), 20), "E.Piano 1/Vibraphone");
}

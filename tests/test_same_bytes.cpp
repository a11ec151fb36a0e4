// The sequencer run tick by tick in the test process and the real program run
// offline give the same MIDI bytes in the same ticks, for songs that use every
// kind of event: what the sequencer's tests show holds for the program.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/seq_support.h"

namespace fs = std::filesystem;

namespace {

SongBuilder exclusives_and_repeats() {
    SongBuilder s;
    s.title = "Same bytes 1";
    s.user_exclusive[0].body = {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x11, 0x15, 0x81, 0x84, 0xF7};
    TrackBuilder& a = s.tracks[0];
    a.add(user_exclusive(0, 6, 0, 2))
        .add(track_exclusive_message(6, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x04, 0x7F, 0x84}))
        .add(roland_device(0, 0x10, 0x42))
        .add(roland_base(0, 0x40, 0x01))
        .add(roland_param(12, 0x30, 0x04))
        .add(loop_start())
        .add(note(60, 12, 10, 100))
        .add(note(64, 12, 10, 100))
        .add(measure_end())
        .add(loop_end(3))
        .add(rest(24));
    TrackBuilder& b = s.tracks[1];
    b.channel = 9;
    b.add(bank_program(0, 5, 8)).add(note(36, 24, 6, 120)).add(measure_end());
    uint16_t target = first_event_offset();
    b.add(same_measure(0, target)).add(note(38, 24, 6, 110)).add(measure_end()).add(rest(24));
    return s;
}

SongBuilder channels_and_tempo() {
    SongBuilder s;
    s.title = "Same bytes 2";
    s.play_bias = 2;
    TrackBuilder& a = s.tracks[0];
    a.key_offset = 0xF4;
    a.add(note(60, 12, 30, 90))
        .add(midi_channel(12, 0))
        .add(note(62, 12, 10, 90))
        .add(midi_channel(0, 3))
        .add(tempo(0, 96))
        .add(note(64, 12, 10, 90))
        .add(pitch_bend(6, -2000))
        .add(control_change(6, 7, 100))
        .add(channel_aftertouch(6, 40))
        .add(poly_aftertouch(6, 64, 30))
        .add(program_change(6, 48))
        .add(music_key(0x13))
        .add(rest(48));
    TrackBuilder& b = s.tracks[5];
    b.step_offset = 3;
    b.mode = 0x01;   // muted: everything but its notes goes out
    b.add(note(50, 6, 4, 80)).add(control_change(6, 10, 30)).add(rest(24));
    return s;
}

// Every non-clock byte, by the tick_count in which it went out.
TickBytes in_process(const SongBuilder& song) {
    start_song(song);
    TickBytes out;
    for (int guard = 0; guard < 100000 && !all_finished(); ++guard) {
        run_tick();
        Bytes b = take_bytes();
        if (!b.empty()) {
            Bytes& at = out[play.tick_count.load()];
            at.insert(at.end(), b.begin(), b.end());
        }
    }
    return out;
}

// The same from the program's capture, from the first tick of the song on
// (the start-up's GS reset goes out before it, in tick 0).
TickBytes through_program(const SongBuilder& song, const fs::path& dir) {
    fs::path file = dir / "song.rcp";
    fs::path capture = dir / "capture.txt";
    EXPECT_TRUE(song.write(file.string()));
    EXPECT_EQ(run_kavel("--offline --capture=" + capture.string() + " " + file.string()).status, 0);
    // The machine's silencing after the quit is not the sequencer's.
    const std::vector<CapturedMessage> cap = read_capture(capture);
    EXPECT_EQ(notes_left_sounding(cap), "") << song.title;
    TickBytes out;
    for (const CapturedMessage& m : without_silencing(cap)) {
        if (m.tick == 0 || m.is_clock()) continue;
        Bytes& at = out[m.tick];
        const Bytes bytes = m.wire_bytes();
        at.insert(at.end(), bytes.begin(), bytes.end());
    }
    return out;
}

TEST(SameBytes, TheProgramSendsWhatTheSequencerSends) {
    fs::path dir = fresh_test_folder("kavel_same");
    const SongBuilder songs[] = {exclusives_and_repeats(), channels_and_tempo()};
    for (const SongBuilder& song : songs) {
        TickBytes expected = in_process(song);
        ASSERT_GE(expected.size(), 8u) << song.title;
        EXPECT_EQ(through_program(song, dir), expected) << song.title;
    }
    fs::remove_all(dir);
}

}  // namespace

// No byte above 127 goes out where a MIDI data byte belongs, in any member of
// the family: a channel message whose value does not fit is left out, and an
// exclusive keeps only its data bytes. The event list still shows the value
// as the song stores it.
#include <gtest/gtest.h>

#include <string>

#include "display/event_line.h"
#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/seq_support.h"

namespace fs = std::filesystem;

namespace {

constexpr SongFormat all_members[] = {SongFormat::rcp, SongFormat::r36, SongFormat::g18, SongFormat::g36};

bool is_rcp3(SongFormat f) { return f == SongFormat::g18 || f == SongFormat::g36; }

// Every field that goes out as a data byte, with a value of 128..255 (in the
// 3.0 layout also a 16-bit one), in each member that can hold it; the track
// ends with a control change that must still go out whole.
TEST(DataBytes, AValueAboveOneTwentySevenNeverReachesTheWire) {
    const struct {
        const char* what;
        std::vector<Event> events;
        Bytes sent;         // before the closing control change
        bool only_rcp3;     // a 16-bit value: only the 3.0 layout holds it
    } cases[] = {
        {"note velocity 200: no note", {note(60, 0, 5, 200)}, {}, false},
        {"note velocity 128", {note(61, 0, 5, 128)}, {}, false},
        {"controller number 0x85", {raw(ControlChange, 0, 0x85, 0x40)}, {}, false},
        {"controller value 0xC8", {raw(ControlChange, 0, 7, 0xC8)}, {}, false},
        {"program 0x80", {raw(ProgramChange, 0, 0x80, 0)}, {}, false},
        {"bank program: program 0x90", {raw(BankProgram, 0, 0x90, 1)}, {}, false},
        {"bank program: bank 0xA0", {raw(BankProgram, 0, 5, 0xA0)}, {}, false},
        {"channel pressure 0xFF", {raw(ChannelAftertouch, 0, 0xFF, 0)}, {}, false},
        {"key pressure: key 0x80", {raw(PolyAftertouch, 0, 0x80, 9)}, {}, false},
        {"key pressure: pressure 0xF0", {raw(PolyAftertouch, 0, 60, 0xF0)}, {}, false},
        {"pitch bend: low 0x80", {raw(PitchBend, 0, 0x80, 64)}, {}, false},
        {"pitch bend: high 0xFF", {raw(PitchBend, 0, 0, 0xFF)}, {}, false},
        {"user exclusive: body byte 0xA5 left out", {user_exclusive(0, 0)}, {0xF0, 0x41, 0x10, 0x42, 0xF7}, false},
        {"user exclusive: placeholder values 200 and 0x90 left out, and out of the sum",
         {user_exclusive(1, 0, 200, 0x90)}, {0xF0, 0x41, 0x10, 0x70, 0xF7}, false},
        {"roland data 0x85: no message",
         {roland_device(0, 0x10, 0x42), roland_base(0, 0x40, 0x01), raw(RolandParam, 0, 0x30, 0x85)}, {}, false},
        {"roland device 0x90: no message",
         {raw(RolandDevice, 0, 0x90, 0x42), roland_base(0, 0x40, 0x01), roland_param(0, 0x30, 0x02)}, {}, false},
        {"3.0: controller 0x0107", {raw(ControlChange, 0, 0x0107, 0x40)}, {}, true},
        {"3.0: program 0x0105", {raw(ProgramChange, 0, 0x0105, 0)}, {}, true},
        {"3.0: bank program 0x0102", {raw(BankProgram, 0, 0x0102, 0)}, {}, true},
        {"3.0: channel pressure 0x0140", {raw(ChannelAftertouch, 0, 0x0140, 0)}, {}, true},
        {"3.0: key 0x013C", {raw(PolyAftertouch, 0, 0x013C, 9)}, {}, true},
        {"3.0: pitch bend low 0x0100", {raw(PitchBend, 0, 0x0100, 64)}, {}, true},
        {"3.0: placeholder 0x80 of 0x0107", {user_exclusive(2, 0)}, {0xF0, 0x41, 0xF7}, true},
        {"3.0: roland base 0x0140",
         {roland_device(0, 0x10, 0x42), raw(RolandBase, 0, 0x0140, 0x01), roland_param(0, 0x30, 0x02)}, {}, true},
    };
    for (const SongFormat format : all_members) {
        for (const auto& c : cases) {
            if (c.only_rcp3 && !is_rcp3(format)) continue;
            SCOPED_TRACE(std::to_string(int(format)) + ": " + c.what);
            SongBuilder song;
            song.format = format;
            song.user_exclusive[0].body = {0x41, 0xA5, 0x10, 0xF8, 0x42, 0xF7};
            song.user_exclusive[1].body = {0x41, 0x83, 0x80, 0x10, 0x81, 0x84, 0xF7};
            song.user_exclusive[2].body = {0x41, 0x80, 0xF7};
            std::vector<Event> events = c.events;
            // The 3.0 placeholder row: gate 0x0107 on the user exclusive.
            if (c.only_rcp3 && events[0].command == UserExclusive + 2) events[0].d2 = 0x0107;
            song.tracks[0].add(events).add(control_change(10, 7, 1));
            start_song(song);
            TickBytes ticks = play_until(30);
            Bytes expected = c.sent;
            expected.insert(expected.end(), {0xB0, 7, 1});
            EXPECT_EQ(ticks[10], expected);
            EXPECT_EQ(ticks.count(15), 0u);   // no note to end
        }
    }
}

// A track exclusive keeps only its data bytes and its placeholders, in both
// layouts: 0x90 and 0xF8 in the body are left out, and what follows goes on.
TEST(DataBytes, ATrackExclusiveKeepsOnlyItsDataBytes) {
    const Bytes body = {0x41, 0x90, 0x10, 0x83, 0x42, 0xF8, 0x12, 0x84};
    for (const SongFormat format : all_members) {
        SCOPED_TRACE(int(format));
        SongBuilder song;
        song.format = format;
        song.tracks[0].add(is_rcp3(format) ? rcp3_track_exclusive_message(0, body) : track_exclusive_message(0, body));
        song.tracks[0].add(control_change(10, 7, 1));
        start_song(song);
        TickBytes ticks = play_until(10);
        EXPECT_EQ(ticks[10], (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x2C, 0xF7, 0xB0, 7, 1}));
    }
}

// The event list shows what the song holds, whatever goes out.
TEST(DataBytes, TheEventLineShowsTheStoredValue) {
    SongBuilder song;
    song.format = SongFormat::g36;
    song.tracks[0].add(note(60, 48, 40, 200)).add(raw(ProgramChange, 0, 0x0105, 0));
    start_song(song);
    EventWalk w{0, first_event_offset(), 1, 1, 0};
    PreviousLine previous;
    EXPECT_EQ(std::string(format_event_line(w, previous).text).substr(10), "C 4  60  48  40 200 ");
    walk_next(w);
    EXPECT_NE(std::string(format_event_line(w, previous).text).find("261"), std::string::npos);
}

class DataBytesRun : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_data_bytes");
    void TearDown() override { fs::remove_all(dir); }
};

// Through the binary: the note of velocity 200 that used to go out as
// 90 3C C8 (a note cut short, a stray status, a note-off with no note-on)
// leaves the capture clean.
TEST_F(DataBytesRun, TheCaptureHoldsOnlyWholeMessages) {
    SongBuilder song;
    song.tracks[0].add(note(60, 10, 5, 200)).add(raw(ControlChange, 10, 0x85, 0x40)).add(note(62, 10, 5, 100));
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    KavelResult r = run_kavel("--offline --capture=cap.txt song.rcp", KavelRun().in(dir));
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::vector<Bytes> sent;
    for (const CapturedMessage& m : read_capture(dir / "cap.txt")) {
        if (m.tick < 10 || m.tick >= 40 || m.is_clock() || m.bytes[0] == 0xF0) continue;
        sent.push_back(m.bytes);
    }
    EXPECT_EQ(sent, (std::vector<Bytes>{{0x90, 62, 100}, {0x90, 62, 0}}));
}

}  // namespace

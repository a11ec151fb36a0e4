// The event list's lines, byte for byte, and the walk that counts their MEAS
// and STEP columns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "display/event_line.h"
#include "machine/settings.h"
#include "sequencer/play_state.h"
#include "song/song_image.h"
#include "testing/offline_world.h"
#include "testing/song_builder.h"

namespace {

// Fixture for tests that format lines from the currently loaded song. The song image and the play
// state live outside the object, which is why the helpers can be static, and why a test has to
// call load before event_text, pass or a walk. Each test gets its own offline world from SetUp,
// and TearDown stops the machine again.
class EventLines : public ::testing::Test {
protected:
    void SetUp() override { start_offline_world(); }
    void TearDown() override { machine_stop(); }

    static void load(const SongBuilder& song) {
        // Image first, play state second: the rhythm flag that decides between note names and drum
        // names is set in the song but read from play_state, so the state has to be initialised
        // from the image just loaded.
        load_song_image(song.build());
        init_play_state();
    }

    // The line of the event at position, alone on a fresh pass (measure 1,
    // step 1), as the text from column 10 on.
    static std::string event_text(int track, uint16_t position, uint16_t measure_step = 0) {
        // The measure and step number keep their defaults of 1 and 1, and that is what the fixed
        // prefix checked below relies on. Setting the position directly lets a test look at an
        // event that walk_next would step over or stop at.
        EventWalk w;
        w.track = int16_t(track);
        w.position = position;
        w.measure_step = measure_step;
        // A fresh pair makes both position columns print. With the pair of an earlier line at the
        // same measure and step they would be blank, as the later lines of a pass show.
        PreviousLine previous;
        const std::string line = format_event_line(w, previous).text;
        // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. A
        // wrong prefix is reported and the text after it is still compared by the caller.
        EXPECT_EQ(line.substr(0, 10), "   1    1:");
        return line.substr(10);
    }

    // A pane's pass over the lines of track from its first event.
    static std::vector<std::string> pass(int track, int count) {
        EventWalk w;
        w.track = int16_t(track);
        // One pair for the whole pass: each line leaves its measure and step number here, and the
        // next line blanks the columns that have not changed.
        PreviousLine previous;
        std::vector<std::string> lines;
        for (int i = 0; i < count; ++i) {
            // Format before walking, so that the first line is that of the track's first event. At
            // the end of the track walk_next stays put, so a count larger than the track gives
            // repeated blank lines instead of running on.
            lines.push_back(format_event_line(w, previous).text);
            walk_next(w);
        }
        return lines;
    }
};

// What a pane shows for the end of a track: 30 spaces, without even the colon of the position
// columns.
const std::string blank_line(30, ' ');

// One event and the text expected for it. The text is exactly 20 bytes long, trailing spaces
// included, since it is compared with the whole rest of the line.
struct TextCase {
    Event event;
    const char* text;   // columns 10..29
};

// Formats one event of each kind by its offset. No walk is involved, so commands that would stop
// one, such as 0xFF, can sit in the middle of the track.
TEST_F(EventLines, EveryCommandHasItsTwentyColumns) {
    // Some expected values are derived. Note 60 is C 4, as 60 / 12 - 1 = 4; a gate or velocity of
    // 0 drops the name. For a key, 0x13 is minor (0x10) with 3 sharps, so F# minor, and 0x0A is 2
    // flats (0x08 set), so Bb major; 0xF3 shows that the top three bits do not count. SameMeasure
    // 5, 0x3D takes the low two bits of 0x3D: 1 * 256 + 5 = 261, shown counting from 1 as 262.
    // With 0xFF, 0x03 it is 1024, of which 024 fits.
    const TextCase cases[] = {
        {note(60, 48, 48, 100), "C 4  60  48  48 100 "},
        {note(60, 0, 48, 100), "C 4  60      48 100 "},
        {note(60, 48, 0, 100), "     60  48   0 100 "},
        {note(60, 48, 48, 0), "     60  48  48   0 "},
        {note(0, 48, 48, 100), "C -1  0  48  48 100 "},
        {note(11, 48, 48, 100), "B -1 11  48  48 100 "},
        {note(12, 48, 48, 100), "C 0  12  48  48 100 "},
        {note(127, 48, 48, 100), "G 9 127  48  48 100 "},
        {note(63, 48, 48, 100), "D#4  63  48  48 100 "},
        {note(66, 48, 48, 100), "F#4  66  48  48 100 "},
        {note(68, 48, 48, 100), "G#4  68  48  48 100 "},
        {note(69, 48, 48, 100), "A 4  69  48  48 100 "},
        {note(70, 48, 48, 100), "Bb4  70  48  48 100 "},
        {note(71, 48, 48, 100), "B 4  71  48  48 100 "},
        {note(61, 255, 1, 1), "C#4  61 255   1   1 "},
        {user_exclusive(3, 10, 1, 2), "UsrExc3  10   1   2 "},
        {user_exclusive(0, 0), "UsrExc0       0   0 "},
        {user_exclusive(7, 1), "UsrExc7   1   0   0 "},
        {track_exclusive(0, 5, 6), "Tr.Excl       5   6 "},
        {roland_base(1, 0x40, 0x01), "RolBase   1  64   1 "},
        {roland_param(0, 0x7F, 0x10), "RolPara     127  16 "},
        {roland_device(0, 0x10, 0x42), "RolDev#      16  66 "},
        {bank_program(0, 5, 1), "BankPrg       5   1 "},
        {key_scan(2, 7), "KeyScan   2   7     "},
        {midi_channel(0, 0), "MIDI CH.    OFF     "},
        {midi_channel(0, 1), "MIDI CH.    M 1     "},
        {midi_channel(0, 16), "MIDI CH.    M16     "},
        {midi_channel(0, 17), "MIDI CH.    R 1     "},
        {midi_channel(0, 32), "MIDI CH.    R16     "},
        {midi_channel(0, 33), "MIDI CH.    OFF     "},
        {midi_channel(3, 255), "MIDI CH.  3 OFF     "},
        {tempo(0, 64, 0), "TEMPO        64   0 "},
        {channel_aftertouch(12, 90), "AFTER C. 12  90     "},
        {control_change(0, 7, 100), "VOLUME        7 100 "},
        {control_change(0, 0, 1), "PG.BANK       0   1 "},
        {control_change(0, 32, 1), "PG.BANK      32   1 "},
        {control_change(0, 64, 127), "PEDAL        64 127 "},
        {control_change(0, 101, 0), "RPN (M)     101   0 "},
        {control_change(0, 123, 0), "AlNtOff     123   0 "},
        {control_change(0, 2, 3), "CONTROL       2   3 "},
        {control_change(0, 200, 3), "CONTROL     200   3 "},
        {program_change(0, 5), "PROGRAM       5     "},
        {poly_aftertouch(0, 60, 50), "AFTER K.     60  50 "},
        {pitch_bend(0, 0), "PITCH             0 "},
        {pitch_bend(0, -8192), "PITCH         -8192 "},
        {pitch_bend(0, 8191), "PITCH          8191 "},
        {pitch_bend(0, -1), "PITCH         -   1 "},
        {pitch_bend(5, 100), "PITCH     5     100 "},
        {music_key(0x13), "Music Key F#minor   "},
        {music_key(0x0A), "Music Key BbMAJOR   "},
        {music_key(0xF3), "Music Key F#minor   "},
        {music_key(0x00), "Music Key C MAJOR   "},
        {music_key(0x1F), "Music Key Abminor   "},
        {music_key(0x0F), "Music Key CbMAJOR   "},
        {loop_end(4), "     ]    4         "},
        {loop_end(0), "     ]    0         "},
        {loop_start(), "     [              "},
        {raw(SameMeasure, 5, 0x3D, 0), "========262 ======= "},
        {raw(SameMeasure, 0xFF, 0x03, 0), "========024 ======= "},
        {same_measure(0, 44), "========  1 ======= "},
        {measure_end(), "------    0 ------- "},
        {raw(0xFF, 1, 2, 3), "*** UNKNOWN ******* "},
        {raw(0x80, 1, 2, 3), "*** UNKNOWN ******* "},
        {raw(Continuation, 1, 2, 3), "*** UNKNOWN ******* "},
    };
    SongBuilder song;
    // One event per case, in table order: the second loop relies on this when it moves on by one
    // event_size a case. A case that needed Continuation events would put the later ones out of
    // step.
    for (const TextCase& c : cases) song.tracks[0].add(c.event);
    load(song);
    uint16_t position = first_event_offset();
    for (const TextCase& c : cases) {
        ASSERT_EQ(std::strlen(c.text), 20u) << c.text;
        EXPECT_EQ(event_text(0, position), c.text) << "command " << int(c.event.command);
        position = uint16_t(position + event_size());
    }
}

// The controller number picks the label and is printed as well, so each named controller has its
// own row. The values differ from row to row, which would show a line taken from the wrong event.
TEST_F(EventLines, ControllersHaveTheirLabels) {
    const TextCase cases[] = {
        {control_change(0, 0, 1), "PG.BANK       0   1 "},   {control_change(0, 1, 2), "MODULAT       1   2 "},
        {control_change(0, 5, 3), "PORTA T       5   3 "},   {control_change(0, 6, 4), "DATA(M)       6   4 "},
        {control_change(0, 7, 5), "VOLUME        7   5 "},   {control_change(0, 10, 6), "PANPOT       10   6 "},
        {control_change(0, 11, 7), "EXPRESS      11   7 "},  {control_change(0, 32, 8), "PG.BANK      32   8 "},
        {control_change(0, 38, 9), "DATA(L)      38   9 "},  {control_change(0, 64, 10), "PEDAL        64  10 "},
        {control_change(0, 65, 11), "PORTAM       65  11 "}, {control_change(0, 66, 12), "SOSTEN       66  12 "},
        {control_change(0, 67, 13), "SOFT         67  13 "}, {control_change(0, 84, 14), "LEGART       84  14 "},
        {control_change(0, 91, 15), "REVERB       91  15 "}, {control_change(0, 93, 16), "CHORUS       93  16 "},
        {control_change(0, 98, 17), "NRPN(L)      98  17 "}, {control_change(0, 99, 18), "NRPN(M)      99  18 "},
        {control_change(0, 100, 19), "RPN (L)     100  19 "}, {control_change(0, 101, 20), "RPN (M)     101  20 "},
        {control_change(0, 120, 21), "AlSndOf     120  21 "}, {control_change(0, 121, 22), "RstAlCt     121  22 "},
        {control_change(0, 122, 23), "LoclCnt     122  23 "}, {control_change(0, 123, 24), "AlNtOff     123  24 "},
        // Neighbours of the named ones have no name.
        {control_change(0, 2, 0), "CONTROL       2   0 "},   {control_change(0, 8, 0), "CONTROL       8   0 "},
        {control_change(0, 33, 0), "CONTROL      33   0 "},  {control_change(0, 68, 0), "CONTROL      68   0 "},
        {control_change(0, 92, 0), "CONTROL      92   0 "},  {control_change(0, 102, 0), "CONTROL     102   0 "},
        {control_change(0, 124, 0), "CONTROL     124   0 "}, {control_change(0, 127, 0), "CONTROL     127   0 "},
    };
    SongBuilder song;
    for (const TextCase& c : cases) song.tracks[0].add(c.event);
    load(song);
    uint16_t position = first_event_offset();
    for (const TextCase& c : cases) {
        // d2 is the controller number and d3 its value, so the message names the row that failed.
        EXPECT_EQ(event_text(0, position), c.text) << "controller " << int(c.event.d2);
        position = uint16_t(position + event_size());
    }
}

// Fills a track with 100 commands that have no line of their own. Their data bytes would make a
// plausible note (step 48, gate 40, velocity 100), yet none of them may show up in the text.
TEST_F(EventLines, CommandsOutsideTheTableAreUnknown) {
    SongBuilder song;
    std::vector<uint8_t> unknown;
    // The loop variables are int and narrowed only when stored; the gaps between the ranges are
    // the commands left out of this check.
    for (int c = 0x80; c <= 0x8F; ++c) unknown.push_back(uint8_t(c));
    for (int c = 0x99; c <= 0xDC; ++c) unknown.push_back(uint8_t(c));
    for (int c : {0xE0, 0xE1, 0xE3, 0xE4, 0xE8, 0xE9}) unknown.push_back(uint8_t(c));
    for (int c = 0xEF; c <= 0xF4; ++c) unknown.push_back(uint8_t(c));
    for (int c : {0xF7, 0xFA, 0xFB, 0xFF}) unknown.push_back(uint8_t(c));
    for (uint8_t c : unknown) song.tracks[0].add(raw(c, 48, 40, 100));
    load(song);
    // Entry i of the list is event i of the track, so its offset follows from the index alone.
    for (size_t i = 0; i < unknown.size(); ++i) {
        EXPECT_EQ(event_text(0, uint16_t(first_event_offset() + event_size() * i)), "*** UNKNOWN ******* ")
            << "command " << int(unknown[i]);
    }
}

// Every byte value, with the widest data bytes and with none: exactly 30
// columns and no early terminator, whatever the command.
TEST_F(EventLines, EveryByteValueFillsThirtyColumns) {
    SongBuilder song;
    // With the flag set and note 36 defined, command 36 takes the drum name path in this test too:
    // with the name when its data bytes are 255, without it when they are 0.
    song.tracks[0].rhythm_flag = 0x80;
    song.rhythm[0] = {"Kick", 36};
    for (int c = 0; c < 256; ++c) {
        // A TrackEnd in the middle would stop the loop below at that point and leave the higher
        // commands unchecked. The builder adds the one that ends the track.
        if (c == TrackEnd) continue;
        song.tracks[0].add(raw(uint8_t(c), 255, 255, 255)).add(raw(uint8_t(c), 0, 0, 0));
    }
    load(song);
    EventWalk w;
    // Moves the position by hand, one event at a time. walk_next would stay on commands of 0xFE
    // and above and pass over Continuation events, so some byte values would never be formatted.
    for (; track_event(0, w.position).command != TrackEnd; w.position = uint16_t(w.position + event_size())) {
        PreviousLine previous;
        // The largest value the field holds. A MeasureEnd prints it in four columns, so its five
        // digits have to be cut for the line to keep its width.
        w.measure_step = 65535;
        const EventLine line = format_event_line(w, previous);
        // strlen stops at the first 0 byte, so a data byte of 0 copied into the text as it is
        // would make the line too short here.
        EXPECT_EQ(std::strlen(line.text), 30u) << "command " << int(track_event(0, w.position).command);
        EXPECT_EQ(line.text[9], ':');
    }
}

// On a rhythm track a defined note shows its name, cut to seven columns, and a level from 1 to 9
// in place of the velocity. The expected levels fit bands of 14: 1 to 14 is level 1, 15 to 28
// level 2, 99 to 112 level 8. The top band is one longer, 113 to 127, so that 127 is still a
// single digit. The cases sit on both sides of the band limits.
TEST_F(EventLines, RhythmNamesAndVelocityLevels) {
    SongBuilder song;
    // Slots 3 and 4 rather than the first ones: the name has to be found by the note number stored
    // in the definition, not by its place in the list.
    song.rhythm[3] = {"Bass Drum 1", 36};
    // The length is given because the constructor from a plain literal would stop at the 0 byte
    // and leave just "Hi".
    song.rhythm[4] = {std::string("Hi\0Hat", 6), 42};
    song.tracks[1].rhythm_flag = 0x80;
    struct Case {
        Event event;
        const char* text;
    } const cases[] = {
        {note(36, 48, 40, 127), "Bass Dr  48  40 ..9 "},
        {note(36, 48, 40, 113), "Bass Dr  48  40 ..9 "},
        {note(36, 48, 40, 112), "Bass Dr  48  40 ..8 "},
        {note(36, 48, 40, 15), "Bass Dr  48  40 ..2 "},
        {note(36, 48, 40, 14), "Bass Dr  48  40 ..1 "},
        {note(36, 48, 40, 1), "Bass Dr  48  40 ..1 "},
        {note(36, 0, 40, 100), "Bass Dr      40 ..8 "},
        {note(42, 24, 20, 64), "Hi Hat   24  20 ..5 "},    // a 0 byte in the name shows as a space
        {note(37, 48, 40, 100), "C#2  37  48  40 100 "},   // no definition for the note
        {note(36, 48, 0, 100), "     36  48   0 100 "},    // gate 0: no note, no name
    };
    for (const Case& c : cases) song.tracks[1].add(c.event);
    // The same note on a track whose flag is not set. It is formatted twice below, before and
    // after the flag changes.
    song.tracks[0].add(note(36, 48, 40, 127));
    // Only bit 7 of the flag asks for names.
    song.tracks[2].rhythm_flag = 0x7F;
    song.tracks[2].add(note(36, 48, 40, 127));
    load(song);

    uint16_t position = first_event_offset();
    for (const Case& c : cases) {
        EXPECT_EQ(event_text(1, position), c.text) << "velocity " << int(c.event.d3);
        position = uint16_t(position + event_size());
    }
    // The flag is the one the browser's "n" toggles in the play state.
    EXPECT_EQ(event_text(0, first_event_offset()), "C 2  36  48  40 127 ");
    EXPECT_EQ(event_text(2, first_event_offset()), "C 2  36  48  40 127 ");
    // Changes the play state only; the image is not loaded again. The next line must already show
    // the name, so the flag has to be read each time a line is formatted.
    play_state[0].rhythm_flag ^= 0x80;
    EXPECT_EQ(event_text(0, first_event_offset()), "Bass Dr  48  40 ..9 ");
}

// The text column is 20 bytes: two from the Comment event and two from each of the nine events
// after it. The tracks try a short text, a two-byte character at the limit, 0 bytes, and tracks
// that end before the nine events do.
TEST_F(EventLines, CommentsShowTwentyBytesInsideTheirTrack) {
    SongBuilder song;
    song.tracks[0].add(comment("Verse"));
    // The 20th byte opens a two-byte character whose second byte is cut off.
    song.tracks[1].add(comment("abcdefghijklmnopqrs" + sjis(u8"あ")));
    // 18 letters and a two-byte character make exactly 20 bytes, so here the character stays
    // whole. On the track above it starts at byte 20 and a space takes its place.
    song.tracks[2].add(comment("abcdefghijklmnopqr" + sjis(u8"あ")));
    // A 0 byte shows as a space.
    song.tracks[3].add(raw(Comment, 0, 'A', 0)).add(continuation(0, 'B'));
    // The track ends two events after its Comment, with no TrackEnd: what
    // follows in the song image (the next track's header, named with Z) is
    // not part of the text.
    song.tracks[4].add(raw(Comment, 0, 'A', 'B')).add(continuation('C', 'D'));
    // Leaves out the TrackEnd, so the bytes right after this track's last event belong to the next
    // track.
    song.tracks[4].end_with_track_end = false;
    song.tracks[5].comment = "ZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZZ";
    // 0x5A is the letter Z, so this event, like the header before it, would show up as Zs in the
    // text of the track before if the formatter read too far.
    song.tracks[5].add(raw(0x5A, 0x5A, 0x5A, 0x5A));
    // The same with its TrackEnd: it belongs to the track, its data bytes are 0.
    song.tracks[6].add(raw(Comment, 0, 'A', 'B')).add(continuation('C', 'D'));
    // The text is the nine events after the Comment, whatever they are.
    song.tracks[7].add(raw(Comment, 0, 'A', 'B')).add(note(60, 48, 'X', 'Y'));
    load(song);

    const std::string two_byte = sjis(u8"あ");
    EXPECT_EQ(event_text(0, first_event_offset()), "Verse               ");
    EXPECT_EQ(event_text(1, first_event_offset()), "abcdefghijklmnopqrs ");
    EXPECT_EQ(event_text(2, first_event_offset()), "abcdefghijklmnopqr" + two_byte);
    EXPECT_EQ(event_text(3, first_event_offset()), "A  B                ");
    EXPECT_EQ(event_text(4, first_event_offset()), "ABCD                ");
    EXPECT_EQ(event_text(6, first_event_offset()), "ABCD                ");
    EXPECT_EQ(event_text(7, first_event_offset()), "ABXY                ");
}

// The position columns over whole passes: a measure with its length, a chord,
// a repeat's end, a same-measure reference, an unknown command, the end.
TEST_F(EventLines, PassesCountMeasuresAndTimePoints) {
    // Each track sets up one counting rule, and the passes below read them in the same order.
    // Steps of 48 and 96 keep the sums easy to follow: the four notes of the first track add up to
    // the 192 its MeasureEnd shows.
    SongBuilder song;
    song.tracks[0].add(note(60, 48, 40, 100)).add(note(62, 48, 40, 100)).add(note(64, 48, 40, 100));
    song.tracks[0].add(note(65, 48, 40, 100)).add(measure_end()).add(note(67, 48, 40, 100));
    song.tracks[1].add(note(60, 0, 40, 100)).add(note(64, 0, 40, 100)).add(note(67, 96, 40, 100));
    song.tracks[1].add(note(72, 48, 40, 100));
    song.tracks[2].add(loop_start()).add(note(60, 48, 40, 100)).add(loop_end(2)).add(note(62, 48, 40, 100));
    song.tracks[3].add(note(60, 48, 40, 100)).add(measure_end()).add(same_measure(0, first_event_offset()));
    song.tracks[3].add(note(62, 24, 40, 100)).add(measure_end());
    song.tracks[4].add(note(60, 48, 40, 100)).add(raw(0xFF, 1, 2, 3)).add(note(62, 48, 40, 100));
    song.tracks[5].add(control_change(0, 7, 100)).add(comment("Intro")).add(note(60, 48, 40, 100));
    song.tracks[6].add(note(60, 48, 40, 100)).add(loop_end(2)).add(loop_end(3)).add(note(62, 48, 40, 100));
    song.tracks[6].add(loop_end(4)).add(measure_end()).add(note(64, 48, 40, 100));
    load(song);

    // The extra parentheses keep the commas of the list from being taken as separate macro
    // arguments. The measure appears only on the first line of each measure, and the last two
    // lines are the TrackEnd, where the walk stays.
    EXPECT_EQ(pass(0, 8), (std::vector<std::string>{
                              "   1    1:C 4  60  48  40 100 ",
                              "        2:D 4  62  48  40 100 ",
                              "        3:E 4  64  48  40 100 ",
                              "        4:F 4  65  48  40 100 ",
                              "        5:------  192 ------- ",
                              "   2    1:G 4  67  48  40 100 ",
                              blank_line,
                              blank_line,
                          }));
    // Step 0 means that the next event starts at the same time, so the three notes are one chord
    // at time point 1. Only the 96 steps of the last one move the count to 2.
    EXPECT_EQ(pass(1, 4), (std::vector<std::string>{
                              "   1    1:C 4  60      40 100 ",
                              "         :E 4  64      40 100 ",
                              "         :G 4  67  96  40 100 ",
                              "        2:C 5  72  48  40 100 ",
                          }));
    // The note has a step of 48, but the repeat's end still belongs to its time point. The count
    // goes to 2 only on leaving the loop_end.
    EXPECT_EQ(pass(2, 4), (std::vector<std::string>{
                              "   1    1:     [              ",
                              "         :C 4  60  48  40 100 ",
                              "         :     ]    2         ",
                              "        2:D 4  62  48  40 100 ",
                          }));
    // The reference is not followed: it takes one line and counts as measure 2, and the note after
    // it opens measure 3 without a MeasureEnd in between. The second MeasureEnd shows 24, as the
    // ticks start again from 0 in each measure.
    EXPECT_EQ(pass(3, 5), (std::vector<std::string>{
                              "   1    1:C 4  60  48  40 100 ",
                              "        2:------   48 ------- ",
                              "   2    1:========  1 ======= ",
                              "   3    1:D 4  62  24  40 100 ",
                              "        2:------   24 ------- ",
                          }));
    // walk_next does not move past a command of 0xFE and above.
    EXPECT_EQ(pass(4, 4), (std::vector<std::string>{
                              "   1    1:C 4  60  48  40 100 ",
                              "        2:*** UNKNOWN ******* ",
                              "         :*** UNKNOWN ******* ",
                              "         :*** UNKNOWN ******* ",
                          }));
    // The comment's Continuation events get no lines.
    EXPECT_EQ(pass(5, 4), (std::vector<std::string>{
                              "   1    1:VOLUME        7 100 ",
                              "         :Intro               ",
                              "         :C 4  60  48  40 100 ",
                              blank_line,
                          }));
    // Repeat ends in a row share the time point of the note before them;
    // the count moves on after the last, unless a measure ends there.
    EXPECT_EQ(pass(6, 7), (std::vector<std::string>{
                              "   1    1:C 4  60  48  40 100 ",
                              "         :     ]    2         ",
                              "         :     ]    3         ",
                              "        2:D 4  62  48  40 100 ",
                              "         :     ]    4         ",
                              "         :------   96 ------- ",
                              "   2    1:E 4  64  48  40 100 ",
                          }));
}

// Sets the counters by hand instead of building a song of that length. Measure 12345 keeps 2345
// and the ticks 54321 keep 4321, so the columns after them stay in place; step number 123 fits as
// it is.
TEST_F(EventLines, WideNumbersKeepTheirLowestDigits) {
    SongBuilder song;
    song.tracks[0].add(measure_end());
    load(song);
    EventWalk w;
    w.measure = 12345;
    w.step_number = 123;
    w.measure_step = 54321;
    PreviousLine previous;
    EXPECT_STREQ(format_event_line(w, previous).text, "2345  123:------ 4321 ------- ");
}

// The song has no events, so the walk starts on the TrackEnd itself. Its line has no position
// columns, and the pair must go on describing the last line that had them.
TEST_F(EventLines, TrackEndLineKeepsThePreviousLinePair) {
    SongBuilder song;
    load(song);
    EventWalk w;
    PreviousLine previous{3, 4};
    EXPECT_EQ(format_event_line(w, previous).text, blank_line);
    EXPECT_EQ(previous.measure, 3);
    EXPECT_EQ(previous.step_number, 4);
}

// ---- Walks ------------------------------------------------------------------

struct WalkFixture {
    // Offsets of the events in track 0, in track order. The walk tests use them as the positions
    // they expect.
    uint16_t first = 0, measure_end = 0, same = 0, after_same = 0, exclusive = 0, after_exclusive = 0,
             second_end = 0, last = 0, same_after_note = 0, final = 0, track_end = 0;
};

// Appends the shared test track to song and returns its offsets. It has to run before load, which
// builds the image from the song as it is then. Each offset is taken just before its event is
// added, so it is where that event will lie.
WalkFixture walk_song(SongBuilder& song) {
    WalkFixture f;
    TrackBuilder& t = song.tracks[0];
    f.first = t.next_offset();
    t.add(note(60, 48, 40, 100));
    f.measure_end = t.next_offset();
    t.add(measure_end());
    f.same = t.next_offset();
    // Points at the first event, measure 0. Measures count from 0 in the event and from 1 in a
    // walk.
    t.add(same_measure(0, f.first));
    f.after_same = t.next_offset();
    t.add(note(62, 48, 40, 100));
    f.exclusive = t.next_offset();
    // The event and its Continuations are one stop for a walk, so after_exclusive lies four events
    // past exclusive.
    t.add(track_exclusive_message(0, {0x41, 0x10, 0x42, 0x12, 0x40}));   // three Continuation events
    f.after_exclusive = t.next_offset();
    t.add(note(64, 48, 40, 100));
    f.second_end = t.next_offset();
    t.add(measure_end());
    f.last = t.next_offset();
    t.add(note(65, 48, 40, 100));
    // A SameMeasure with no MeasureEnd before it.
    f.same_after_note = t.next_offset();
    // Measure 2 is the one that starts at after_same, which the walk counts as measure 3.
    t.add(same_measure(2, f.after_same));
    f.final = t.next_offset();
    t.add(note(67, 48, 40, 100));
    f.track_end = t.next_offset();
    return f;
}

// Each row is the state on arrival at an event, before walk_next leaves it. At second_end the two
// notes of 48 since after_same give 96 ticks and step number 3; the exclusive between them adds
// nothing. Moving on from a MeasureEnd or a SameMeasure, or onto a SameMeasure, raises the measure
// by one and sets step number and ticks back to 1 and 0.
TEST_F(EventLines, WalkNextCountsMeasuresStepsAndTicks) {
    SongBuilder song;
    const WalkFixture f = walk_song(song);
    load(song);
    struct Row {
        uint16_t position;
        int16_t measure, step_number;
        uint16_t measure_step;
    } const rows[] = {
        {f.first, 1, 1, 0},
        {f.measure_end, 1, 2, 48},
        {f.same, 2, 1, 0},        // a SameMeasure is a measure of its own
        {f.after_same, 3, 1, 0},
        {f.exclusive, 3, 2, 48},  // step 0: shares the next time point
        {f.after_exclusive, 3, 2, 48},
        {f.second_end, 3, 3, 96},
        {f.last, 4, 1, 0},
        {f.same_after_note, 5, 1, 0},   // the note's step belongs to no measure
        {f.final, 6, 1, 0},
        {f.track_end, 6, 2, 48},
        {f.track_end, 6, 2, 48},  // walk_next stays on the TrackEnd
    };
    // A default walk, so the first row also checks the starting values.
    EventWalk w;
    for (const Row& r : rows) {
        EXPECT_EQ(w.position, r.position);
        EXPECT_EQ(w.measure, r.measure) << "at " << r.position;
        EXPECT_EQ(w.step_number, r.step_number) << "at " << r.position;
        EXPECT_EQ(w.measure_step, r.measure_step) << "at " << r.position;
        walk_next(w);
    }
}

// The same track from its end to its start. The measure goes down where walk_next raised it: from
// final to the SameMeasure, from there to the note before it, and so on down to 1. The exclusive
// is reached in one move over its Continuations.
TEST_F(EventLines, WalkBackUndoesTheMeasureCount) {
    SongBuilder song;
    const WalkFixture f = walk_song(song);
    load(song);
    struct Row {
        uint16_t position;
        int16_t measure;
    } const rows[] = {
        {f.track_end, 6}, {f.final, 6},      {f.same_after_note, 5},
        {f.last, 4},      {f.second_end, 3}, {f.after_exclusive, 3},
        {f.exclusive, 3}, {f.after_same, 3}, {f.same, 2},       {f.measure_end, 1},
        {f.first, 1},     {f.first, 1},      // walk_back stays at the first event
    };
    EventWalk w;
    w.position = f.track_end;
    w.measure = 6;
    // Values that do not fit the position, to show at the end that walk_back touches neither.
    // After walking back, only the position and the measure can be relied on.
    w.step_number = 7;
    w.measure_step = 99;
    for (const Row& r : rows) {
        EXPECT_EQ(w.position, r.position);
        EXPECT_EQ(w.measure, r.measure) << "at " << r.position;
        walk_back(w);
    }
    EXPECT_EQ(w.step_number, 7);
    EXPECT_EQ(w.measure_step, 99);
}

// Finds the first event of the measure a position lies in. A MeasureEnd belongs to the measure it
// closes, so second_end leads back to after_same. A SameMeasure is its own start and also ends the
// measure before it, so the search from track_end stops at final.
TEST_F(EventLines, WalkToMeasureStart) {
    SongBuilder song;
    const WalkFixture f = walk_song(song);
    load(song);
    struct Row {
        uint16_t from, start;
    } const rows[] = {
        {f.first, f.first},           {f.measure_end, f.first},       {f.same, f.same},
        {f.after_same, f.after_same}, {f.after_exclusive, f.after_same}, {f.second_end, f.after_same},
        {f.last, f.last},             {f.same_after_note, f.same_after_note}, {f.final, f.final},
        {f.track_end, f.final},
    };
    for (const Row& r : rows) {
        EventWalk w;
        w.position = r.from;
        // Three different values that must come through unchanged: only the position moves, so a
        // caller who needs the counters has to set them itself.
        w.measure = 9;
        w.step_number = 8;
        w.measure_step = 7;
        walk_to_measure_start(w);
        EXPECT_EQ(w.position, r.start) << "from " << r.from;
        EXPECT_EQ(w.measure, 9);
        EXPECT_EQ(w.step_number, 8);
        EXPECT_EQ(w.measure_step, 7);
    }
}

// A track cut short ends where its bytes end: the walk stops there and the
// line is the TrackEnd's.
TEST_F(EventLines, WalksStayInsideATrackWithoutItsEnd) {
    SongBuilder song;
    // The Continuation does not follow a comment or an exclusive, yet the walk passes it together
    // with the note: one walk_next covers both events and arrives where the track's bytes end.
    song.tracks[0].add(note(60, 48, 40, 100)).add(continuation(1, 2));
    song.tracks[0].end_with_track_end = false;
    // Gives the image something after the cut track, which a walk going too far would run into.
    song.tracks[1].add(note(62, 48, 40, 100));
    load(song);
    EventWalk w;
    walk_next(w);
    EXPECT_EQ(w.position, first_event_offset() + 2 * event_size());
    PreviousLine previous;
    EXPECT_EQ(format_event_line(w, previous).text, blank_line);
    // A second move from the end must change nothing, just as on a real TrackEnd.
    walk_next(w);
    EXPECT_EQ(w.position, first_event_offset() + 2 * event_size());
    // Going back also passes the Continuation, so a single move returns to the note.
    walk_back(w);
    EXPECT_EQ(w.position, first_event_offset());
}

}  // namespace

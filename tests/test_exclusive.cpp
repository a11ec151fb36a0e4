// Exclusive messages as the tick sends them: user exclusives with their
// placeholders and checksum, track exclusives, the Roland DT1 message, and
// the filter that keeps the song's own GS resets from the module.
#include <gtest/gtest.h>

#include <cstdint>

#include "sequencer/exclusive.h"
#include "testing/seq_support.h"

namespace {

// Builds small songs in memory, plays them tick by tick and compares the bytes sent on a given
// tick with literal messages. A song has to be filled in before start_song, and play_until then
// returns the output indexed by tick; the first events sound on tick 10. The last test plays no
// song and sends its message directly. The shared reset_filter is read after playing, to tell a
// message that was swallowed from one that was never recognised.
struct UserCase {
    const char* name;
    Bytes body;
    // Operands of the event that triggers the body: 0x80 in the body is replaced by d2, 0x81 by
    // d3.
    uint8_t d2, d3;
    // Excludes the program change that follows; empty when the filter holds the whole message
    // back.
    Bytes sent;
    bool swallowed;
};

TEST(Exclusive, UserExclusiveBodies) {
    const UserCase cases[] = {
        {"checksum over address and data",
         {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x04, 0x7F, 0x84, 0xF7}, 0, 0,
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x7F, 0x3D, 0xF7}, false},
        {"velocity placeholder counted in the sum",
         {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x11, 0x15, 0x81, 0x84, 0xF7}, 0, 2,
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x11, 0x15, 0x02, 0x18, 0xF7}, false},
        {"gate and channel placeholders", {0x7D, 0x80, 0x82, 0xF7}, 0x55, 0, {0xF0, 0x7D, 0x55, 0x05, 0xF7}, false},
        {"0x83 does not clear the sum", {0x83, 0x01, 0x83, 0x02, 0x84, 0x03, 0xF7}, 0, 0,
         {0xF0, 0x01, 0x02, 0x7D, 0x03, 0xF7}, false},
        {"a body that spells the GS reset", {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x7F, 0x00, 0x84, 0xF7}, 0, 0,
         {}, true},
        {"system mode set", {0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x7F, 0x01, 0xF7}, 0, 0, {}, true},
        {"another device ID goes out unchanged", {0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, 0, 0,
         {0xF0, 0x41, 0x11, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}, false},
        {"a beginning like a mode set goes out whole",
         {0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x01, 0x02, 0xF7}, 0, 0,
         {0xF0, 0x41, 0x10, 0x42, 0x12, 0x00, 0x00, 0x01, 0x02, 0xF7}, false},
        {"no F7: cut after 24 bytes and closed", Bytes(24, 0x11), 0, 0,
         [] { Bytes b{0xF0}; b.insert(b.end(), 24, 0x11); b.push_back(0xF7); return b; }(), false},
    };
    // A case after a swallowed one expects reset_seen 0, so the flag must not carry over from one
    // song to the next.
    for (const UserCase& c : cases) {
        SongBuilder song;
        song.user_exclusive[3].body = c.body;
        // Shows up twice: as the 05 that replaces 0x82, and in the status byte C5 of the program
        // change.
        song.tracks[0].channel = 5;
        // Step 0 puts the program change on the same tick, right behind the exclusive.
        song.tracks[0].add(user_exclusive(3, 0, c.d2, c.d3)).add(program_change(5, 9));
        start_song(song);
        Bytes expected = c.sent;
        // Expected even after a swallowed exclusive, which shows that only the exclusive is lost
        // and the track plays on.
        expected.insert(expected.end(), {0xC5, 9});
        EXPECT_EQ(play_until(10)[10], expected) << c.name;
        EXPECT_EQ(reset_filter.reset_seen, c.swallowed ? 1 : 0) << c.name;
        // The filter must be back at its start after each message, also after one that matched
        // only at its beginning.
        EXPECT_EQ(reset_filter.filter_state, 0) << c.name;
    }
}

TEST(Exclusive, RolandEventsBuildOneDataSetMessagePerTrack) {
    SongBuilder song;
    // Device and base only set up the template; the parameter event sends. Its step of 5 puts the
    // next one on tick 15.
    song.tracks[0].add(roland_device(0, 0x10, 0x42)).add(roland_base(0, 0x40, 0x01)).add(roland_param(5, 0x30, 0x04));
    song.tracks[0].add(roland_param(5, 0x31, 0x05));   // the template keeps device and base
    song.tracks[1].add(roland_param(5, 0x00, 0x7F));   // a fresh track: device 10, model 16, base 10 00
    start_song(song);
    TickBytes ticks = play_until(15);
    // Tracks are sent in order within a tick. The checksum brings address and data to a multiple
    // of 128: 40+01+30+04 is 0x75, which leaves 0x0B.
    EXPECT_EQ(ticks[10], (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7,
                                0xF0, 0x41, 0x10, 0x16, 0x12, 0x10, 0x00, 0x00, 0x7F, 0x71, 0xF7}));
    EXPECT_EQ(ticks[15], (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x31, 0x05, 0x09, 0xF7}));
}

TEST(Exclusive, RolandDataSetThatIsAGsResetIsSwallowed) {
    SongBuilder song;
    song.tracks[0].add(roland_device(0, 0x10, 0x42)).add(roland_base(0, 0x40, 0x00)).add(roland_param(0, 0x7F, 0x00));
    song.tracks[0].add(control_change(5, 7, 1));
    start_song(song);
    // The assembled message would be 40 00 7F 00 plus checksum, so it is held back and only the
    // control change remains.
    EXPECT_EQ(play_until(10)[10], (Bytes{0xB0, 7, 1}));
    EXPECT_EQ(reset_filter.reset_seen, 1);
}

TEST(Exclusive, TrackExclusiveTakesItsBodyFromTheFollowingContinuations) {
    SongBuilder song;
    song.tracks[0].add(track_exclusive_message(0, {0x41, 0x10, 0x42, 0x12, 0x83, 0x40, 0x00, 0x04, 0x7F, 0x84, 0xF7}));
    // Continuations after the one that ended the body are skipped by the tick.
    song.tracks[0].add(continuation(0x11, 0x22)).add(note(60, 5, 2, 100));
    // Placeholders 0x80 and 0x81 are the bytes of the 0x98 event itself.
    song.tracks[0].add(track_exclusive_message(0, {0x7D, 0x80, 0x81, 0x82}, 0x33, 0x44)).add(program_change(5, 2));
    // No body at all: F0 F7, and play goes on with the next event.
    song.tracks[0].add(track_exclusive(0)).add(program_change(5, 4));
    start_song(song);
    TickBytes ticks = play_until(20);
    EXPECT_EQ(ticks[10], (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x7F, 0x3D, 0xF7, 0x90, 60, 100}));
    // The body has no F7 of its own; the next event that is no continuation ends it. The 00 is the
    // track's channel.
    EXPECT_EQ(ticks[15], (Bytes{0xF0, 0x7D, 0x33, 0x44, 0x00, 0xF7, 0xC0, 2}));
    EXPECT_EQ(ticks[20], (Bytes{0xF0, 0xF7, 0xC0, 4}));
}

TEST(Exclusive, TrackExclusiveRunningIntoTheTrackEndIsClosed) {
    SongBuilder song;
    // Without an end event the continuation is the last thing in the track, so the body's end must
    // be found from the track's end.
    song.tracks[0].end_with_track_end = false;
    song.tracks[0].add(track_exclusive(5)).add(continuation(0x7D, 0x01));
    start_song(song);
    EXPECT_EQ(play_until(15)[10], (Bytes{0xF0, 0x7D, 0x01, 0xF7}));
    // Running out of data inside an exclusive must still finish the track.
    EXPECT_TRUE(all_finished());
}

TEST(Exclusive, ResetMessageGoesOutUnfiltered) {
    start_board();
    send_reset_message();
    EXPECT_EQ(take_bytes(), (Bytes{0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}));
    // The same bytes inside a song would set this to 1.
    EXPECT_EQ(reset_filter.reset_seen, 0);
}

}  // namespace

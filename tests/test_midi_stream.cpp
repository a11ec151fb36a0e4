// The MIDI stream parser: bytes in wire order in, pieces out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/shared/midi_stream.h"

namespace {

// A piece as text: kind, then the bytes in hex, a restored running status in
// brackets. "M (90) 3E 64" is a note-on sent under running status.
struct Collected {
    // The three vectors grow together, one entry each per piece, so the same index in each
    // describes the same piece.
    std::vector<std::string> pieces;
    std::vector<int64_t> times;
    std::vector<uint32_t> ticks;
};

// The parser calls this for each piece it gives; context is the Collected that the test handed to
// midi_stream_feed or midi_stream_finish.
void collect(const MidiStreamEvent& e, void* context) {
    auto* c = static_cast<Collected*>(context);
    // Indexed by the numeric value of e.piece, so the letters must stay in the order of that enum:
    // whole message, real-time byte, message cut short, stray byte.
    static const char kinds[] = {'M', 'R', 'C', 'S'};
    std::string s(1, kinds[int(e.piece)]);
    for (size_t i = 0; i < e.message.length; ++i) {
        // The longest text is " (90)", five characters and the terminator.
        char hex[8];
        // Restored bytes stand first in the message: 3E 64 after 90 3C 64 arrives as 90 3E 64 with
        // restored at 1, so only the 90 gets brackets.
        std::snprintf(hex, sizeof hex, i < e.restored ? " (%02X)" : " %02X", e.message.bytes[i]);
        s += hex;
    }
    c->pieces.push_back(s);
    c->times.push_back(e.message.time_us);
    c->ticks.push_back(e.message.tick_count);
}

// Shared by all tests, and still holding its state after run() returns, so a test can query it
// afterwards.
MidiStreamParser parser;

// Byte i goes out at time 10 * i, tick 100 + i.
Collected run(const std::vector<uint8_t>& bytes, bool finish = false) {
    // Drops the running status of the run before. Without it the lone 3C 64 of "data with no
    // status" would join the 90 left by the preceding case and come out as one note.
    midi_stream_reset(parser);
    Collected c;
    for (size_t i = 0; i < bytes.size(); ++i)
        midi_stream_feed(parser, bytes[i], int64_t(10 * i), int64_t(10 * i), uint32_t(100 + i), collect, &c);
    if (finish) midi_stream_finish(parser, collect, &c);
    return c;
}

struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> pieces;
};

const Case cases[] = {
    {"note on", {0x90, 0x3C, 0x64}, {"M 90 3C 64"}},
    {"running status", {0x90, 0x3C, 0x64, 0x3E, 0x64, 0x3C, 0x00},
     {"M 90 3C 64", "M (90) 3E 64", "M (90) 3C 00"}},
    {"two-byte messages under running status", {0xC0, 0x05, 0x06, 0xD1, 0x40},
     {"M C0 05", "M (C0) 06", "M D1 40"}},
    {"controller and pitch bend", {0xB3, 0x07, 0x64, 0xE3, 0x00, 0x40},
     {"M B3 07 64", "M E3 00 40"}},
    {"exclusive", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
     {"M F0 41 10 42 12 40 00 7F 00 41 F7"}},
    {"clock inside a channel message", {0x90, 0x3C, 0xF8, 0x64}, {"R F8", "M 90 3C 64"}},
    {"clock inside an exclusive", {0xF0, 0x41, 0xF8, 0x10, 0xF7}, {"R F8", "M F0 41 10 F7"}},
    {"clock keeps running status", {0x90, 0x3C, 0x64, 0xF8, 0x3E, 0x64},
     {"M 90 3C 64", "R F8", "M (90) 3E 64"}},
    {"data with no status", {0x3C, 0x64}, {"S 3C", "S 64"}},
    {"exclusive cancels running status", {0x90, 0x3C, 0x64, 0xF0, 0x7E, 0xF7, 0x40},
     {"M 90 3C 64", "M F0 7E F7", "S 40"}},
    {"F7 with no F0 stands alone", {0x90, 0x3C, 0x64, 0xF7, 0x3E},
     {"M 90 3C 64", "M F7", "S 3E"}},
    {"status cuts a message short", {0x90, 0x3C, 0xB0, 0x07, 0x64},
     {"C 90 3C", "M B0 07 64"}},
    {"status cuts an exclusive short", {0xF0, 0x41, 0x10, 0x90, 0x3C, 0x64},
     {"C F0 41 10", "M 90 3C 64"}},
    {"F0 inside an exclusive starts another", {0xF0, 0x01, 0xF0, 0x02, 0xF7},
     {"C F0 01", "M F0 02 F7"}},
    {"system common", {0xF2, 0x01, 0x02, 0xF1, 0x05, 0xF6, 0x11},
     {"M F2 01 02", "M F1 05", "M F6", "S 11"}},
    {"data bytes of the song above 7F become status bytes", {0x90, 0x3C, 0x90, 0x40, 0x40},
     {"C 90 3C", "M 90 40 40"}},
};

TEST(MidiStream, CaseTable) {
    for (const Case& c : cases) {
        Collected got = run(c.bytes);
        // Comparing whole vectors also checks the order and number of pieces; the name tells which
        // row failed, since the loop goes on.
        EXPECT_EQ(got.pieces, c.pieces) << c.name;
    }
}

TEST(MidiStream, PieceCarriesTimeAndTickOfItsFirstByte) {
    // 90 3C [F8] 64 3E 64: the note's first byte at 0, the clock at 20, the
    // running-status note's first data byte at 40.
    Collected got = run({0x90, 0x3C, 0xF8, 0x64, 0x3E, 0x64});
    ASSERT_EQ(got.pieces, (std::vector<std::string>{"R F8", "M 90 3C 64", "M (90) 3E 64"}));
    // Pieces come in the order they are completed, so times may step back: the clock of 20
    // precedes the note begun at 0.
    EXPECT_EQ(got.times, (std::vector<int64_t>{20, 0, 40}));
    EXPECT_EQ(got.ticks, (std::vector<uint32_t>{102, 100, 104}));
}

TEST(MidiStream, FinishGivesTheMessageInProgress) {
    EXPECT_EQ(run({0x90, 0x3C}, true).pieces, (std::vector<std::string>{"C 90 3C"}));
    // A message already given is not given again by the finish.
    EXPECT_EQ(run({0x90, 0x3C, 0x64}, true).pieces, (std::vector<std::string>{"M 90 3C 64"}));
    EXPECT_FALSE(midi_stream_in_message(parser));
}

TEST(MidiStream, OverlongExclusiveIsCutNotOverrun) {
    midi_stream_reset(parser);
    Collected c;
    midi_stream_feed(parser, 0xF0, 0, 0, 0, collect, &c);
    for (size_t i = 0; i < midi_message_max + 10; ++i)
        midi_stream_feed(parser, 0x11, 0, 0, 0, collect, &c);
    midi_stream_feed(parser, 0xF7, 0, 0, 0, collect, &c);
    // An assertion that stops the test, because the lines below index the first piece.
    ASSERT_EQ(c.pieces.size(), 1u);
    EXPECT_EQ(c.pieces[0][0], 'C');
    // One letter, then a space and two digits per byte: exactly midi_message_max bytes are kept,
    // the F0 among them.
    EXPECT_EQ(c.pieces[0].size(), 1 + 3 * midi_message_max);
    // The stream goes on normally afterwards.
    c = run({0x90, 0x3C, 0x64});
    EXPECT_EQ(c.pieces, (std::vector<std::string>{"M 90 3C 64"}));
}

}  // namespace

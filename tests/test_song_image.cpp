// The song image: where relocation puts each track, what it keeps of a file
// that lies about its sizes, and the names given to tracks without one.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "testing/offline_world.h"
#include "song/song_image.h"
#include "testing/song_builder.h"

namespace {

// A track of exactly `size` bytes: the header and (size - 48) / 4 rests, then
// its TrackEnd.
TrackBuilder track_of_size(size_t size) {
    TrackBuilder t;
    for (size_t n = 48; n < size; n += 4) t.add(rest(1));
    return t;
}

std::string comment_of(int t) {
    const TrackHeader& h = track_header(t);
    return std::string(reinterpret_cast<const char*>(h.comment), track_comment_size);
}

// Every track inside the block on a paragraph, with its whole header inside
// the block and its bytes ending before the next track begins.
void expect_sound_layout() {
    for (int t = 0; t < rcp2_track_count; ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        const TrackTableEntry& e = track_table[t];
        EXPECT_EQ(e.block % 16, 0u);
        EXPECT_GE(e.block, first_track_block);
        EXPECT_LE(e.block + std::max<uint32_t>(e.size, 44), song_image.block_size);
        if (t + 1 < rcp2_track_count) {
            EXPECT_LE(e.block + e.size, track_table[t + 1].block);
        }
    }
}

}  // namespace

TEST(SongImage, TracksMoveToParagraphsWithTheirBytesIntact) {
    SongBuilder song;
    const size_t sizes[rcp2_track_count] = {100, 60, 44, 48, 52, 64, 4000, 48, 48, 48, 48, 48, 48, 48, 48, 48, 48, 200};
    for (int t = 0; t < rcp2_track_count; ++t) {
        song.tracks[t] = track_of_size(sizes[t]);
        song.tracks[t].channel = uint8_t(t % 16);
        song.tracks[t].comment = "track " + std::to_string(t + 1);
    }
    song.tracks[2].end_with_track_end = false;   // 44 bytes: a header alone
    std::vector<uint8_t> bytes = song.build();
    load_song_image(bytes);

    EXPECT_EQ(track_table[0].block, 1424u);
    EXPECT_EQ(track_table[1].block, 1536u);   // 100 rounds up to 112
    EXPECT_EQ(track_table[2].block, 1600u);   // 60 rounds up to 64
    EXPECT_EQ(track_table[3].block, 1648u);   // 44 takes 48
    EXPECT_EQ(track_table[4].block, 1696u);   // 48 takes exactly 48
    EXPECT_EQ(track_table[5].block, 1760u);   // 52 rounds up to 64
    size_t src = header_size;
    for (int t = 0; t < rcp2_track_count; ++t) {
        SCOPED_TRACE("track " + std::to_string(t + 1));
        uint16_t size = uint16_t(bytes[src] | (bytes[src + 1] << 8));
        EXPECT_EQ(track_table[t].size, size);
        EXPECT_EQ(0, std::memcmp(song_image.block + track_table[t].block, bytes.data() + src, size));
        src += size;
    }
    EXPECT_EQ(0, std::memcmp(song_image.block, bytes.data(), header_size));
    expect_sound_layout();
}

// Files that lie about their sizes: a size that cannot be right gives way to
// the track's first end event; every track stays inside the block with a
// header of its own, and reads stop where its kept bytes end.
TEST(SongImage, SizesThatDoNotFitAreCutToWhatIsThere) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        std::vector<uint16_t> expected_sizes;   // first tracks; the rest 0
    };
    auto song_with = [](auto change) {
        SongBuilder song;
        for (auto& t : song.tracks) t.add(note(60, 48, 40, 100));
        change(song);
        return song.build();
    };
    std::vector<uint8_t> magic_only(rcp_magic, rcp_magic + rcp_magic_size);
    std::vector<uint8_t> truncated = song_with([](SongBuilder&) {});
    truncated.resize(header_size + 52 + 20);
    std::vector<uint8_t> tracks_of_49 = SongBuilder().build();
    tracks_of_49.resize(header_size);
    for (int t = 0; t < rcp2_track_count; ++t) {
        tracks_of_49.push_back(49);
        tracks_of_49.resize(tracks_of_49.size() + 48, 0);
    }
    const std::vector<uint16_t> all_52(rcp2_track_count, 52);
    // A size field past the data whose track has no end event in the data:
    // the track keeps what there is.
    std::vector<uint8_t> endless = song_with([](SongBuilder& s) {
        s.tracks[17].size_override = 60000;
        s.tracks[17].end_with_track_end = false;
    });
    std::vector<uint16_t> endless_sizes(rcp2_track_count, 52);
    endless_sizes[17] = 48;
    std::vector<Case> cases = {
        {"28 bytes: magic only", magic_only, {}},
        {"first track cut by the end of the file", truncated, {52, 20}},
        {"size 0", song_with([](SongBuilder& s) { s.tracks[0].size_override = 0; }), all_52},
        {"size beyond the file", song_with([](SongBuilder& s) { s.tracks[0].size_override = 60000; }), all_52},
        {"size below the header", song_with([](SongBuilder& s) { s.tracks[3].size_override = 10; }), all_52},
        {"size not a multiple of 4", song_with([](SongBuilder& s) { s.tracks[0].size_override = 51; }), all_52},
        {"size past the data, no end event", endless, endless_sizes},
        // Tracks of 49 bytes with no end event keep their sizes; each needs
        // 15 bytes to reach a paragraph, and the block has room for that.
        {"odd sizes", tracks_of_49, std::vector<uint16_t>(rcp2_track_count, 49)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        load_song_image(c.bytes);
        for (size_t t = 0; t < c.expected_sizes.size(); ++t) EXPECT_EQ(track_table[t].size, c.expected_sizes[t]);
        if (c.expected_sizes.empty()) {
            for (int t = 0; t < rcp2_track_count; ++t) EXPECT_EQ(track_table[t].size, 0);
        }
        expect_sound_layout();
        for (int t = 0; t < rcp2_track_count; ++t) {
            // An event read past the kept bytes is a TrackEnd.
            EXPECT_EQ(track_event(t, track_table[t].size & ~3u).command, TrackEnd);
        }
        fill_empty_track_names();
    }
}

TEST(SongImage, AHeaderTheFileDidNotGiveReadsAsZeros) {
    SongBuilder song;
    for (auto& t : song.tracks) {
        t.add(note(60, 48, 40, 100));
        t.channel = 5;
        t.comment = "x";
    }
    std::vector<uint8_t> bytes = song.build();
    bytes.resize(header_size + 52 + 52 + 6);   // track 3 ends inside its header
    load_song_image(bytes);
    EXPECT_EQ(track_table[2].size, 6);
    EXPECT_EQ(track_header(2).channel, 5);     // byte 4 was read
    EXPECT_EQ(track_header(2).mode, 0);        // byte 7 was not
    EXPECT_EQ(comment_of(2), std::string(36, '\0'));
    EXPECT_EQ(comment_of(3), std::string(36, '\0'));
}

TEST(SongImage, EmptyTracksAreNamedAfterTheirInstruments) {
    auto programs = [](std::initializer_list<int> list) {
        TrackBuilder t;
        for (int p : list) t.add(program_change(0, uint8_t(p))).add(note(60, 10, 8, 90));
        return t;
    };
    std::array<uint8_t, 36> zeros{};
    std::array<uint8_t, 36> ff;
    ff.fill(0xFF);
    std::array<uint8_t, 36> one_mark{};
    one_mark[35] = 'x';

    struct Case {
        const char* what;
        TrackBuilder track;
        std::string expected;   // 36 bytes
    };
    std::vector<Case> cases;
    cases.push_back({"programs 0, 0, 48, 0", programs({0, 0, 48, 0}), "Piano 1/Strings" + std::string(21, ' ')});
    {
        TrackBuilder t;
        t.raw_comment = ff;
        t.add(note(60, 10, 8, 90));
        cases.push_back({"notes only", t, "sound" + std::string(31, '\xFF')});
    }
    {
        TrackBuilder t;
        t.raw_comment = zeros;
        t.add(note(60, 10, 0, 90)).add(note(62, 10, 8, 0)).add(control_change(0, 7, 100));
        cases.push_back({"only silent notes", t, std::string(36, '\0')});
    }
    {
        TrackBuilder t = programs({0});
        t.raw_comment = one_mark;
        cases.push_back({"one byte of a name", t, std::string(35, '\0') + "x"});
    }
    cases.push_back({"programs 24, 25, 26", programs({24, 25, 26}),
                     "Nylon-str.Gt/Steel-str.Gt/Jazz Gt.  "});
    cases.push_back({"a fourth program adds / and one character", programs({24, 25, 26, 27}),
                     "Nylon-str.Gt/Steel-str.Gt/Jazz Gt./C"});
    cases.push_back({"ten programs at most", programs({80, 81, 82, 83, 84, 85, 86, 87, 88, 89, 90}),
                     "Square Wave/Saw Wave/Syn.Calliope/Ch"});
    {
        // Ten different programs end the scan: the notes after them are not
        // seen, and an eleventh program never is.
        TrackBuilder t;
        for (int p = 0; p < 10; ++p) t.add(program_change(0, uint8_t(96 + p)));
        t.add(program_change(0, 1));
        cases.push_back({"scan stops at the tenth", t, "Ice Rain/Soundtrack/Crystal/Atmosphe"});
    }
    cases.push_back({"programs 128 and above have no name", programs({128, 200, 73}),
                     "Flute" + std::string(31, ' ')});
    cases.push_back({"only unnamed programs, with notes", programs({255}), "sound" + std::string(31, ' ')});
    {
        // No TrackEnd: the scan ends with the track's bytes, before the next
        // track's program change.
        TrackBuilder t;
        t.end_with_track_end = false;
        t.add(note(60, 10, 8, 90));
        cases.push_back({"no TrackEnd", t, "sound" + std::string(31, ' ')});
    }
    {
        TrackBuilder t;
        t.add(track_end()).add(program_change(0, 0));
        cases.push_back({"nothing after the TrackEnd counts", t, std::string(36, ' ')});
    }

    SongBuilder song;
    for (size_t i = 0; i < cases.size(); ++i) song.tracks[i] = cases[i].track;
    song.tracks[cases.size()] = programs({40});
    song.tracks[cases.size()].comment = "Lead";
    load_song_image(song.build());
    fill_empty_track_names();
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        EXPECT_EQ(comment_of(int(i)), cases[i].expected);
    }
    EXPECT_EQ(comment_of(int(cases.size())), "Lead" + std::string(32, ' '));
    // The events themselves are never touched.
    EXPECT_EQ(track_event(0, 44).command, ProgramChange);
}

TEST(SongImage, InstrumentNamesFitTheirTable) {
    EXPECT_STREQ(instrument_names[0], "Piano 1");
    EXPECT_STREQ(instrument_names[48], "Strings");
    EXPECT_STREQ(instrument_names[87], "Bass & Lead");
    EXPECT_STREQ(instrument_names[127], "Gun Shot");
    for (const char* name : instrument_names) {
        ASSERT_NE(name, nullptr);
        EXPECT_LE(std::strlen(name), 12u) << name;
    }
}

// Songs whose track sizes lie, in every member of the family, through the
// binary: a size of 0, one just past the end of the file, sizes near 2^32
// and sizes that carry the next track's place past 2^32 back to the start.
// Each run plays what the file holds, ends as usual and leaves no temporary
// file of its export behind.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

struct Member {
    SongFormat format;
    const char* name;
    int tracks;
    uint32_t header;       // where the first track starts in the file
    uint32_t track_bytes;  // a track of one note and its end
    bool wide;             // 32-bit size fields
};

class HostileSizes : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_hostile");
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(HostileSizes, EveryMemberPlaysWhatIsThereAndLeavesNoTemporaryFile) {
    const Member members[] = {
        {SongFormat::rcp, "RCP 2.0", 18, 1414, 52, false},
        {SongFormat::r36, "R36", 36, 1414, 52, false},
        {SongFormat::g18, "G18", 18, 3224, 58, true},
        {SongFormat::g36, "G36", 36, 3224, 58, true},
    };
    for (const Member& m : members) {
        // The second track's size lies; it starts after the first.
        const uint32_t at = m.header + m.track_bytes;
        const uint32_t file_size = m.header + uint32_t(m.tracks) * m.track_bytes;
        struct Size {
            const char* what;
            uint32_t size;
        };
        std::vector<Size> sizes = {
            {"0", 0},
            {"one past the file", file_size - at + 1},
            {"the largest 16-bit size", 0xFFFF},
        };
        if (m.wide) {
            sizes.push_back({"FFFFFFFF", 0xFFFFFFFFu});
            sizes.push_back({"2^31", 0x80000000u});
            sizes.push_back({"the next track 2 bytes below 2^32", uint32_t(0xFFFFFFFEu - at)});
            sizes.push_back({"the next track at 2^32", uint32_t(0x100000000ull - at)});
            sizes.push_back({"the next track wraps to the header", uint32_t(0x100000000ull - at + 16)});
            sizes.push_back({"the next track wraps back before this one", 0xFFFFFFF0u});
        }
        for (const Size& s : sizes) {
            SCOPED_TRACE(std::string(m.name) + ", size " + s.what);
            SongBuilder song;
            song.format = m.format;
            for (int t = 0; t < m.tracks; ++t) song.tracks[size_t(t)].add(note(uint8_t(40 + t), 48, 40, 100));
            song.tracks[1].size_override = s.size;
            std::vector<uint8_t> bytes = song.build();
            ASSERT_EQ(bytes.size(), file_size);
            ASSERT_TRUE(song.write((dir / "song.rcp").string()));

            const KavelResult r = run_kavel("--offline --until=2000 --capture=cap.txt --export=out.mid song.rcp",
                                      KavelRun().in(dir));
            EXPECT_EQ(r.status, 0) << r.err;
            for (const auto& entry : fs::directory_iterator(dir)) {
                EXPECT_EQ(entry.path().filename().string().find(".kavel-"), std::string::npos)
                    << entry.path();
            }
            const std::vector<CapturedMessage> ons = note_ons(read_capture(dir / "cap.txt"));
            ASSERT_FALSE(ons.empty()) << r.err;
            EXPECT_EQ(ons[0].bytes[1], 40);   // the first track, before the lie
            EXPECT_EQ(notes_left_sounding(read_capture(dir / "cap.txt")), "");
            EXPECT_TRUE(fs::exists(dir / "out.mid"));
        }
    }
}

}  // namespace

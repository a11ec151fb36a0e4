// Screen dumps of an offline run at its edges: one due while the way out
// waits out its last ticks is taken with the screen as it is then; one due
// after the run's last moment is one line that says so; a song that does not
// load says its one line and nothing of the dumps.
#include <gtest/gtest.h>

#include <algorithm>

#include "testing/files.h"
#include "testing/png_image.h"
#include "testing/run_kavel.h"
#include "testing/screen_text.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

class ScreenDumps : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_dumps");
    void SetUp() override {
        SongBuilder s;
        s.title = "Dumps";
        for (int i = 0; i < 40; ++i) s.tracks[0].add(note(uint8_t(60 + i % 12), 24, 20, 100));
        ASSERT_TRUE(s.write((dir / "song.rcp").string()));
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(ScreenDumps, ThoseDueInTheQuitsLastTicksAreTaken) {
    // --until quits at 1000 ms; the way out waits 20 ticks (about 0.2 s).
    KavelResult r = run_kavel("--offline --until=1000 --screenshot=1100:late.png --screen-text=1150:late.txt "
                              "--screen-text=1000:at.txt song.rcp",
                              KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_GT(read_png(dir / "late.png").width, 0);
    const ScreenText late = read_screen_text(dir / "late.txt");
    ASSERT_EQ(late.rows.size(), 30u);
    // The screen as the main loop left it when it began to quit.
    EXPECT_EQ(late.rows, read_screen_text(dir / "at.txt").rows);
    EXPECT_NE(late.rows[0].find("Dumps"), std::string::npos) << late.rows[0];

    // One after the run's end: one line, with the times in their order.
    r = run_kavel("--offline --until=1000 --screenshot=1100:a.png --screenshot=1300:b.png song.rcp",
                  KavelRun().in(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(fs::exists(dir / "a.png"));
    EXPECT_FALSE(fs::exists(dir / "b.png"));
    ASSERT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    long ended = 0;
    ASSERT_EQ(std::sscanf(r.err.c_str(), "kavel: the run ended at %ld ms, before the screenshot at 1300 ms", &ended), 1)
        << r.err;
    EXPECT_GE(ended, 1100);
    EXPECT_LT(ended, 1300);
}

TEST_F(ScreenDumps, ASongThatDoesNotLoadSaysItsLineAlone) {
    fs::path bad = dir / "bad.rcp";
    {
        std::FILE* f = std::fopen(bad.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("not a song at all", f);
        std::fclose(f);
    }
    for (const char* song : {"missing.rcp", "bad.rcp"}) {
        KavelResult r = run_kavel(std::string("--offline --screenshot=100:x.png --screen-text=200:x.txt ") + song,
                                  KavelRun().in(dir));
        EXPECT_EQ(r.status, 1) << song;
        EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1) << song << ": " << r.out;
        // At most the same failure in English; nothing about the dumps.
        EXPECT_LE(std::count(r.err.begin(), r.err.end(), '\n'), 1) << song << ": " << r.err;
        EXPECT_EQ(r.err.find("screen"), std::string::npos) << song << ": " << r.err;
        EXPECT_FALSE(fs::exists(dir / "x.png")) << song;
    }
}

}  // namespace

// An offline run that nobody watches (an export, a render, a capture, no
// screen dump) paints nothing: the files it writes are the same to the byte
// as those of the same run with the screen painted (a screen dump asked for,
// so every frame is drawn as a window would show it). The program leaves out of such runs the work that only
// makes the picture (the event lines, the measure views, the key lamps).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testing/files.h"
#include "testing/run_kavel.h"

namespace fs = std::filesystem;

namespace {

TEST(UnwatchedRuns, WriteTheSameBytesAsPaintedOnes) {
    const fs::path dir = fresh_test_folder("kavel_unwatched");
    const std::string demo = std::string(KAVEL_SOURCE_DIR) + "/examples/demo.rcp";
    const char* soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    struct Case {
        std::string option;   // the output, written to out.<ext>
        bool needs_soundfont;
        const char* file = "out.mid";
    };
    const Case cases[] = {
        {"--keys=\"20000:p 30000:a\" --export=out.mid", false},
        // The browser's keys, whose state decides what a point play plays:
        // a pane stood still and its cursor walked, the other pane on another
        // track, the small font, a memo page, transposed and renamed lines.
        {"--keys=\"3000:space 3100:down 3200:shift+down 3300:down 3400:p 6000:tab 6100:3 6200:g 7000:p "
         "9000:f 9500:d 9900:d 10000:< 10100:, 10200:n 11000:tab 11100:space 11200:up 11300:p 14000:s "
         "14500:s 16000:t 16100:shift+up 16200:p\" --until=20000 --export=out.mid",
         false},
        {"--until=8000 --render=out.wav --soundfont=" + std::string(soundfont), true, "out.wav"},
        // A plain offline run with a capture, its keys and its times.
        {"--offline --keys=\"2000:space 2100:down 2200:p 5000:tab 5100:2 8000:a\" --until=12000 --capture=out.txt",
         false, "out.txt"},
    };
    for (const Case& c : cases) {
        if (c.needs_soundfont && !fs::exists(soundfont)) continue;
        const KavelResult unwatched = run_kavel(c.option + " " + demo, KavelRun().in(dir));
        ASSERT_EQ(unwatched.status, 0) << c.option << ": " << unwatched.err;
        const std::string name = c.file;
        const std::string plain = read_file(dir / name);
        const KavelResult painted = run_kavel(c.option + " --screen-text=1000:s.txt " + demo, KavelRun().in(dir));
        ASSERT_EQ(painted.status, 0) << c.option << ": " << painted.err;
        EXPECT_FALSE(read_file(dir / "s.txt").empty());
        EXPECT_FALSE(plain.empty());
        EXPECT_TRUE(plain == read_file(dir / name)) << c.option;
    }
    fs::remove_all(dir);
}

}  // namespace

// --export and --render that cannot be written: one line naming the file,
// status 1, and nothing left behind, whatever the reason. A capture named as
// the song is refused the same way, and the song is kept.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

// The names in dir.
std::set<std::string> folder_names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename().string());
    return names;
}

const char* const soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class OutputErrors : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_output_errors");
    std::string song_bytes;
    std::string rendering;   // beside the folder: the screen of a render under way

    void SetUp() override {
        SongBuilder song;
        song.title = "Errors";
        for (int i = 0; i < 200; ++i) song.tracks[0].add(note(uint8_t(48 + i % 24), 12, 10, 100));
        ASSERT_TRUE(song.write((dir / "song.rcp").string()));
        song_bytes = read_file(dir / "song.rcp");
        std::ofstream(dir / "not_a_song.rcp") << "this is no RCP file";
        SongBuilder endless;
        endless.title = "Endless";
        endless.tracks[0].add(loop_start()).add(loop_start()).add(note(60, 48, 40, 100));
        endless.tracks[0].add(loop_end(0)).add(loop_end(0));
        ASSERT_TRUE(endless.write((dir / "endless.rcp").string()));
        rendering = dir.filename().string() + "_rendering.txt";
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(OutputErrors, OneLineStatusOneNothingLeft) {
    struct Case {
        const char* what;
        std::string arguments;
        std::string named;            // what the line on standard error names ("" = no line)
        std::string shell = "";       // limits set before the run
        int status = 1;
        int signal = 0;               // sent once the render is under way (its screen a second in)
    };
    const std::string sf = std::string(" --soundfont=") + soundfont;
    const Case cases[] = {
        {"no folder", "--export=nofolder/out.mid song.rcp", "nofolder/out.mid"},
        {"no folder, render", sf + " --render=nofolder/out.wav song.rcp", "nofolder/out.wav"},
        // Not even root may make a file there.
        {"no permission", "--export=/sys/kavel_out.mid song.rcp", "/sys/kavel_out.mid"},
        {"a folder of that name", "--export=. song.rcp", "."},
        // A file-size limit stands in for a full disk: every write past it fails.
        {"disk full", "--export=out.mid song.rcp", "out.mid", "trap '' XFSZ; ulimit -f 1;"},
        {"disk full, render", sf + " --render=out.wav song.rcp", "out.wav", "trap '' XFSZ; ulimit -f 64;"},
        {"the song itself", "--export=song.rcp song.rcp", "song.rcp"},
        {"the song by another name", "--export=./song.rcp song", "./song.rcp"},
        {"the song, render", sf + " --render=song.rcp song.rcp", "song.rcp"},
        {"the song as the capture", "--offline --capture=song.rcp song.rcp", "song.rcp"},
        {"the song as the capture, by another name", "--offline --capture=./song.rcp song", "./song.rcp"},
        // The song's line, then one naming the output left unmade.
        {"no song", "--export=out.mid missing.rcp", "missing.rcp: no such file\nkavel: out.mid not written\n"},
        {"not a song", "--export=out.mid not_a_song.rcp",
         "not_a_song.rcp: not an RCP song file\nkavel: out.mid not written\n"},
        {"not a song, render", sf + " --render=out.wav not_a_song.rcp",
         "not_a_song.rcp: not an RCP song file\nkavel: out.wav not written\n"},
        {"no SoundFont", "--soundfont=/nonexistent/none.sf2 --render=out.wav song.rcp", "out.wav"},
        // The SoundFont is named with the render, and the library says nothing of its own.
        {"a SoundFont that is a folder", "--soundfont=. --render=out.wav song.rcp", "SoundFont .: a folder"},
        {"a SoundFont that is no SoundFont", "--soundfont=not_a_song.rcp --render=out.wav song.rcp",
         "cannot render out.wav: cannot load the SoundFont not_a_song.rcp: not a SoundFont file"},
        // Interrupted half way: ten minutes of a song that repeats for hours,
        // the render's screen dumped outside the folder.
        {"interrupted",
         sf + " --max-passes=255 --until=600000 --render=out.wav --screen-text=1000:" +
             (dir.parent_path() / rendering).string() + " endless.rcp",
         "out.wav", "", 128 + SIGINT, SIGINT},
    };
    const std::set<std::string> before = folder_names(dir);
    for (const Case& c : cases) {
        KavelRun how = KavelRun().in(dir).with_env(c.shell);
        fs::remove(dir.parent_path() / rendering);
        if (c.signal != 0) how.stopped_by(c.signal).when_file_has(dir.parent_path() / rendering);
        KavelResult r = run_kavel(c.arguments, how);
        fs::remove(dir.parent_path() / rendering);
        if (c.signal != 0) {
            EXPECT_TRUE(r.signal_sent) << c.what << ": " << r.err;
        }
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.out << r.err;
        if (!c.named.empty()) {
            EXPECT_NE(r.err.find(c.named), std::string::npos) << c.what << ": " << r.err;
            const long lines = std::count(r.err.begin(), r.err.end(), '\n');
            EXPECT_EQ(lines, std::count(c.named.begin(), c.named.end(), '\n') + 1 -
                                 (!c.named.empty() && c.named.back() == '\n'))
                << c.what << ": " << r.err;
        } else {
            EXPECT_EQ(r.err, "") << c.what;
            EXPECT_NE(r.out, "") << c.what;   // the program's own message
        }
        EXPECT_EQ(folder_names(dir), before) << c.what;
        EXPECT_EQ(read_file(dir / "song.rcp"), song_bytes) << c.what;
    }
}

// A capture over a file of its name replaces it whole, also when the song
// does not load.
TEST_F(OutputErrors, ACaptureReplacesAnOldFileWhole) {
    for (const char* song : {"song.rcp", "missing.rcp"}) {
        std::ofstream(dir / "c.txt") << std::string(200000, 'x');
        KavelResult r = run_kavel(std::string("--offline --until=2000 --capture=c.txt ") + song, KavelRun().in(dir));
        const std::string capture = read_file(dir / "c.txt");
        EXPECT_EQ(capture.find('x'), std::string::npos) << song;
        if (r.status == 0) EXPECT_FALSE(read_capture(dir / "c.txt").empty()) << song;
        else EXPECT_EQ(capture, "") << song;
    }
}

// A file that was there before stays as it was until the new one is whole,
// whichever output it is; nothing else is left beside it.
TEST_F(OutputErrors, AnOldFileStaysWhenTheNewOneFails) {
    struct Case {
        const char* option;
        const char* starts;   // what the new file begins with (a capture: a time)
    } cases[] = {
        {"--export=out", "MThd"},
        {"--offline --capture=out", "1"},
        {"--offline --until=500 --screen-text=100:out", " KAVEL"},
    };
    const std::set<std::string> before = folder_names(dir);
    for (const Case& c : cases) {
        std::ofstream(dir / "out") << "the old file";
        KavelResult r = run_kavel(std::string(c.option) + " song.rcp",
                                  KavelRun().in(dir).with_env("trap '' XFSZ; ulimit -f 1;"));
        EXPECT_EQ(r.status, 1) << c.option;
        EXPECT_EQ(read_file(dir / "out"), "the old file") << c.option;
        r = run_kavel(std::string(c.option) + " song.rcp", KavelRun().in(dir));
        EXPECT_EQ(r.status, 0) << c.option << ": " << r.err;
        EXPECT_EQ(read_file(dir / "out").substr(0, std::strlen(c.starts)), c.starts) << c.option;
        fs::remove(dir / "out");
        EXPECT_EQ(folder_names(dir), before) << c.option;
    }
}

// Offline options that ask for two files of one name are refused before the run.
TEST_F(OutputErrors, ExportAndRenderOfOneName) {
    fs::create_symlink("x", dir / "link");
    const std::set<std::string> before = folder_names(dir);
    for (const char* names : {"--export=x --render=x", "--export=x --render=./x", "--export=link --render=x"}) {
        KavelResult r = run_kavel(std::string(names) + " --soundfont=" + soundfont + " song.rcp", KavelRun().in(dir));
        EXPECT_EQ(r.status, 1) << names;
        EXPECT_NE((r.out + r.err).find("--export and --render name the same file"), std::string::npos)
            << names << ": " << r.out << r.err;
        EXPECT_EQ(folder_names(dir), before) << names;
    }
}

}  // namespace

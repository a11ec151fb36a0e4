// "-" is standard output for every output of a run, and standard output
// then holds that output alone; a reader that goes away early (`| head`)
// ends the run as it ends cat: quietly, by SIGPIPE.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "testing/files.h"
#include "testing/pty_run.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

class StandardOutput : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_stdout");
    void SetUp() override {
        SongBuilder s;
        s.title = "Busy";
        for (int i = 0; i < 20000; ++i) s.tracks[0].add(note(uint8_t(48 + i % 24), 1, 1, 100));
        ASSERT_TRUE(s.write((dir / "song.rcp").string()));
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(StandardOutput, DashIsStandardOutputForEveryOutput) {
    const char* const soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    struct Case {
        std::string arguments;
        std::string starts;
        std::string said = "";   // the line of a file made, naming no file "-"
    } cases[] = {
        {"--export=-", "MThd", "kavel: wrote the MIDI file to standard output: "},
        {std::string("--soundfont=") + soundfont + " --render=-", "RIFF",
         "kavel: wrote the sound file to standard output: "},
        {"--offline --capture=-", "1"},
        {"--offline --until=500 --screenshot=100:-", "\x89PNG"},
        {"--offline --until=500 --screen-text=100:-", " KAVEL"},
    };
    for (const Case& c : cases) {
        const KavelResult r = run_kavel(c.arguments + " song.rcp", KavelRun().in(dir));
        EXPECT_EQ(r.status, 0) << c.arguments << ": " << r.err;
        EXPECT_EQ(r.out.substr(0, c.starts.size()), c.starts) << c.arguments;
        EXPECT_FALSE(fs::exists(dir / "-")) << c.arguments;
        EXPECT_EQ(r.err.find("wrote -"), std::string::npos) << c.arguments << ": " << r.err;
        if (!c.said.empty()) EXPECT_NE(r.err.find(c.said), std::string::npos) << c.arguments << ": " << r.err;
    }
    // The program's own lines keep off an output there: the song's line
    // goes to standard error.
    const KavelResult r = run_kavel("--offline --capture=- missing.rcp", KavelRun().in(dir));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("missing.rcp: no such file"), std::string::npos) << r.err;
}

TEST_F(StandardOutput, AReaderThatGoesAwayEndsTheRunQuietly) {
    for (const char* output : {"--offline --capture=-", "--export=-"}) {
        const PtyResult r = run_in_pty(std::string("KAVEL ") + output + " song.rcp | head -c 1 >/dev/null; "
                                           "echo \"status ${PIPESTATUS[0]}\"",
                                       PtyRun().in(dir));
        // Its files hold more than a pipe: the writes meet the closed pipe.
        EXPECT_NE(r.output.find("status " + std::to_string(128 + SIGPIPE) + "\r\n"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("kavel:"), std::string::npos) << r.output;
    }
}

}  // namespace

// Outputs named by a FIFO that nobody reads yet: the run says in one line
// that it waits for a reader, writes once one comes, and ends by a signal
// during the wait as by any other, its silencing sent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "host/shared/output_wait.h"
#include "machine/keyboard.h"
#include "machine/settings.h"
#include "testing/capture.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

const char* const soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const std::string waiting = "waiting for a reader of the FIFO f";

class FifoOutputs : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_fifo");
    void SetUp() override {
        SongBuilder song;
        song.title = "FIFO";
        for (int i = 0; i < 40; ++i) song.tracks[0].add(note(uint8_t(60 + i % 12), 24, 20, 100));
        ASSERT_TRUE(song.write((dir / "song.rcp").string()));
        ASSERT_EQ(::mkfifo((dir / "f").c_str(), 0600), 0);
    }
    void TearDown() override { fs::remove_all(dir); }
};

// A reader that comes once the run has said that it waits for one (its
// standard error goes to err.txt), and reads to the end.
struct LateReader {
    fs::path dir;
    std::atomic<bool> run_over{false};
    std::string read;
    bool came = false;
    std::thread thread;

    explicit LateReader(const fs::path& folder) : dir(folder) {
        thread = std::thread([this] {
            while (read_file(dir / "err.txt").find(waiting) == std::string::npos) {
                if (run_over.load()) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            const int fd = ::open((dir / "f").c_str(), O_RDONLY);
            if (fd < 0) return;
            came = true;
            char buffer[4096];
            ssize_t n;
            while ((n = ::read(fd, buffer, sizeof buffer)) > 0) read.append(buffer, size_t(n));
            ::close(fd);
        });
    }
    // The run has ended: a reader still waiting for the line gives up.
    void join() {
        run_over.store(true);
        thread.join();
    }
};

TEST_F(FifoOutputs, EachOutputWaitsForItsReaderAndThenWritesIntoIt) {
    struct Case {
        std::string option;
        std::string holds;   // what the reader must get
    };
    std::vector<Case> cases = {
        {"--capture=f", " 0 F0 41 10 42 12 40 00 7F 00 41 F7\n"},
        {"--export=f", "MThd"},
        {"--screenshot=300:f", "\x89PNG"},
        {"--screen-text=300:f", "FIFO"},
    };
    if (fs::exists(soundfont)) cases.push_back({std::string("--soundfont=") + soundfont + " --render=f", "RIFF"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option);
        LateReader reader(dir);
        const KavelResult r =
            run_kavel("--offline " + c.option + " song.rcp", KavelRun().in(dir).with_timeout(30).redirected("2>err.txt"));
        reader.join();
        const std::string err = read_file(dir / "err.txt");
        EXPECT_EQ(r.status, 0) << err;
        ASSERT_TRUE(reader.came) << err;
        EXPECT_NE(reader.read.find(c.holds), std::string::npos) << reader.read.substr(0, 40);
        // One line for the wait.
        const size_t at = err.find(waiting);
        EXPECT_EQ(err.find(waiting, at + 1), std::string::npos) << err;
        EXPECT_TRUE(fs::exists(dir / "f"));   // the FIFO stays a FIFO
    }
}

// A signal while the run waits ends it with the machine's silencing, live
// (the window's dump) and offline (the run's files) alike.
TEST_F(FifoOutputs, ASignalDuringTheWaitEndsTheRunWithItsSilencing) {
    struct Case {
        std::string options;
        bool live;
        bool sounded;   // the song had begun when the wait began
    };
    const std::vector<Case> cases = {
        {"--offline --capture=cap.txt --export=f", false, false},
        {"--offline --capture=cap.txt --screen-text=300:f", false, true},
        // Live, the dump's moment is the wall clock's: late enough that the
        // song has sounded on a crowded machine too (it plays for 10 s).
        {"--capture=cap.txt --screenshot=3000:f", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        std::string prefix;
        if (c.live && !live_display(prefix)) {
            std::printf("no display and no xvfb-run: the live case is left out\n");
            continue;
        }
        const KavelResult r =
            run_kavel(c.options + " song.rcp", KavelRun()
                                                   .in(dir)
                                                   .with_env(c.live ? prefix + "env SDL_AUDIODRIVER=dummy" : "")
                                                   .with_timeout(30)
                                                   .stopped_by(SIGTERM)
                                                   .when_stderr_has(waiting));
        EXPECT_TRUE(r.signal_sent) << r.err;
        EXPECT_EQ(r.status, 128 + SIGTERM) << r.err;
        const std::vector<CapturedMessage> cap = read_capture(dir / "cap.txt");
        if (c.sounded) {
            EXPECT_FALSE(note_ons(cap).empty()) << r.err;
            EXPECT_EQ(notes_left_sounding(cap), "") << r.err;
        }
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename().string().find(".kavel-"), std::string::npos) << entry.path();
    }
}

// ESC gives the wait up as a quit does, and stays in the keyboard for the
// program to read (and ask its question).
TEST_F(FifoOutputs, EscGivesTheWaitUpAndIsLeftForTheProgram) {
    machine_reset();
    keyboard_push(bios_key_word(PcKey::esc, false), false);
    errno = 0;
    EXPECT_EQ(output_open((dir / "f").string(), O_WRONLY), -1);
    EXPECT_EQ(errno, EINTR);
    EXPECT_TRUE(keyboard_holds(bios_key_word(PcKey::esc, false)));
    keyboard_reset();
    keyboard_request_quit();
    EXPECT_EQ(output_open((dir / "f").string(), O_WRONLY), -1);
    machine_reset();
}

}  // namespace

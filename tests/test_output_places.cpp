// What is already at an output's name is respected: a device, a FIFO or a
// descriptor is written into as it is and stays what it was; a file that is
// replaced keeps its mode and owner, and one the user may not write is
// refused; a file-size limit is one line; two outputs that are one file, and
// a --serial that is no device, are refused before the run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

const char* const soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
// A user who is not root, for what root may do anyway (write a file of mode 0444).
constexpr const char* as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups";

class OutputPlaces : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_output_places");
    std::string song_bytes;

    void SetUp() override {
        SongBuilder song;
        song.title = "Places";
        for (int i = 0; i < 16; ++i) song.tracks[0].add(note(uint8_t(60 + i % 12), 12, 10, 100));
        ASSERT_TRUE(song.write((dir / "song.rcp").string()));
        song_bytes = read_file(dir / "song.rcp");
    }
    void TearDown() override { fs::remove_all(dir); }

    std::set<std::string> names() const {
        std::set<std::string> found;
        for (const auto& entry : fs::directory_iterator(dir)) found.insert(entry.path().filename().string());
        return found;
    }
};

// Reads a FIFO from its other end while a run writes into it.
struct FifoReader {
    fs::path path;
    std::string got;
    std::thread thread;
    explicit FifoReader(const fs::path& fifo) : path(fifo) {
        thread = std::thread([this] {
            const int fd = ::open(path.c_str(), O_RDONLY);
            char buffer[4096];
            for (ssize_t n; fd >= 0 && (n = ::read(fd, buffer, sizeof buffer)) > 0;) got.append(buffer, size_t(n));
            if (fd >= 0) ::close(fd);
        });
    }
    // After the run: a reader still waiting for a writer is let go.
    std::string finish() {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        thread.join();
        return got;
    }
};

TEST_F(OutputPlaces, AFifoIsWrittenIntoAndStaysAFifo) {
    struct Case {
        std::string arguments;
        std::string starts;   // what the reader gets first
    } cases[] = {
        {"--export=out song.rcp", "MThd"},
        {std::string("--soundfont=") + soundfont + " --render=out song.rcp", "RIFF"},
        {"--offline --capture=out song.rcp", "1"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(::mkfifo((dir / "out").c_str(), 0600), 0);
        FifoReader reader(dir / "out");
        KavelResult r = run_kavel(c.arguments, KavelRun().in(dir).with_timeout(30));
        const std::string got = reader.finish();
        EXPECT_EQ(r.status, 0) << c.arguments << ": " << r.err;
        EXPECT_EQ(got.substr(0, c.starts.size()), c.starts) << c.arguments;
        struct stat st {};
        ASSERT_EQ(::lstat((dir / "out").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode)) << c.arguments;
        EXPECT_EQ(names(), (std::set<std::string>{"out", "song.rcp"})) << c.arguments;
        fs::remove(dir / "out");
    }
}

// A render into a pipe has a header of a stream of unknown length.
TEST_F(OutputPlaces, StandardOutputIsWrittenIntoAsItStands) {
    KavelResult r = run_kavel("--export=/dev/stdout song.rcp", KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, 4), "MThd");
    r = run_kavel(std::string("--soundfont=") + soundfont + " --render=/dev/stdout song.rcp", KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_GT(r.out.size(), 44u);
    EXPECT_EQ(r.out.substr(0, 4), "RIFF");
    EXPECT_EQ(r.out.substr(4, 4), std::string(4, '\xFF'));
    // Standard output appended to a file: what was there stays.
    std::ofstream(dir / "log") << "before\n";
    r = run_kavel("--export=/dev/stdout song.rcp", KavelRun().in(dir).redirected(">>log"));
    EXPECT_EQ(r.status, 0) << r.err;
    const std::string log = read_file(dir / "log");
    EXPECT_EQ(log.substr(0, 11), "before\nMThd");
    EXPECT_EQ(names(), (std::set<std::string>{"log", "song.rcp"}));
}

TEST_F(OutputPlaces, ADeviceNodeIsWrittenIntoAndStaysADevice) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root makes device nodes";
    const fs::path null_node = dir / "null";
    ASSERT_EQ(::mknod(null_node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    for (const std::string& arguments : std::vector<std::string>{"--export=null song.rcp", "--offline --capture=null song.rcp",
                                        "--offline --screenshot=100:null song.rcp"}) {
        KavelResult r = run_kavel(arguments, KavelRun().in(dir));
        EXPECT_EQ(r.status, 0) << arguments << ": " << r.err;
        struct stat st {};
        ASSERT_EQ(::lstat(null_node.c_str(), &st), 0);
        EXPECT_TRUE(S_ISCHR(st.st_mode)) << arguments;
        EXPECT_EQ(st.st_rdev, makedev(1, 3)) << arguments;
        EXPECT_EQ(names(), (std::set<std::string>{"null", "song.rcp"})) << arguments;
    }
}

TEST_F(OutputPlaces, AReplacedFileKeepsItsModeAndOwner) {
    for (const char* output : {"--export=out.mid", "--offline --capture=out.mid",
                               "--offline --until=500 --screenshot=100:out.mid"})
        for (const mode_t mode : {mode_t(0600), mode_t(0640), mode_t(0755)}) {
            std::ofstream(dir / "out.mid") << "old";
            ::chmod((dir / "out.mid").c_str(), mode);
            KavelResult r = run_kavel(std::string(output) + " song.rcp", KavelRun().in(dir));
            EXPECT_EQ(r.status, 0) << output << ": " << r.err;
            struct stat st {};
            ASSERT_EQ(::stat((dir / "out.mid").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, mode) << output;
            EXPECT_NE(read_file(dir / "out.mid"), "old") << output;
            EXPECT_EQ(names(), (std::set<std::string>{"out.mid", "song.rcp"})) << output;
        }
    if (::geteuid() != 0) return;
    // Root's run over another user's file leaves it that user's.
    ASSERT_EQ(::chown((dir / "out.mid").c_str(), 65534, 65534), 0);
    KavelResult r = run_kavel("--export=out.mid song.rcp", KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::stat((dir / "out.mid").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

// As the shell's > refuses it: a file of mode 0444 in a folder the user may write.
TEST_F(OutputPlaces, AFileTheUserMayNotWriteIsRefused) {
    std::string user;
    if (::geteuid() == 0) {
        if (std::system("setpriv --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "no setpriv";
        user = as_nobody;
        // A build under a folder closed to others (a home of mode 700) cannot be run as nobody.
        if (std::system((user + " test -x '" + std::string(KAVEL_BINARY_PATH) + "'").c_str()) != 0)
            GTEST_SKIP() << "the user nobody may not run " << KAVEL_BINARY_PATH;
        ::chmod(dir.c_str(), 0777);
        ::chmod((dir / "song.rcp").c_str(), 0644);
    }
    for (const char* output : {"--export=out.mid", "--offline --capture=out.mid", "--offline --screenshot=100:out.mid"}) {
        std::ofstream(dir / "out.mid") << "old";
        ::chmod((dir / "out.mid").c_str(), 0444);
        KavelResult r = run_kavel(std::string(output) + " song.rcp", KavelRun().in(dir).with_env(user));
        EXPECT_EQ(r.status, 1) << output << ": " << r.err;
        EXPECT_NE(r.err.find("out.mid: Permission denied"), std::string::npos) << output << ": " << r.err;
        EXPECT_EQ(read_file(dir / "out.mid"), "old") << output;
        EXPECT_EQ(names(), (std::set<std::string>{"out.mid", "song.rcp"})) << output;
        fs::remove(dir / "out.mid");
    }
}

// Without a trap in the shell the limit's signal would kill the run.
TEST_F(OutputPlaces, AFileSizeLimitIsOneLine) {
    SongBuilder song;
    for (int i = 0; i < 400; ++i) song.tracks[0].add(note(uint8_t(60 + i % 12), 6, 5, 100));
    ASSERT_TRUE(song.write((dir / "song.rcp").string()));
    for (const std::string& output : std::vector<std::string>{"--export=out.mid", std::string("--soundfont=") + soundfont + " --render=out.wav"}) {
        KavelResult r = run_kavel(output + " song.rcp", KavelRun().in(dir).with_env("ulimit -f 1;"));
        EXPECT_EQ(r.status, 1) << output << ": " << r.err;
        EXPECT_NE(r.err.find(": File too large"), std::string::npos) << output << ": " << r.err;
        EXPECT_EQ(names(), (std::set<std::string>{"song.rcp"})) << output;
    }
}

TEST_F(OutputPlaces, TwoOutputsThatAreOneFileAreRefused) {
    fs::create_symlink("x.mid", dir / "link");
    std::ofstream(dir / "there.txt") << "kept";
    fs::create_hard_link(dir / "there.txt", dir / "other.txt");
    const std::set<std::string> before = names();
    const std::string sf = std::string(" --soundfont=") + soundfont;
    for (const std::string& outputs : std::vector<std::string>{"--export=x.mid --capture=x.mid", "--export=x.mid --capture=./x.mid",
                                      "--export=link --render=x.mid" + sf, "--offline --capture=there.txt "
                                      "--screen-text=100:other.txt", "--offline --screenshot=100:a.png "
                                      "--screenshot=200:a.png"}) {
        KavelResult r = run_kavel(outputs + " song.rcp", KavelRun().in(dir));
        EXPECT_EQ(r.status, 1) << outputs;
        EXPECT_NE(r.err.find("kavel: --"), std::string::npos) << outputs << ": " << r.err;
        EXPECT_NE(r.err.find("name the same file"), std::string::npos) << outputs << ": " << r.err;
        EXPECT_EQ(r.out, "") << outputs;
        EXPECT_EQ(names(), before) << outputs;
        EXPECT_EQ(read_file(dir / "there.txt"), "kept") << outputs;
    }
    // A pipe is one file too; a device that stores nothing may take both.
    KavelResult r = run_kavel("--export=/dev/stdout --capture=- song.rcp", KavelRun().in(dir));
    EXPECT_EQ(r.status, 1) << r.err;
    r = run_kavel("--offline --capture=/dev/null --screen-text=100:/dev/null song.rcp", KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
}

// No output ever lands on the song it plays, however either is named: by
// its name, through "./", by its whole path, through a symbolic link, by a
// hard link, or the song named without its extension as DOS finds it. The
// run says so in one line and fails; the song and the folder are as they were.
TEST_F(OutputPlaces, NoOutputIsTheSong) {
    fs::create_symlink("song.rcp", dir / "link.rcp");
    fs::create_hard_link(dir / "song.rcp", dir / "hard.rcp");
    const std::set<std::string> before = names();
    const std::string whole = (dir / "song.rcp").string();
    struct Naming {
        const char* what;
        std::string output, song;
    } namings[] = {
        {"its name", "song.rcp", "song.rcp"},       {"./", "./song.rcp", "song.rcp"},
        {"its path", whole, "song.rcp"},            {"a link to it", "link.rcp", "song.rcp"},
        {"the song by a link", "song.rcp", "link.rcp"}, {"a hard link", "hard.rcp", "song.rcp"},
        {"no extension", "song.rcp", "song"},
    };
    const std::string sf = std::string("--soundfont=") + soundfont + " ";
    struct Output {
        std::string option;   // the output's name follows
        std::string line;     // what the line says after the name
    } outputs[] = {
        {"--export=", " is the song itself; it is not overwritten"},
        {sf + "--render=", " is the song itself; it is not overwritten"},
        {"--offline --capture=", " is the song itself; it is not overwritten"},
        {"--offline --until=500 --screenshot=100:", " is the song itself; it is not overwritten"},
        {"--offline --until=500 --screen-text=100:", " is the song itself; it is not overwritten"},
        {"-IRS1 --offline --until=500 --serial=", ": not a serial device"},
    };
    for (const Output& o : outputs)
        for (const Naming& n : namings) {
            const KavelResult r = run_kavel(o.option + "'" + n.output + "' " + n.song, KavelRun().in(dir));
            const std::string what = o.option + " " + n.what;
            EXPECT_EQ(r.status, 1) << what << ": " << r.err;
            EXPECT_NE(r.err.find(n.output + o.line), std::string::npos) << what << ": " << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << what << ": " << r.err;
            EXPECT_EQ(read_file(dir / "song.rcp"), song_bytes) << what;
            EXPECT_EQ(names(), before) << what;
        }
    // Standard output that is the song, appended to: the song is kept too.
    const KavelResult r = run_kavel("--offline --capture=- song.rcp", KavelRun().in(dir).redirected(">>song.rcp"));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(read_file(dir / "song.rcp"), song_bytes);
}

// A run refused because one output is the song makes none of the others,
// not even those whose time came before the song was opened.
TEST_F(OutputPlaces, ARunRefusedForOneOutputMakesNone) {
    const std::set<std::string> before = names();
    const struct {
        const char *option, *fresh;   // the option, up to its file's name
    } outputs[] = {{"--export=", "x.mid"}, {"--capture=", "x.cap"}, {"--screenshot=100:", "x.png"},
                   {"--screen-text=100:", "x.txt"}};
    for (size_t song = 0; song < std::size(outputs); ++song) {
        std::string arguments = "--offline --until=500";
        for (size_t i = 0; i < std::size(outputs); ++i)
            arguments += std::string(" ") + outputs[i].option + (i == song ? "song.rcp" : outputs[i].fresh);
        const KavelResult r = run_kavel(arguments + " song.rcp", KavelRun().in(dir));
        EXPECT_EQ(r.status, 1) << arguments << ": " << r.err;
        EXPECT_EQ(r.err, "kavel: song.rcp is the song itself; it is not overwritten\n") << arguments;
        EXPECT_EQ(names(), before) << arguments;
        EXPECT_EQ(read_file(dir / "song.rcp"), song_bytes) << arguments;
    }
    // In a folder run each song's run is refused the same way, and the
    // summary counts no file.
    fs::create_directory(dir / "f");
    fs::copy_file(dir / "song.rcp", dir / "f" / "odd.txt");
    const KavelResult r = run_kavel("--offline --capture=f/ --screenshot=100:f/ f", KavelRun().in(dir));
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("0 of 1 songs written, 1 failed"), std::string::npos) << r.err;
    EXPECT_EQ(fs::directory_iterator(dir / "f")->path().filename(), "odd.txt");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "f"), fs::directory_iterator()), 1) << r.err;
}

TEST_F(OutputPlaces, SerialIsOnlyADevice) {
    ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
    for (const char* device : {"song.rcp", "missing", "."}) {
        KavelResult r = run_kavel(std::string("-IRS1 --offline --until=500 --serial=") + device + " song.rcp",
                                  KavelRun().in(dir));
        EXPECT_EQ(r.status, 1) << device;
        EXPECT_NE(r.err.find(std::string("kavel: --serial=") + device + ": "), std::string::npos) << r.err;
        EXPECT_EQ(read_file(dir / "song.rcp"), song_bytes);
    }
    for (const char* device : {"fifo", "/dev/null"}) {
        KavelResult r = run_kavel(std::string("-IRS1 --offline --until=500 --serial=") + device + " song.rcp",
                                  KavelRun().in(dir));
        EXPECT_EQ(r.status, 0) << device << ": " << r.err;
    }
    EXPECT_EQ(names(), (std::set<std::string>{"fifo", "song.rcp"}));
}

}  // namespace

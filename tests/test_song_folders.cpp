// A folder of a collection: every member of the family found by its first
// bytes, below it too; every entry left out said, naming it; a file for each
// song under its folder's path; the lines and the summary of a run of many.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/files.h"
#include "testing/pty_run.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

SongBuilder short_song(SongFormat format, uint8_t key) {
    SongBuilder s;
    s.format = format;
    s.title = "Short";
    for (int i = 0; i < 3; ++i) s.tracks[0].add(note(key, 48, 40, 100));
    return s;
}

SongBuilder endless_song() {
    SongBuilder s;
    s.title = "Endless";
    s.tracks[0].add(loop_start()).add(note(60, 12, 10, 100)).add(loop_end(0));
    return s;
}

std::vector<std::string> files_under(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (!e.is_directory()) found.push_back(fs::relative(e.path(), folder).string());
    std::sort(found.begin(), found.end());
    return found;
}

// Every line of a folder run but its summary begins with the name of a song
// as the user named it: "kavel: SONG: ..." (a song's name inside an output's
// name is not it); the lines that do not, returned.
std::vector<std::string> lines_naming_none(const std::string& err, const std::vector<std::string>& songs) {
    std::vector<std::string> bad;
    for (size_t at = 0, end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = err.substr(at, end - at);
        if (line.find(" songs written, ") != std::string::npos) continue;
        bool named = false;
        for (const std::string& song : songs) named = named || line.rfind("kavel: " + song + ": ", 0) == 0;
        if (!named) bad.push_back(line);
    }
    return bad;
}

class SongFolders : public ::testing::Test {
protected:
    fs::path dir = fresh_test_folder("kavel_folders");
    void TearDown() override { fs::remove_all(dir); }
    void song(const SongBuilder& s, const std::string& name) {
        fs::create_directories((dir / name).parent_path());
        ASSERT_TRUE(s.write((dir / name).string()));
    }

    // Songs of every member under varied names, and the things a collection
    // also holds.
    void make_collection() {
        song(short_song(SongFormat::rcp, 60), "songs/A/theme.rcp");
        song(short_song(SongFormat::g36, 62), "songs/B/theme.rcp");
        song(short_song(SongFormat::g18, 64), "songs/曲 一.G18");
        song(short_song(SongFormat::r36, 65), "songs/x.R36");
        song(short_song(SongFormat::rcp, 67), "songs/no extension");
        song(short_song(SongFormat::rcp, 69), "songs/dup.rcp");
        song(short_song(SongFormat::g36, 71), "songs/dup.RCP");
        std::ofstream(dir / "songs" / "notes.txt") << "not a song";
        ASSERT_TRUE(write_bytes((dir / "songs" / "SETUP.CM6").string(), make_cm6_file()));
        ASSERT_TRUE(write_bytes((dir / "songs" / "A" / "gs.gsd").string(), make_gsd_file()));
        std::ofstream(dir / "songs" / "empty.rcp");
        fs::create_directory(dir / "songs" / "folder.rcp");
        fs::create_directory_symlink("..", dir / "songs" / "A" / "up");
        fs::create_symlink("gone.rcp", dir / "songs" / "dangling.rcp");
        fs::create_symlink("ring2", dir / "songs" / "ring1");
        fs::create_symlink("ring1", dir / "songs" / "ring2");
        fs::create_symlink("x.R36", dir / "songs" / "y.rcp");
    }
};

TEST_F(SongFolders, EveryMemberBelowAFolderAndEverySkipSaid) {
    make_collection();
    const KavelResult r = run_kavel("--export=out/ songs", KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_under(dir / "out"),
              (std::vector<std::string>{"A/theme.mid", "B/theme.mid", "dup.RCP.mid", "dup.rcp.mid", "no extension.mid",
                                        "x.mid", "曲 一.mid"}));
    for (const char* line : {
             "kavel: songs/notes.txt: not a song of the RCP family; skipped\n",
             "kavel: songs/SETUP.CM6: a CM6 control file, sent with the songs that name it; not a song\n",
             "kavel: songs/A/gs.gsd: a GSD control file, sent with the songs that name it; not a song\n",
             "kavel: songs/empty.rcp: an empty file; skipped\n",
             "kavel: songs/A/up: a loop: the folder songs again; skipped\n",
             "kavel: songs/dangling.rcp: a link to nothing; skipped\n",
             "kavel: songs/ring1: a loop of links; skipped\n",
             "kavel: songs/y.rcp: the same file as songs/x.R36; skipped\n",
             "kavel: 7 of 7 songs written, 0 failed, ",
         })
        EXPECT_NE(r.err.find(line), std::string::npos) << line << "\n" << r.err;
    EXPECT_NE(r.err.find("kavel: songs/no extension: wrote out/no extension.mid"), std::string::npos) << r.err;
    // The folder named as a song is searched, and holds none.
    EXPECT_NE(r.err.find("kavel: songs/folder.rcp: a folder, and no song in it; skipped\n"), std::string::npos)
        << r.err;

    // Each file is the export of its song alone.
    const KavelResult alone = run_kavel("--export=alone.mid \"songs/曲 一.G18\"", KavelRun().in(dir));
    ASSERT_EQ(alone.status, 0) << alone.err;
    EXPECT_EQ(read_file(dir / "out" / "曲 一.mid"), read_file(dir / "alone.mid"));

    // Files made inside the folder searched are not searched for songs.
    for (int run = 0; run < 2; ++run) {
        const KavelResult inside = run_kavel("--export=songs/out/ songs", KavelRun().in(dir));
        EXPECT_EQ(inside.status, 0) << inside.err;
        EXPECT_EQ(inside.err.find(".mid: not a song"), std::string::npos) << inside.err;
        if (run == 1)
            EXPECT_NE(inside.err.find("kavel: songs/out: the folder the run's files go to; skipped\n"), std::string::npos)
                << inside.err;
    }
    fs::remove_all(dir / "songs" / "out");

    // Without the subfolders: each said once, and the songs at the top only.
    const KavelResult flat = run_kavel("--no-recursive --export=flat/ songs", KavelRun().in(dir));
    EXPECT_EQ(flat.status, 0) << flat.err;
    EXPECT_EQ(files_under(dir / "flat"), (std::vector<std::string>{"dup.RCP.mid", "dup.rcp.mid", "no extension.mid",
                                                                  "x.mid", "曲 一.mid"}));
    EXPECT_NE(flat.err.find("kavel: songs/A: a folder (--no-recursive); skipped\n"), std::string::npos) << flat.err;
    EXPECT_NE(flat.err.find("kavel: songs/folder.rcp: a folder (--no-recursive); skipped\n"), std::string::npos)
        << flat.err;

    // A folder of no song says where it looked.
    fs::create_directories(dir / "none" / "deeper");
    std::ofstream(dir / "none" / "deeper" / "a.rcp") << "RIFF";
    const KavelResult none = run_kavel("--offline none", KavelRun().in(dir));
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err,
              "kavel: none/deeper/a.rcp: not a song of the RCP family; skipped\n"
              "kavel: none: no song of the RCP family in this folder or below it\n");
}

// Equal names from two folders given one by one keep the paths they were
// given by; a song's place never climbs out of the folder of the files.
TEST_F(SongFolders, EqualNamesKeepTheirPaths) {
    song(short_song(SongFormat::rcp, 60), "one/two.rcp");
    song(short_song(SongFormat::rcp, 62), "more/two.rcp");
    song(short_song(SongFormat::rcp, 64), "three.rcp");
    const KavelResult r = run_kavel("--export=out/ ./one/two.rcp ../" + dir.filename().string() + "/more/two.rcp three.rcp",
                                    KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_under(dir / "out"), (std::vector<std::string>{
                                            dir.filename().string() + "/more/two.mid", "one/two.mid", "three.mid"}));
    // Each line names its song, also where an output's name holds it
    // (two songs whose paths without ".." are one: "two.rcp (1).mid").
    song(short_song(SongFormat::rcp, 65), "two.rcp");
    const KavelResult up = run_kavel("--export=../by/ two.rcp ../two.rcp", KavelRun().in(dir / "one"));
    EXPECT_EQ(up.status, 0) << up.err;
    EXPECT_EQ(lines_naming_none(up.err, {"two.rcp", "../two.rcp"}), std::vector<std::string>{}) << up.err;
}

// Captures and screen dumps of several songs go one a song into a folder;
// one file for them all is refused before any song plays, in one line.
TEST_F(SongFolders, CapturesAndDumpsOneASong) {
    song(short_song(SongFormat::rcp, 60), "songs/a.rcp");
    song(short_song(SongFormat::g36, 62), "songs/sub/b.rcp");
    const KavelResult r = run_kavel("--offline --until=2500 --capture=cap/ --screenshot=100:pics/ "
                                    "--screen-text=100:texts/ --screen-text=2000:texts/ songs",
                                    KavelRun().in(dir));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(files_under(dir / "cap"), (std::vector<std::string>{"a.txt", "sub/b.txt"}));
    EXPECT_EQ(files_under(dir / "pics"), (std::vector<std::string>{"a.png", "sub/b.png"}));
    EXPECT_EQ(files_under(dir / "texts"),
              (std::vector<std::string>{"a-100ms.screen.txt", "a-2000ms.screen.txt", "sub/b-100ms.screen.txt",
                                        "sub/b-2000ms.screen.txt"}));
    EXPECT_NE(read_file(dir / "cap" / "sub" / "b.txt").find(" 90 3E 64"), std::string::npos);

    // A song whose run failed after making some of its files is counted so,
    // again when its files replace those of an earlier run.
    for (int run = 0; run < 2; ++run) {
        const KavelResult part = run_kavel("--offline --export=part/ --screenshot=60000:part/ songs", KavelRun().in(dir));
        EXPECT_EQ(part.status, 1);
        EXPECT_EQ(files_under(dir / "part"), (std::vector<std::string>{"a.mid", "sub/b.mid"}));
        EXPECT_NE(part.err.find("kavel: 0 of 2 songs written, 2 in part, 0 failed, "), std::string::npos) << part.err;
    }

    struct Refused {
        std::string arguments;
        std::string line;
    } refused[] = {
        {"--export=out/ --capture=cap.txt songs", "kavel: --capture=cap.txt would hold one song only: "
                                                 "--capture=DIR/ makes one a song\n"},
        {"--export=out/ --capture=- songs", "kavel: --capture=- would mix the songs of runs side by side: "
                                           "--capture=DIR/ makes one a song\n"},
        {"--offline --screenshot=100:s.png songs", "kavel: --screenshot=MS:s.png would hold the last song only: "
                                                   "MS:DIR/ makes one a song\n"},
        {"--capture=cap/ songs", "kavel: one file a song (DIR/) is made offline: add --offline\n"},
    };
    for (const Refused& c : refused) {
        const KavelResult no = run_kavel(c.arguments, KavelRun().in(dir));
        EXPECT_EQ(no.status, 1) << c.arguments;
        EXPECT_EQ(no.err, c.line) << c.arguments;
        EXPECT_EQ(no.out, "") << c.arguments;
    }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// What would fail every song alike (a folder that cannot take the files, a
// SoundFont that does not load) is one line before any song runs.
TEST_F(SongFolders, AnUnusableFolderIsSaidOnce) {
    song(short_song(SongFormat::rcp, 60), "songs/a.rcp");
    song(short_song(SongFormat::rcp, 62), "songs/b.rcp");
    std::ofstream(dir / "file") << "x";
    fs::create_directory(dir / "ro");
    std::string user;
    if (::geteuid() == 0) {
        user = "setpriv --reuid=65534 --regid=65534 --clear-groups";
        fs::permissions(dir, fs::perms::all);
        fs::permissions(dir / "songs", fs::perms::all);
    }
    ::chmod((dir / "ro").c_str(), 0555);
    struct Case {
        const char* output;
        const char* line;
    } cases[] = {
        {"ro/", "kavel: cannot write in the folder ro: permission denied\n"},
        {"ro/sub/", "kavel: cannot make the folder ro/sub: permission denied\n"},
        {"file/sub/", "kavel: file is not a folder\n"},
    };
    for (const Case& c : cases) {
        const KavelResult r = run_kavel(std::string("--export=") + c.output + " songs", KavelRun().in(dir).with_env(user));
        EXPECT_EQ(r.status, 1) << c.output;
        EXPECT_EQ(r.err, c.line) << c.output;
    }
    // A SoundFont that does not load, for renders and for a live run alike:
    // no SoundFont file, and one that begins as one but is cut short.
    std::vector<std::string> soundfonts = {"file"};
    const std::string whole = read_file("/usr/share/sounds/sf2/TimGM6mb.sf2");
    if (!whole.empty()) {
        std::ofstream(dir / "cut.sf2") << whole.substr(0, 4096);
        soundfonts.push_back("cut.sf2");
    }
    for (const std::string& soundfont : soundfonts)
        for (const char* run : {"--render=out/ songs", "songs/a.rcp"}) {
            const KavelResult r =
                run_kavel("--soundfont=" + soundfont + " " + run, KavelRun().in(dir).with_env("env -u DISPLAY"));
            EXPECT_EQ(r.status, 1) << run;
            EXPECT_EQ(r.err.rfind("kavel: cannot load the SoundFont " + soundfont + ": ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
    EXPECT_FALSE(fs::exists(dir / "out"));
}

// A quit signal in a run of many (SIGTERM: a background job of a shell
// ignores SIGINT): the summary counts the files there are, the songs it cut
// short and those it never started. One processor: the songs run one after
// the other; the second one's file is a FIFO that no one reads, where its
// run waits until the signal, which comes once that run is there (the run
// of song 1 has ended before it starts).
TEST_F(SongFolders, AnInterruptedRunCountsWhatIsThere) {
    for (const char* name : {"songs/1.rcp", "songs/2.rcp", "songs/3.rcp"}) song(short_song(SongFormat::rcp, 60), name);
    fs::create_directory(dir / "out");
    ASSERT_EQ(::mkfifo((dir / "out" / "2.mid").c_str(), 0600), 0);
    const PtyResult r = run_in_pty(
        "taskset -c 0 KAVEL --export=out/ songs & "
        "until pgrep -P $! -f songs/2.rcp >/dev/null; do sleep 0.05; done; "
        "kill -TERM $!; wait $!; echo \"status $?\"",
        PtyRun().in(dir).with_timeout(60));
    ASSERT_FALSE(r.timed_out) << r.output.substr(0, 2000);
    EXPECT_NE(r.output.find("kavel: 1 of 3 songs written, 0 failed, 1 interrupted, 1 not started, "),
              std::string::npos)
        << r.output;
    EXPECT_NE(r.output.find("status 143"), std::string::npos) << r.output;
    EXPECT_EQ(files_under(dir / "out"), (std::vector<std::string>{"1.mid", "2.mid"}));
}

// On a terminal a run of many draws one line under the songs' own: songs
// done of all, the time taken and left, the song last started, within the
// terminal's width; each song's lines name it.
TEST_F(SongFolders, OneProgressLineForTheRun) {
    for (int i = 0; i < 4; ++i) {
        SongBuilder s = endless_song();
        song(s, "songs/a very long name of a song, longer than a narrow terminal " + std::to_string(i) + ".rcp");
    }
    for (int columns : {120, 40}) {
        const PtyResult r = run_in_pty("taskset -c 0 KAVEL --export=out/ songs", PtyRun().in(dir).columns(columns));
        ASSERT_EQ(r.status, 0) << r.output;
        int drawn = 0;
        for (size_t at = 0; (at = r.output.find("\r[", at)) != std::string::npos; ++at) {
            const size_t end = r.output.find("\033[K", at);
            ASSERT_NE(end, std::string::npos) << r.output;
            const std::string line = r.output.substr(at + 1, end - at - 1);
            EXPECT_LT(int(line.size()), columns) << line;
            if (columns == 120 && line.find("[0/") != 0)
                EXPECT_NE(line.find(" left  songs/a very long name"), std::string::npos) << line;
            ++drawn;
        }
        EXPECT_GE(drawn, 4) << r.output;
        EXPECT_NE(r.output.find("[0/4]"), std::string::npos) << r.output;
        // The repeat's line names the song it is about.
        EXPECT_NE(r.output.find("kavel: songs/a very long name of a song, longer than a narrow terminal 2.rcp: "
                                "repeats for ever"),
                  std::string::npos)
            << r.output;
        fs::remove_all(dir / "out");
    }
}

}  // namespace

namespace {

// A file that ends inside its header plays as the program reads it (zeros
// past the end), and the run says so, naming the song.
TEST_F(SongFolders, ASongShorterThanItsHeaderSaysSo) {
    struct Case {
        SongFormat format;
        size_t keep;
        const char* line;
    } cases[] = {
        {SongFormat::rcp, 600, "kavel: short.rcp: the file ends inside its header (600 of 1414 bytes); "
                               "the rest reads as zeros\n"},
        {SongFormat::g36, 2000, "kavel: short.rcp: the file ends inside its header (2000 of 3224 bytes); "
                                "the rest reads as zeros\n"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> bytes = short_song(c.format, 60).build();
        std::ofstream(dir / "short.rcp", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(c.keep));
        const KavelResult r = run_kavel("--export=short.mid short.rcp", KavelRun().in(dir));
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err.find(c.line), 0u) << r.err;
        // Its export holds the tempo track alone, and says so in words.
        EXPECT_NE(r.err.find(" ticks, 1 track\n"), std::string::npos) << r.err;
    }
}

}  // namespace

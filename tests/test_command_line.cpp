// The command line: the program's options and messages through the real
// binary, the settings and the loaded block in-process, and the host's "--"
// options.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/host_options.h"
#include "frame/options.h"
#include "midi/midi_port.h"
#include "song/song_image.h"
#include "testing/files.h"
#include "testing/run_kavel.h"
#include "testing/song_builder.h"

namespace fs = std::filesystem;

namespace {

const std::string usage =
    "KAVEL For NEC PC-9801 and IBM PC/AT\n"
    "a light player and browser for RCP file\n"
    "Usage: KAVEL [option] <filename>\n"
    "Option:\n"
    "       -IMPU: use MPU-401 interface(Default)\n"
    "       -IRS1: use RS-232C interface COM1\n"
    "       -IRS2: use RS-232C interface COM2\n"
    "       -IRS3: use RS-232C interface COM3\n"
    "       -IRS4: use RS-232C interface COM4\n";
// Where it stands alone, a line pointing to --help follows it.
const std::string bare_usage = usage + "Try 'kavel --help' for the host options.\n";

const std::string not_found = "ファイルが見つかりません\n";
const std::string wrong_format = "データ形式が違います\n";
const std::string no_memory = "メモリが確保できませんでした\n";

class CommandLine : public ::testing::Test {
protected:
    fs::path dir;

    void SetUp() override { dir = fresh_test_folder("kavel_cli"); }
    void TearDown() override { fs::remove_all(dir); }

    // Runs the binary in dir with the arguments (a shell word list) under the
    // locale lang; standard output and the exit status.
    KavelResult run(const std::string& arguments, const char* lang = "C.UTF-8") const {
        const std::string env = std::string("env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES LANG=") + lang;
        return run_kavel(arguments, KavelRun().in(dir).with_env(env));
    }

    void write(const std::string& name, const std::vector<uint8_t>& bytes) const {
        fs::create_directories((dir / name).parent_path());
        std::ofstream f(dir / name, std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    void write_song(const std::string& name) const {
        SongBuilder song;
        song.title = "Test";
        song.tracks[0].add(note(60, 48, 40, 100));
        write(name, song.build());
    }
};

std::vector<uint8_t> magic_then_zeros(size_t size) {
    std::vector<uint8_t> bytes(size, 0);
    std::memcpy(bytes.data(), rcp_magic, std::min(size, rcp_magic_size));
    return bytes;
}

}  // namespace

// Every failure prints its line (and the usage where it belongs) and ends
// with status 1; the first error ends the run.
TEST_F(CommandLine, FailuresPrintTheirMessage) {
    write_song("song.rcp");
    std::vector<uint8_t> not_rcp = magic_then_zeros(2000);
    not_rcp[27] = 'c';
    write("bad.rcp", not_rcp);
    const std::string midi = "MThd\0\0\0\6\0\0\0\1\0\x60";
    write("song.mid", std::vector<uint8_t>(midi.begin(), midi.end()));
    write("dir.x/tune.rcp", magic_then_zeros(2000));
    ASSERT_EQ(mkfifo((dir / "pipe.rcp").c_str(), 0600), 0);

    struct Case {
        const char* arguments;
        std::string out;
    } cases[] = {
        {"", bare_usage},
        {"-X song.rcp", "Invalid option.\n\n" + bare_usage},
        {"- song.rcp", "Invalid option.\n\n" + bare_usage},
        {"/ song.rcp", "Invalid option.\n\n" + bare_usage},
        {"/IRS5 song.rcp", "Invalid option.\n\n" + bare_usage},
        {"-IRS1x", "Invalid option.\n\n" + bare_usage},
        {"-irs2 /impu", "No file name.\n\n" + bare_usage},
        // Several names are a list of songs: the options are wrong for all.
        {"a b -X", "Invalid option.\n\n" + bare_usage},
        {"-X a b", "Invalid option.\n\n" + bare_usage},
        {"missing.rcp", not_found},
        {"missing", not_found},
        {"dir.x/tune", not_found},                    // the "." of the folder: no ".RCP" added
        {"pipe.rcp", not_found},                       // nor a pipe: no wait for a writer
        {"bad.rcp", wrong_format},
        {"song.mid", wrong_format},                   // opened as named, not as song.mid.RCP
    };
    for (const Case& c : cases) {
        KavelResult r = run(c.arguments);
        EXPECT_EQ(r.status, 1) << c.arguments;
        EXPECT_EQ(r.out, c.out) << c.arguments;
    }
}

// The Japanese lines go out as Shift-JIS only where the locale's code set is
// Shift-JIS; everywhere else, the C locale too, as UTF-8. A Shift-JIS locale
// is made for the test with localedef where the system has its sources.
TEST_F(CommandLine, JapaneseMessagesFollowTheTerminal) {
    write("bad.rcp", magic_then_zeros(10));
    for (const char* locale : {"C.UTF-8", "C", "POSIX"}) {
        EXPECT_EQ(run("missing.rcp", locale).out, not_found) << locale;
        EXPECT_EQ(run("bad.rcp", locale).out, wrong_format) << locale;
    }
    const fs::path locales = dir / "locales";
    fs::create_directories(locales);
    std::system(("localedef -c -i ja_JP -f SHIFT_JIS '" + (locales / "ja_JP.SJIS").string() + "' >/dev/null 2>&1").c_str());
    if (!fs::exists(locales / "ja_JP.SJIS")) GTEST_SKIP() << "no locale sources for a Shift-JIS locale";
    const std::string sjis_locale = "ja_JP.SJIS LOCPATH='" + locales.string() + "'";
    EXPECT_EQ(run("missing.rcp", sjis_locale.c_str()).out, sjis(not_found));
    EXPECT_EQ(run("bad.rcp", sjis_locale.c_str()).out, sjis(wrong_format));
}

// A port that cannot be had is one line naming it and why, and status 1,
// before anything plays: no window is opened, nothing is sent.
TEST_F(CommandLine, APortThatCannotBeOpenedIsAnError) {
    write_song("song.rcp");
    const KavelResult r = run_kavel("--port=no-such-port-anywhere --capture=c.txt song.rcp",
                                    KavelRun().in(dir).with_env("env -u DISPLAY -u WAYLAND_DISPLAY"));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.err.rfind("kavel: --port=no-such-port-anywhere: ", 0), 0u) << r.err;
    EXPECT_EQ(read_file(dir / "c.txt"), "");
    // --list-ports lists them, or says why it finds none.
    const KavelResult list = run_kavel("--list-ports", KavelRun().in(dir));
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(list.out.rfind("0: ", 0) == 0 || list.out.rfind("No MIDI output ports: tried ", 0) == 0) << list.out;
    // Each system it asked is named with what it answered.
    EXPECT_NE((list.out + list.err).find("JACK ("), std::string::npos) << list.out << list.err;
}

// Songs that load: the binary goes on to play them (offline, quitting at 0 ms).
TEST_F(CommandLine, NamesFindTheirSong) {
    write_song("upper.RCP");
    write_song("lower.rcp");
    write_song("MiXeD.Rcp");
    write("magic_only.rcp", magic_then_zeros(28));
    write_song("sub dir/tune.rcp");
    for (const std::string& arguments : std::vector<std::string>{"upper", "lower", "LOWER.RCP", "mixed", "magic_only.rcp", "-IRS2 upper", "upper /irs2",
          "'sub dir/tune'", "'" + (dir / "lower.rcp").string() + "'", "--offline upper --until=0"}) {
        KavelResult r = run("--offline --until=0 " + arguments);
        EXPECT_EQ(r.status, 0) << arguments << ": " << r.out;
        EXPECT_EQ(r.out, "") << arguments;
    }
}

// The block is counted in 16-bit paragraphs: a file too large for them fails
// as memory does, rather than being loaded into a block that wrapped round.
TEST_F(CommandLine, TheLargestSongThatFitsThe16BitParagraphCount) {
    // (S + relocation_room + 15) / 16 is still 65535.
    const size_t largest = 65536 * 16 - 1 - (relocation_room + 15);
    write("largest.rcp", magic_then_zeros(largest));
    write("too_large.rcp", magic_then_zeros(largest + 1));
    EXPECT_EQ(run("--offline --until=0 largest.rcp").status, 0);
    KavelResult r = run("too_large.rcp");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, no_memory);
}

TEST_F(CommandLine, HostOptions) {
    KavelResult help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.substr(0, usage.size()), usage);
    EXPECT_EQ(help.out.find("Try 'kavel --help'"), std::string::npos) << "--help is the help";
    for (const char* option : {"--offline", "--until=MS", "--keys=", "--capture=FILE", "--screenshot=MS:FILE.png",
                               "--screen-text=MS:FILE", "--port=NAME", "--list-ports", "--soundfont=FILE",
                               "--serial=DEVICE", "--scale=N", "--fullscreen", "--wire", "--version",
                               "--export=FILE.mid", "--render=FILE.wav", "--max-passes=N"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
    KavelResult version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("KAVEL ", 0), 0u) << version.out;
    EXPECT_EQ(run("--list-ports").status, 0);

    // An unknown option: its line on standard error, naming the known option
    // nearest to it when one is near, then the usage, on standard error too:
    // standard output may be a capture.
    struct Unknown {
        const char* option;
        const char* line;
    } unknowns[] = {
        {"--bogus", "kavel: unknown option: --bogus\n"},
        {"--unitl=500", "kavel: unknown option: --unitl (did you mean --until?)\n"},
        {"--sreenshot", "kavel: unknown option: --sreenshot (did you mean --screenshot?)\n"},
        {"--OFFLINE", "kavel: unknown option: --OFFLINE (did you mean --offline?)\n"},
        {"--screen-txt", "kavel: unknown option: --screen-txt (did you mean --screen-text?)\n"},
        {"--key", "kavel: unknown option: --key (did you mean --keys?)\n"},
        {"--list", "kavel: unknown option: --list\n"},
        {"--x", "kavel: unknown option: --x\n"},
    };
    for (const Unknown& u : unknowns) {
        KavelResult r = run(std::string(u.option) + " --capture=- song.rcp");
        EXPECT_EQ(r.status, 1) << u.option;
        EXPECT_EQ(r.err, u.line + bare_usage) << u.option;
        EXPECT_EQ(r.out, "") << u.option;
    }

    // A malformed value: one line on standard error that names the option,
    // nothing else. Times above 10^9 ms are refused, far below where the
    // board's time arithmetic would overflow (7.7 x 10^9 ms).
    for (const char* option : {"--until=soon", "--until=-5", "--until", "--keys=10:nokey", "--keys=x:a",
                               "--keys=", "--screenshot=shot.png", "--screenshot=10:", "--screen-text=x:y",
                               "--scale=0", "--scale=big", "--offline=yes", "--capture=", "--port",
                               "--until=1000000001", "--until=7700000000", "--until=99999999999999999999",
                               "--keys=1000000001:a", "--screenshot=1000000001:x.png",
                               "--screen-text=9223372036854775807:x.txt",
                               "--max-passes=0", "--max-passes=65536", "--max-passes=x", "--export=", "--render-format=flac",
                               "--capture --offline", "--until soon", "--scale ''"}) {
        KavelResult r = run(std::string("song.rcp ") + option);
        EXPECT_EQ(r.status, 1) << option;
        std::string name = std::string(option).substr(0, std::string(option).find_first_of("= "));
        EXPECT_EQ(r.err.rfind("kavel: " + name, 0), 0u) << option << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << option << ": " << r.err;
        EXPECT_EQ(r.out, "") << option;
    }
    // A value left out is said so, wherever the option stands.
    EXPECT_EQ(run("song.rcp --until").err, "kavel: --until needs a value: --until=...\n");
    EXPECT_EQ(run("--port --offline song.rcp").err, "kavel: --port needs a value: --port=...\n");
    // The largest time itself is taken (the song ends long before).
    write_song("song.rcp");
    EXPECT_EQ(run("--offline --until=1000000000 --keys=1000000000:a --screen-text=1000000000:x.txt song.rcp").status, 1)
        << "the screen text never came: the run says so and fails";
    EXPECT_EQ(run("--offline --until=1000000000 --keys=1000000000:a song.rcp").status, 0);
}

// "--" ends the options: a song may be named like one. Where a user typed
// the usual words for the help or the version, the program's own answer is
// followed by one line on standard error that says where they are.
TEST_F(CommandLine, OptionsEndAtTwoDashesAndTheHelpIsPointedTo) {
    write_song("-IRS1.rcp");
    write_song("--until.rcp");
    KavelResult r = run("--offline --until=200 --capture=c.txt -- -IRS1.rcp --until.rcp");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.err.find("kavel: 1/2 -IRS1.rcp\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("kavel: 2/2 --until.rcp\n"), std::string::npos) << r.err;
    EXPECT_NE(read_file(dir / "c.txt"), "");
    // Folder runs hand the names to runs of their own the same way.
    r = run("--export out/ --until 300 -- -IRS1.rcp --until.rcp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out" / "-IRS1.mid").substr(0, 4), "MThd") << r.err;
    EXPECT_EQ(read_file(dir / "out" / "--until.mid").substr(0, 4), "MThd") << r.err;

    struct Case {
        const char* words;
        const char* line;   // on standard error: the one pointer of a word that asks for help
    } cases[] = {
        {"-h", "kavel: -h: the help is kavel --help\n"},
        {"-? song.rcp", "kavel: -?: the help is kavel --help\n"},
        {"/? song.rcp", "kavel: /?: the help is kavel --help\n"},
        {"song.rcp -HELP", "kavel: -HELP: the help is kavel --help\n"},
        {"-V", "kavel: -V: the version is kavel --version\n"},
        {"-IMPU -version", "kavel: -version: the version is kavel --version\n"},
        {"-X song.rcp", ""},
    };
    write_song("song.rcp");
    for (const Case& c : cases) {
        r = run(c.words);
        EXPECT_EQ(r.status, 1) << c.words;
        // The program's own answer; its pointer to --help only where no line
        // on standard error points the way.
        EXPECT_EQ(r.out, "Invalid option.\n\n" + (*c.line ? usage : bare_usage)) << c.words;
        EXPECT_EQ(r.err, c.line) << c.words;
    }
}

// "--name value" is "--name=value" for every option that takes a value, the
// songs of a folder export included; a flag never takes the next word.
TEST_F(CommandLine, AValueMayBeTheNextWord) {
    write_song("a.rcp");
    write_song("b.rcp");
    KavelResult r = run("--offline --until 400 --capture c.txt --screen-text 300:s.txt --keys '100:g 200:tab' a.rcp");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(read_file(dir / "c.txt"), "");
    EXPECT_TRUE(fs::exists(dir / "s.txt"));
    r = run("--export out/ --until 300 a.rcp b.rcp");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(dir / "out" / "a.mid").substr(0, 4), "MThd") << r.err;
    EXPECT_EQ(read_file(dir / "out" / "b.mid").substr(0, 4), "MThd") << r.err;
    // Files the other way round: both names or neither are folders.
    for (const char* words : {"--export out/ --render x.wav a.rcp b.rcp", "--export x.mid a.rcp b.rcp"}) {
        r = run(words);
        EXPECT_EQ(r.status, 1) << words;
        EXPECT_EQ(r.out, "") << words;
        EXPECT_EQ(r.err.rfind("kavel: ", 0), 0u) << words << ": " << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << words << ": " << r.err;
    }
}

// ---- In-process -------------------------------------------------------------

namespace {

// load_song_from_arguments with a word list; argv[0] is the program.
int load(std::vector<std::string> words) {
    words.insert(words.begin(), "kavel");
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return load_song_from_arguments(int(words.size()), argv.data());
}

}  // namespace

TEST_F(CommandLine, TheLastInterfaceOptionWins) {
    write_song("song.RCP");
    const std::string song = (dir / "song").string();
    struct Case {
        std::vector<std::string> words;
        PortKind kind;
        uint16_t base;
    } cases[] = {
        {{"-IRS2", song}, PortKind::com2, 0x2F8},
        {{song, "/irs2"}, PortKind::com2, 0x2F8},
        {{"-irs", song}, PortKind::com1, 0x3F8},
        {{"-IRS4", "-IRS1", song}, PortKind::com1, 0x3F8},
        {{"-IRS4", song}, PortKind::com4, 0x3228},
        {{"-IMPU", "-IRS3", song}, PortKind::com3, 0x3220},
        {{"-IRS3", "-IMPU", song}, PortKind::mpu401, 0x3220},   // -IMPU leaves the serial base alone
        {{song}, PortKind::mpu401, 0x3F8},
    };
    for (const Case& c : cases) {
        midi_port.port_kind = PortKind::mpu401;
        midi_port.serial_base = 0x3F8;
        EXPECT_EQ(load(c.words), 0) << c.words[0];
        EXPECT_EQ(midi_port.port_kind, c.kind) << c.words[0];
        EXPECT_EQ(midi_port.serial_base, c.base) << c.words[0];
    }
    midi_port.port_kind = PortKind::mpu401;
    midi_port.serial_base = 0x3F8;
}

// The whole file lands in the block, read in pieces of 32768 bytes, with the
// room for the track moves behind it.
TEST_F(CommandLine, TheFileFillsItsBlock) {
    for (size_t size : {size_t(28), size_t(32767), size_t(32768), size_t(32769), size_t(100000)}) {
        std::vector<uint8_t> bytes = magic_then_zeros(size);
        for (size_t i = rcp_magic_size; i < size; ++i) bytes[i] = uint8_t(i * 7 + i / 251);
        write("song.rcp", bytes);
        ASSERT_EQ(load({(dir / "song.rcp").string()}), 0) << size;
        EXPECT_EQ(song_image.loaded_size, size);
        EXPECT_EQ(song_image.block_size, std::max<size_t>((size + relocation_room + 15) / 16 * 16, song_block_minimum));
        EXPECT_EQ(0, std::memcmp(song_image.block, bytes.data(), size)) << size;
        for (size_t i = size; i < song_image.block_size; ++i) ASSERT_EQ(song_image.block[i], 0) << size;
    }
}

TEST(HostOptionsParse, KeyNames) {
    struct Case {
        const char* name;
        uint16_t bios_key;
        bool shift;
    } cases[] = {
        {"a", 0x1E61, false},     {"A", 0x1E41, true},        {"shift+a", 0x1E41, true}, {"z", 0x2C7A, false},
        {"1", 0x0231, false},     {"8", 0x0938, false},       {"0", 0x0B30, false},      {"shift+2", 0x0332, true},
        {"shift+8", 0x0938, true}, {",", 0x332C, false},      {".", 0x342E, false},      {"<", 0x333C, true},
        {"esc", 0x011B, false},   {"shift+esc", 0x011B, true}, {"tab", 0x0F09, false},   {"enter", 0x1C0D, false},
        {"space", 0x3920, false}, {"home", 0x47E0, false},    {"up", 0x48E0, false},     {"shift+up", 0x48E0, true},
        {"pgup", 0x49E0, false},  {"left", 0x4BE0, false},    {"right", 0x4DE0, false},  {"end", 0x4FE0, false},
        {"down", 0x50E0, false},  {"pgdn", 0x51E0, false},    {"ins", 0x52E0, false},    {"del", 0x53E0, false},
        {"f1", 0x3B00, false},    {"f10", 0x4400, false},
        // With shift the BIOS gives back-tab without its character and the
        // shifted function keys under scan codes of their own.
        {"shift+tab", 0x0F00, true}, {"shift+f1", 0x5400, true}, {"shift+f10", 0x5D00, true},
    };
    for (const Case& c : cases) {
        ScriptedKey key;
        ASSERT_TRUE(parse_key_name(c.name, key)) << c.name;
        EXPECT_EQ(key.bios_key, c.bios_key) << c.name;
        EXPECT_EQ(key.shift, c.shift) << c.name;
    }
    for (const char* bad : {"", "f0", "f11", "f01", "shift+", "escape", "ab", "\x82", "click3", "wheel"}) {
        ScriptedKey key;
        EXPECT_FALSE(parse_key_name(bad, key)) << bad;
    }
}

TEST(HostOptionsParse, EveryValueMayBeTheNextWord) {
    struct Case {
        const char* name;
        const char* value;
    } cases[] = {
        {"--until", "1500"},         {"--keys", "100:a 200:tab"},   {"--capture", "-"},
        {"--export", "x.mid"},       {"--render", "x.wav"},         {"--max-passes", "3"},
        {"--timebase", "96"},        {"--screenshot", "10:a.png"},  {"--screen-text", "10:a.txt"},
        {"--port", "Midi Through"},  {"--soundfont", "/x.sf2"},     {"--serial", "/dev/pts/3"},
        {"--scale", "2"},
    };
    // The program's arguments point into the words: they outlive the parse.
    auto parse = [](std::vector<std::string>& words, HostOptions& o) {
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        bool unknown = false;
        return parse_host_options(int(argv.size()), argv.data(), o, unknown);
    };
    for (const Case& c : cases) {
        const std::string joined = std::string(c.name) + "=" + c.value;
        HostOptions apart, together;
        std::vector<std::string> apart_words = {"kavel", c.name, c.value, "song"};
        std::vector<std::string> together_words = {"kavel", joined, "song"};
        EXPECT_EQ(parse(apart_words, apart), "") << c.name;
        EXPECT_EQ(parse(together_words, together), "") << c.name;
        EXPECT_EQ(apart.host_arguments, std::vector<std::string>{joined}) << c.name;
        EXPECT_EQ(apart.host_arguments, together.host_arguments) << c.name;
        ASSERT_EQ(apart.program_arguments.size(), 2u) << c.name;
        EXPECT_STREQ(apart.program_arguments[1], "song") << c.name;
    }
    HostOptions o;
    std::vector<std::string> words = {"kavel", "--offline", "song", "--fullscreen", "-IRS1"};
    EXPECT_EQ(parse(words, o), "");
    ASSERT_EQ(o.program_arguments.size(), 3u);
    EXPECT_STREQ(o.program_arguments[1], "song");
    EXPECT_EQ(o.host_arguments, (std::vector<std::string>{"--offline", "--fullscreen"}));
}

TEST(HostOptionsParse, SettingsAndWhatReachesTheProgram) {
    std::vector<std::string> words = {"kavel",
                                      "--offline",
                                      "-IRS2",
                                      "--until=1500",
                                      "--keys=900:esc 100:shift+2  500:A 100:tab",
                                      "song",
                                      "--capture=-",
                                      "--screenshot=10:a.png",
                                      "--screenshot=20:b.png",
                                      "--screen-text=30:c.txt",
                                      "--port=Midi Through",
                                      "--soundfont=/x.sf2",
                                      "--serial=/dev/pts/3",
                                      "--scale=3",
                                      "--fullscreen",
                                      "--wire",
                                      "/impu"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    HostOptions o;
    bool unknown = true;
    EXPECT_EQ(parse_host_options(int(argv.size()), argv.data(), o, unknown), "");
    EXPECT_FALSE(unknown);
    const HostSettings& s = o.settings;
    EXPECT_TRUE(s.offline);
    EXPECT_EQ(s.until_ms, 1500);
    ASSERT_EQ(s.keys.size(), 4u);
    EXPECT_EQ(s.keys[0].at_ms, 100);
    EXPECT_EQ(s.keys[0].bios_key, 0x0332);   // same time: the order as given
    EXPECT_EQ(s.keys[1].bios_key, 0x0F09);
    EXPECT_EQ(s.keys[2].at_ms, 500);
    EXPECT_EQ(s.keys[3].at_ms, 900);
    EXPECT_EQ(s.capture_path, "-");
    ASSERT_EQ(s.screenshots.size(), 2u);
    EXPECT_EQ(s.screenshots[1].at_ms, 20);
    EXPECT_EQ(s.screenshots[1].path, "b.png");
    ASSERT_EQ(s.screen_texts.size(), 1u);
    EXPECT_EQ(s.screen_texts[0].path, "c.txt");
    EXPECT_EQ(s.port_name, "Midi Through");
    EXPECT_EQ(s.soundfont, "/x.sf2");
    EXPECT_EQ(s.serial_device, "/dev/pts/3");
    EXPECT_EQ(s.scale, 3);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_TRUE(s.wire_model);
    EXPECT_FALSE(o.help || o.version || o.list_ports);
    ASSERT_EQ(o.program_arguments.size(), 4u);
    EXPECT_STREQ(o.program_arguments[0], "kavel");
    EXPECT_STREQ(o.program_arguments[1], "-IRS2");
    EXPECT_STREQ(o.program_arguments[2], "song");
    EXPECT_STREQ(o.program_arguments[3], "/impu");
}

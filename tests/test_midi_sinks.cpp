// The host sinks that need no sound card and no MIDI port to be tried: the
// synthesizer rendering into memory, the port lookup where there are no
// ports, and the serial writer on a pseudo terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "host/shared/midi_out.h"
#include "host/shared/port.h"
#include "host/shared/serial.h"
#include "host/shared/synth.h"

namespace {

const char* const test_soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

void send(MidiSink& sink, std::vector<uint8_t> bytes) {
    MidiMessage m;
    m.bytes = bytes.data();
    m.length = bytes.size();
    sink.message(m);
}

int peak(SynthSink& synth, int frames) {
    std::vector<int16_t> buffer(size_t(frames) * 2);
    synth.render(buffer.data(), frames);
    int p = 0;
    for (int16_t s : buffer) p = std::max(p, std::abs(int(s)));
    return p;
}

const std::vector<uint8_t> gs_reset = {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40,
                                       0x00, 0x7F, 0x00, 0x41, 0xF7};

TEST(SynthSink, PlaysNotesAndGsResetRestoresTheControllers) {
    if (!std::filesystem::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    auto synth = SynthSink::create({test_soundfont, "none"});
    ASSERT_NE(synth, nullptr);

    send(*synth, {0xC0, 0x00});
    send(*synth, {0x90, 0x3C, 0x64});
    EXPECT_GT(peak(*synth, 4096), 500);
    send(*synth, {0x90, 0x3C, 0x00});  // velocity 0: the note ends

    // Volume 0 silences channel 1; the GS reset brings the volume back.
    send(*synth, {0xB0, 0x07, 0x00});
    send(*synth, {0xF8});              // clock: ignored
    peak(*synth, 44100);               // let the first note's release and reverb die away
    send(*synth, {0x90, 0x40, 0x64});
    EXPECT_LT(peak(*synth, 4096), 50);
    send(*synth, gs_reset);
    send(*synth, {0x90, 0x40, 0x64});
    EXPECT_GT(peak(*synth, 4096), 500);

    // Other exclusives and pitch bend, aftertouch, controllers pass through.
    send(*synth, {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x01, 0x30, 0x04, 0x0B, 0xF7});
    send(*synth, {0xE0, 0x00, 0x50});
    send(*synth, {0xD0, 0x40});
    send(*synth, {0xA0, 0x40, 0x40});
    send(*synth, {0xB0, 0x00, 0x08});
    EXPECT_GT(peak(*synth, 1024), 0);
}

// The first frame of the left channel louder than a whisper, or -1.
int first_sound(const std::vector<int16_t>& stereo) {
    for (size_t i = 0; i < stereo.size(); i += 2)
        if (std::abs(int(stereo[i])) > 8) return int(i / 2);
    return -1;
}

void send_at(MidiSink& sink, int64_t time_us, std::vector<uint8_t> bytes) {
    MidiMessage m;
    m.bytes = bytes.data();
    m.length = bytes.size();
    m.time_us = time_us;
    m.due_us = time_us;
    sink.message(m);
}

// The frame at which a note on key 60 given at time_us is first heard, the
// synthesizer rendered in blocks of block frames.
int note_heard_at(int64_t time_us, int block, int* rate = nullptr) {
    auto synth = SynthSink::create({test_soundfont, "none"});
    if (!synth) return -2;
    if (rate) *rate = synth->sample_rate();
    // Given to the sink long before it is rendered, as the tick does.
    send_at(*synth, 0, {0xC0, 0x00});
    send_at(*synth, time_us, {0x90, 0x3C, 0x64});
    const int frames = synth->sample_rate() / 2;
    std::vector<int16_t> audio(size_t(frames) * 2);
    for (int at = 0; at < frames; at += block)
        synth->render(audio.data() + size_t(at) * 2, std::min(block, frames - at));
    return first_sound(audio);
}

TEST(SynthSink, MessagesStartAtTheSampleOfTheirTimeInTheirOrder) {
    if (!std::filesystem::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    int rate = 0;
    const int attack = note_heard_at(0, 4096, &rate);   // the voice's own rise at frame 0
    ASSERT_GE(attack, 0);
    struct Case {
        int64_t note_us;
        int block;   // the frames each render call asks for
    };
    for (const Case& c : {Case{10000, 4096}, Case{10000, 100}, Case{250000, 333}, Case{123457, 64}}) {
        const int frame = int(c.note_us * rate / 1000000);
        const int heard = note_heard_at(c.note_us, c.block);
        // FluidSynth starts a voice at its next block of 64 frames.
        EXPECT_GE(heard, frame + attack) << c.note_us << " " << c.block;
        EXPECT_LT(heard, frame + attack + 64) << c.note_us << " " << c.block;
    }

    // The order of one moment holds: all sound off after the note ends it at
    // once; before it, the note sounds.
    auto synth = SynthSink::create({test_soundfont, "none"});
    send_at(*synth, 10000, {0x90, 0x3C, 0x64});
    send_at(*synth, 10000, {0xB0, 0x78, 0x00});
    EXPECT_LT(peak(*synth, 8192), 50);
    send_at(*synth, 300000, {0xB0, 0x78, 0x00});
    send_at(*synth, 300000, {0x90, 0x3C, 0x64});
    EXPECT_GT(peak(*synth, 16384), 500);
}

TEST(SynthSink, AFullQueueLosesNoMessage) {
    if (!std::filesystem::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    auto synth = SynthSink::create({test_soundfont, "none"});
    ASSERT_NE(synth, nullptr);
    // Far more than the queue holds before anything is rendered.
    for (int i = 0; i < 40000; ++i) send_at(*synth, 0, {0xE0, 0x00, 0x40});
    send_at(*synth, 0, {0x90, 0x3C, 0x64});
    EXPECT_GT(peak(*synth, 8192), 500);
}

// The loudest sample of a raw file of 32-bit float stereo; of its last
// frames only, when they are given.
float loudest_sample(const std::string& raw, size_t last_frames = 0) {
    std::ifstream in(raw, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t from = last_frames && bytes.size() > last_frames * 8 ? bytes.size() - last_frames * 8 : 0;
    float loudest = 0;
    for (size_t i = from; i + 4 <= bytes.size(); i += 4) {
        float f;
        std::memcpy(&f, &bytes[i], 4);
        loudest = std::max(loudest, std::abs(f));
    }
    return loudest;
}

// SDL's disk output, which writes what it plays to a file of this process
// in real time from its own audio thread: no sound card needed. For as long
// as it lives.
struct DiskAudio {
    std::string raw;
    explicit DiskAudio(const char* name)
        : raw((std::filesystem::temp_directory_path() / (name + std::to_string(::getpid()) + ".raw")).string()) {
        setenv("SDL_AUDIODRIVER", "disk", 1);
        setenv("SDL_DISKAUDIOFILE", raw.c_str(), 1);
    }
    ~DiskAudio() {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
        unsetenv("SDL_DISKAUDIODELAY");   // set by the synthesizer: the next one paces its output again
        std::filesystem::remove(raw);
    }
};

int64_t steady_now_us() {
    return int64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                       .count());
}

// Waits until the disk output's file makes done(path) true, as the audio
// thread writes it; the bound only catches an output that stopped.
template <typename Done>
bool wait_for_disk(const std::string& raw, Done done) {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done(raw) && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done(raw);
}

// The disk output has played this many seconds of sound (or silence).
auto played_for(double seconds) {
    return [seconds](const std::string& raw) {
        std::error_code none;
        const uintmax_t bytes = std::filesystem::file_size(raw, none);
        return !none && double(bytes) >= seconds * 44100 * 2 * sizeof(float);
    };
}

// The synthesizer as in play: SDL's output, brought up in the background.
SynthOptions live_options() {
    SynthOptions options{test_soundfont, "sdl"};
    options.in_background = true;
    options.now_us = steady_now_us;
    return options;
}

// No sound card needed: SDL's disk output writes what it plays to a file, in
// real time, from its own audio thread, which takes the messages out. The
// synthesizer comes up in the background, as in play: the note given at once
// waits in the queue meanwhile.
TEST(SynthSink, PlaysThroughSdlAudio) {
    if (!std::filesystem::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    DiskAudio audio("kavel_synth_");
    {
        auto synth = SynthSink::create(live_options());
        ASSERT_NE(synth, nullptr);
        send_at(*synth, steady_now_us(), {0x90, 0x3C, 0x64});
        // The SoundFont loads in the background, slowly on a busy machine or
        // under a sanitizer: the sound may take a while to reach the file.
        wait_for_disk(audio.raw, [](const std::string& raw) { return loudest_sample(raw) > 0.01f; });
    }
    const float loudest = loudest_sample(audio.raw);
    EXPECT_GT(loudest, 0.01f) << std::filesystem::file_size(audio.raw) << " bytes written";
}

// The first frame of the disk output's stereo file where each side is heard
// (above the other side's leak), or -1 for a side not heard yet.
std::array<int64_t, 2> first_heard(const std::string& raw) {
    std::ifstream in(raw, std::ios::binary);
    float frame[2];
    std::array<int64_t, 2> onset = {-1, -1};
    for (int64_t n = 0; in.read(reinterpret_cast<char*>(frame), sizeof frame); ++n)
        for (int side : {0, 1})
            if (onset[side] < 0 && std::abs(frame[side]) > 1e-2f) onset[side] = n;
    return onset;
}

// Messages given before the output could play them (sent while the
// SoundFont loaded, already due when it was in) keep their times: the song
// starts later, once, instead of its first notes coming at one moment. A
// note on the left and one on the right 200 ms later are heard 200 ms apart.
TEST(SynthSink, MessagesGivenWhileTheSoundFontLoadsKeepTheirTimes) {
    if (!std::filesystem::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    DiskAudio audio("kavel_load_");
    {
        auto synth = SynthSink::create(live_options());
        ASSERT_NE(synth, nullptr);
        const int64_t t0 = steady_now_us() - 400000;
        for (uint8_t ch : {0, 1}) {
            for (uint8_t controller : {91, 93}) send_at(*synth, t0, {uint8_t(0xB0 | ch), controller, 0});
            send_at(*synth, t0, {uint8_t(0xB0 | ch), 10, uint8_t(ch ? 127 : 0)});
        }
        send_at(*synth, t0, {0x90, 0x3C, 0x64});
        send_at(*synth, t0 + 200000, {0x91, 0x3C, 0x64});
        // Both notes heard. The first comes once the SoundFont is in, which
        // may take seconds on a busy machine or under a sanitizer, so the
        // wait is for the sound, not for a length of output.
        wait_for_disk(audio.raw, [](const std::string& raw) { return first_heard(raw)[1] >= 0; });
    }
    const std::array<int64_t, 2> onset = first_heard(audio.raw);
    ASSERT_GE(onset[0], 0) << "nothing heard on the left";
    ASSERT_GE(onset[1], 0) << "nothing heard on the right";
    EXPECT_NEAR(double(onset[1] - onset[0]), 44100 * 0.2, 2 * 64) << onset[0] << " " << onset[1];
}

// Thousands of messages at one moment, a note's end last among them: the
// note still ends (FluidSynth would drop what overflows its own queue of
// voice changes if they all came before it rendered).
TEST(SynthSink, AFloodAtOneMomentStillEndsItsNote) {
    if (!std::filesystem::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    auto synth = SynthSink::create({test_soundfont, "none"});
    ASSERT_NE(synth, nullptr);
    send_at(*synth, 0, {0xC0, 19});   // an organ: it sounds for as long as it is held
    send_at(*synth, 0, {0x90, 0x3C, 0x64});
    for (int i = 0; i < 12000; ++i) send_at(*synth, 0, {0xE0, uint8_t(i & 0x7F), 0x40});
    send_at(*synth, 0, {0x80, 0x3C, 0x00});
    peak(*synth, 44100);   // the release and the reverb die away
    EXPECT_LT(peak(*synth, 4096), 50) << "the note is still sounding";
}

// Live, more messages at once than the queue holds (the output stalled, or a
// song that floods it): the rest are dropped rather than hold the tick, the
// note whose note-off may have gone with them is ended once the output has
// caught up.
TEST(SynthSink, AFloodedLiveOutputDropsTheRestAndEndsEveryNote) {
    if (!std::filesystem::exists(test_soundfont)) GTEST_SKIP() << "no TimGM6mb SoundFont";
    DiskAudio audio("kavel_flood_");
    {
        auto synth = SynthSink::create(live_options());
        ASSERT_NE(synth, nullptr);
        // An organ note that sounds for as long as it is held.
        send_at(*synth, steady_now_us(), {0xC0, 19});
        send_at(*synth, steady_now_us(), {0x90, 0x3C, 0x64});
        for (int i = 0; i < 40000; ++i) send_at(*synth, steady_now_us(), {0xE0, 0x00, 0x40});
        // The output has caught up once the note was heard and has died
        // away: a second and a half of output, sound in it, and a quiet end
        // (a note left sounding keeps it from coming: the bound ends the
        // wait and the check below fails).
        wait_for_disk(audio.raw, [](const std::string& raw) {
            return played_for(1.5)(raw) && loudest_sample(raw) > 0.01f && loudest_sample(raw, 44100 / 4) < 0.002f;
        });
    }
    EXPECT_LT(loudest_sample(audio.raw, 44100 / 4), 0.002f) << "a note left sounding";
}

TEST(SynthSink, MissingSoundFontIsOneLine) {
    testing::internal::CaptureStderr();
    auto synth = SynthSink::create({"/nonexistent/none.sf2", "none"});
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(synth, nullptr);
    EXPECT_NE(err.find("/nonexistent/none.sf2"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(PortSink, UnknownPortIsOneLineAndListingIsQuiet) {
    testing::internal::CaptureStderr();
    auto sink = make_port_sink("kavel-test-no-such-port");
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(sink, nullptr);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;

    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    testing::internal::CaptureStderr();
    port_list(out);
    err = testing::internal::GetCapturedStderr();
    std::fclose(out);
    std::string listed(text, size);
    std::free(text);
    EXPECT_EQ(err, "");
    ASSERT_FALSE(listed.empty());
    EXPECT_EQ(listed.back(), '\n');
}

// Reads up to count bytes from fd, waiting at most two seconds.
std::vector<uint8_t> read_bytes(int fd, size_t count) {
    std::vector<uint8_t> got;
    while (got.size() < count) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) break;
        uint8_t buffer[64];
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.insert(got.end(), buffer, buffer + n);
    }
    return got;
}

speed_t output_speed(const char* device) {
    int fd = ::open(device, O_RDONLY | O_NOCTTY | O_NONBLOCK);
    termios t{};
    ::tcgetattr(fd, &t);
    ::close(fd);
    return cfgetospeed(&t);
}

TEST(SerialTty, BytesReachTheDeviceRawAtTheProgrammedSpeed) {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    std::string slave = ::ptsname(master);
    // Held open so that the pseudo terminal keeps its settings between opens.
    int slave_keep = ::open(slave.c_str(), O_RDWR | O_NOCTTY);

    SerialTty* tty = serial_tty_start(slave);
    // 0x0A would become 0D 0A if the line were not raw.
    for (uint8_t b : {0x90, 0x0A, 0x64}) serial_tty_byte(tty, 0x3F8, b, 38400);
    EXPECT_EQ(read_bytes(master, 3), (std::vector<uint8_t>{0x90, 0x0A, 0x64}));
    EXPECT_EQ(output_speed(slave.c_str()), speed_t(B38400));

    serial_tty_byte(tty, 0x3F8, 0xF8, 9600);
    EXPECT_EQ(read_bytes(master, 1), (std::vector<uint8_t>{0xF8}));
    EXPECT_EQ(output_speed(slave.c_str()), speed_t(B9600));

    serial_tty_stop(tty);
    ::close(slave_keep);
    ::close(master);
}

TEST(SerialTty, DeviceThatCannotOpenIsOneLine) {
    testing::internal::CaptureStderr();
    SerialTty* tty = serial_tty_start("/nonexistent/ttyS9");
    for (int i = 0; i < 100; ++i) serial_tty_byte(tty, 0x3F8, 0xF8, 38400);
    serial_tty_stop(tty);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("/nonexistent/ttyS9"), std::string::npos);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

}  // namespace

// The built-in synthesizer: FluidSynth with a General MIDI SoundFont, bank
// select in the GS manner (controller 0 picks the bank, 32 is ignored).
//
// The library is loaded when the first synthesizer starts. The audio output
// opens before the SoundFont loads (it plays silence until then), trying the
// outputs a desktop may have in turn: PipeWire, PulseAudio and ALSA through
// FluidSynth, then SDL's audio. Its thread is an ordinary one (FluidSynth
// would ask for a real-time one): only the timer thread runs in that class.
//
// The tick hands each message, with the time it was due (the due time of its
// tick, not the moment it went out), to a single-producer ring; the audio
// output takes them out as it renders, each at the sample of that time, so
// that neither a late tick nor a slow synthesizer call nor the audio
// thread's wake-ups move a note. Live, sample n of the song is due at
// program time n / rate (as in the render), and is played a latency fixed
// at start later (the output's buffer and a margin): the output is the
// render, delayed. FluidSynth renders the song from its sample 0 in both,
// so that its blocks of 64 frames (where a message takes effect) fall alike.

// FluidSynth's own log would fill the terminal (and the screen under it); its
// messages are kept quiet, and the last error is folded into our one line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "host/shared/host_log.h"
#include "host/desktop/libraries.h"
#include "host/shared/midi_out.h"
#include "host/shared/midi_stream.h"
#include "host/shared/synth.h"
#include "machine/settings.h"

namespace {

constexpr const char* system_soundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/soundfonts/default.sf2",
};

// FluidSynth's outputs, tried in order before SDL's.
constexpr const char* desktop_audio_drivers[] = {"pipewire", "pulseaudio", "alsa"};

// Live: beyond the output's buffer, the time a message may come after its
// due time and still be played at its sample (a late tick, the bus lock).
constexpr int64_t latency_margin_us = 15000;
// An output that has fallen this far behind the latency (it stalled) skips
// ahead: the song's sound in between is rendered and left unheard.
constexpr int64_t output_stall_us = 1000000;
// The frames rendered and left unheard at a time: the song's silence before
// the first sound, and what a stalled output skips.
constexpr int skip_chunk_frames = 4096;
constexpr int64_t longest_silence_rendered_us = 10000000;
constexpr size_t ring_bytes = 1 << 18;   // a power of two
constexpr uint64_t no_loss = UINT64_MAX;
// FluidSynth renders in blocks of 64 frames and queues the voice changes of
// each message until its next block, in a queue of its own that drops what
// overflows, a note's end among them: a flood of messages at one moment is
// given to it a block's worth at a time.
constexpr int fluid_block_frames = 64;
constexpr int max_messages_between_renders = 256;
constexpr int sdl_audio_frames = 512;

const FluidSynthLibrary* fl = nullptr;

std::mutex log_lock;
char last_error[256] = "";

void keep_error(int level, const char* message, void*) {
    if (level != FLUID_PANIC && level != FLUID_ERR) return;
    std::lock_guard<std::mutex> guard(log_lock);
    std::snprintf(last_error, sizeof last_error, "%s", message);
}

void quiet_log() {
    fl->fluid_set_log_function(FLUID_PANIC, keep_error, nullptr);
    fl->fluid_set_log_function(FLUID_ERR, keep_error, nullptr);
    fl->fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fl->fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fl->fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
}

std::string take_last_error() {
    std::lock_guard<std::mutex> guard(log_lock);
    std::string s = last_error;
    last_error[0] = 0;
    return s;
}

bool file_exists(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// F0 41 dev 42 12 40 00 7F 00 41 F7 (GS reset) and F0 41 dev 42 12 00 00 7F
// mode sum F7 (system mode set, which resets a GS module too).
bool is_gs_reset(const uint8_t* body, size_t length) {
    if (length < 7 || body[0] != 0x41 || body[2] != 0x42 || body[3] != 0x12) return false;
    return (body[4] == 0x40 || body[4] == 0x00) && body[5] == 0x00 && body[6] == 0x7F;
}

// The synthesizer's 32 channels: port A's 1-16, then port B's 1-16.
constexpr int port_channels = 16;
constexpr int synth_channels = 2 * port_channels;
constexpr int port_b_drum_channel = port_channels + 9;

// FluidSynth's power-on controller values of a channel, as port B's GS reset
// puts them back (its system reset would take port A's channels too). Read
// once from a fresh channel; the data entry, the parameter numbers and the
// mode messages are left out, as their writes do more than set a value.
struct PortDefaults {
    int cc[128] = {};
    bool kept(int n) const { return n != 6 && n != 38 && (n < 96 || n > 101) && n < 120; }
};
PortDefaults port_defaults;

// The same for every synthesizer: read by the first one that starts.
void read_port_defaults(fluid_synth_t* synth) {
    static std::once_flag once;
    std::call_once(once, [synth] {
        for (int n = 0; n < 128; ++n)
            if (port_defaults.kept(n)) fl->fluid_synth_get_cc(synth, port_channels, n, &port_defaults.cc[n]);
    });
}

// Port B's tenth channel is its rhythm part, as port A's is.
void port_b_drums(fluid_synth_t* synth) {
    fl->fluid_synth_set_channel_type(synth, port_b_drum_channel, CHANNEL_TYPE_DRUM);
    fl->fluid_synth_program_change(synth, port_b_drum_channel, 0);
}

// A GS reset on port B: its module's 16 parts go back to their power-on
// state; port A's stay as they are.
void reset_port_b(fluid_synth_t* synth) {
    for (int ch = port_channels; ch < synth_channels; ++ch) {
        fl->fluid_synth_cc(synth, ch, 120, 0);   // all sound off
        fl->fluid_synth_cc(synth, ch, 121, 0);   // reset all controllers
        for (int n = 0; n < 120; ++n)
            if (port_defaults.kept(n)) fl->fluid_synth_cc(synth, ch, n, port_defaults.cc[n]);
        fl->fluid_synth_pitch_bend(synth, ch, 8192);
        fl->fluid_synth_pitch_wheel_sens(synth, ch, 2);
        fl->fluid_synth_program_change(synth, ch, 0);
    }
    port_b_drums(synth);
}

// port: 0 A (channels 1-16), 1 B (channels 17-32).
void apply_message(fluid_synth_t* synth, const uint8_t* b, size_t length, uint8_t port) {
    const uint8_t status = b[0];
    if (status < 0xF0) {
        const int channel = (status & 0x0F) + (port != 0 ? port_channels : 0);
        if (length < ((status & 0xE0) == 0xC0 ? 2u : 3u)) return;
        switch (status & 0xF0) {
        case 0x80: fl->fluid_synth_noteoff(synth, channel, b[1]); break;
        case 0x90: fl->fluid_synth_noteon(synth, channel, b[1], b[2]); break;  // velocity 0 = off
        case 0xA0: fl->fluid_synth_key_pressure(synth, channel, b[1], b[2]); break;
        case 0xB0: fl->fluid_synth_cc(synth, channel, b[1], b[2]); break;
        case 0xC0: fl->fluid_synth_program_change(synth, channel, b[1]); break;
        case 0xD0: fl->fluid_synth_channel_pressure(synth, channel, b[1]); break;
        case 0xE0: fl->fluid_synth_pitch_bend(synth, channel, b[1] | (b[2] << 7)); break;
        }
        return;
    }
    if (status != 0xF0 || length < 2 || b[length - 1] != 0xF7) return;  // clock and the rest
    const uint8_t* body = b + 1;
    const size_t body_length = length - 2;
    // FluidSynth knows the GM system on but not Roland's resets: a GS module
    // answers them by going back to its power-on state, so the synth does too.
    if (is_gs_reset(body, body_length)) {
        if (port != 0) {
            reset_port_b(synth);
            return;
        }
        fl->fluid_synth_system_reset(synth);
        port_b_drums(synth);
        return;
    }
    fl->fluid_synth_sysex(synth, reinterpret_cast<const char*>(body), int(body_length), nullptr,
                          nullptr, nullptr, 0);
}

// Messages from one producer (the bus lock keeps the callers in turn) to one
// consumer (the audio output), each a header and its bytes.
struct MessageRing {
    struct Header {
        int64_t time_us;
        uint32_t length;
        uint8_t port;
    };
    uint8_t bytes[ring_bytes];
    std::atomic<uint64_t> head{0};   // written by the producer
    std::atomic<uint64_t> tail{0};   // written by the consumer

    void copy_in(uint64_t at, const void* from, size_t n) {
        const uint8_t* p = static_cast<const uint8_t*>(from);
        for (size_t i = 0; i < n; ++i) bytes[(at + i) & (ring_bytes - 1)] = p[i];
    }
    void copy_out(uint64_t at, void* to, size_t n) const {
        uint8_t* p = static_cast<uint8_t*>(to);
        for (size_t i = 0; i < n; ++i) p[i] = bytes[(at + i) & (ring_bytes - 1)];
    }
    bool push(int64_t time_us, const uint8_t* message, size_t length, uint8_t port) {
        const uint64_t h = head.load(std::memory_order_relaxed);
        const size_t need = sizeof(Header) + length;
        if (need > ring_bytes - (h - tail.load(std::memory_order_acquire))) return false;
        Header header{time_us, uint32_t(length), port};
        copy_in(h, &header, sizeof header);
        copy_in(h + sizeof header, message, length);
        head.store(h + need, std::memory_order_release);
        return true;
    }
    bool peek(Header& header) const {
        const uint64_t t = tail.load(std::memory_order_relaxed);
        if (t == head.load(std::memory_order_acquire)) return false;
        copy_out(t, &header, sizeof header);
        return true;
    }
    // Takes the message peek saw into out (midi_message_max bytes).
    void pop(const Header& header, uint8_t* out) {
        const uint64_t t = tail.load(std::memory_order_relaxed);
        copy_out(t + sizeof(Header), out, header.length);
        tail.store(t + sizeof(Header) + header.length, std::memory_order_release);
    }
};

}  // namespace

struct SynthParts {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;
    const SdlLibrary* sdl = nullptr;
    SDL_AudioDeviceID sdl_device = 0;
    std::atomic<bool> loaded{false};   // the SoundFont is in: render and drain
    std::atomic<bool> failed{false};   // it never will be: drop the messages
    // Messages that found the ring full, live: the output was far behind.
    // The audio side ends every note once it has taken out all that came
    // before the last of them (a note-off may have been among the lost).
    std::atomic<uint64_t> dropped{0};
    std::atomic<uint64_t> lost_at{no_loss};   // ring position of the last loss
    // Live: messages that came after their sample was played, played at once,
    // and the song's frames a stalled output skipped.
    std::atomic<uint64_t> late{0};
    std::atomic<uint64_t> skipped{0};
    std::thread starter;               // brings it up, in the background
    bool live = false;                 // rendered by an audio output, on the clock below
    int64_t (*now_us)() = machine_program_time_us;
    double rate = 44100;
    int64_t latency_us = 0;            // live: set once the output is open
    // Live: the output keeps no time of its own (SDL's disk output, whose
    // own sleep is set to nothing): its callback is paced by the host's
    // clock, a block a block's time after the one before.
    bool paced_here = false;

    // Audio side only.
    int64_t output_frames = 0;         // given to an output paced here
    std::chrono::steady_clock::time_point output_start;
    int64_t rendered = 0;              // the song's frames rendered so far
    bool anchored = false;             // live: the song's frames are placed on the output
    int64_t shift_frames = 0;          // live: the song's start moved back for the load
    uint8_t message[midi_message_max];
    float unheard[2][skip_chunk_frames];

    MessageRing ring;

    ~SynthParts() {
        if (starter.joinable()) starter.join();
        if (driver) fl->delete_fluid_audio_driver(driver);
        if (sdl_device) sdl->SDL_CloseAudioDevice(sdl_device);
        // The starting thread has ended: SDL is the main thread's alone now
        // (and at an exit from inside Xlib, which holds a lock of its own
        // there, the one the two threads shared is not taken).
        if (sdl) {
            sdl->SDL_QuitSubSystem(SDL_INIT_AUDIO);
            if (sdl->SDL_WasInit(SDL_INIT_EVERYTHING) == 0) sdl->SDL_Quit();
        }
        if (synth) fl->delete_fluid_synth(synth);
        if (settings) fl->delete_fluid_settings(settings);
    }

    // The song's frame of a time: sample n is due at n / rate.
    int64_t frame_of(int64_t time_us) const { return int64_t((double(time_us) * rate) / 1e6 + 0.5); }
    int64_t time_of(int64_t frame) const { return int64_t(double(frame) * 1e6 / rate); }

    // Renders frames from frame `rendered` on, taking out each message due
    // before the block's end at its own frame. write(offset, count) renders
    // count frames at offset in the caller's buffer.
    template <typename Write>
    void render(int frames, Write write) {
        int done = 0;
        if (loaded.load(std::memory_order_acquire)) {
            end_notes_after_a_loss();
            MessageRing::Header header;
            int given = 0;   // messages since FluidSynth last rendered
            while (ring.peek(header)) {
                int64_t offset = frame_of(header.time_us) - rendered;
                if (live && offset < done) late.fetch_add(1, std::memory_order_relaxed);
                if (given == max_messages_between_renders) offset = std::max<int64_t>(offset, done + fluid_block_frames);
                if (offset >= frames) break;
                if (offset > done) {
                    write(done, int(offset - done));
                    done = int(offset);
                    given = 0;
                }
                ring.pop(header, message);
                apply_message(synth, message, header.length, header.port);
                ++given;
            }
        }
        if (done < frames) write(done, frames - done);
        rendered += frames;
    }

    // Renders the song up to frame `to` and leaves it unheard.
    void skip_to(int64_t to) {
        while (rendered < to) {
            const int n = int(std::min<int64_t>(to - rendered, skip_chunk_frames));
            render(n, [&](int offset, int count) {
                fl->fluid_synth_write_float(synth, count, unheard[0], offset, 1, unheard[1], offset, 1);
            });
        }
    }

    // Ends every note (as the module is silenced at the end) once the ring
    // has given out everything that came before the last loss.
    void end_notes_after_a_loss() {
        const uint64_t at = lost_at.load(std::memory_order_acquire);
        if (at == no_loss || ring.tail.load(std::memory_order_relaxed) < at) return;
        for (int channel = 0; channel < synth_channels; ++channel) {
            fl->fluid_synth_cc(synth, channel, 123, 0);
            fl->fluid_synth_cc(synth, channel, 120, 0);
        }
        uint64_t expected = at;   // a later loss keeps its own
        lost_at.compare_exchange_strong(expected, no_loss, std::memory_order_relaxed);
    }

    // Live, before a block: the song's frames are placed on the output at the
    // first message (until then the output plays silence and FluidSynth is
    // not called); an output that stalled skips ahead; one that runs ahead of
    // the clock (SDL's disk output does) waits, for a block at most, until
    // every message of the block has had its margin to come. False: silence.
    bool place_block(int frames) {
        const int64_t now = now_us();
        const int64_t start = frame_of(now - latency_us);
        if (!anchored) {
            MessageRing::Header header;
            if (!ring.peek(header)) return false;
            // Messages sent while the SoundFont loaded are due before the
            // latency allows: the song starts at the first of them, once,
            // and stays that much later for the run.
            const int64_t at = std::max<int64_t>(0, std::min(start, frame_of(header.time_us)));
            shift_frames = start - at;
            // A clock that began long ago (none of the program's) is not
            // rendered from its start: FluidSynth's blocks are kept in step.
            if (at > frame_of(longest_silence_rendered_us)) rendered = at - at % fluid_block_frames;
            skip_to(at);
            anchored = true;
        } else if (start - rendered > shift_frames + frame_of(output_stall_us)) {
            skipped.fetch_add(uint64_t(start - shift_frames - rendered), std::memory_order_relaxed);
            skip_to(start - shift_frames);
        }
        const int64_t ready_us = time_of(rendered + frames) + latency_margin_us;
        const int64_t wait_us = std::min<int64_t>(ready_us - now, time_of(frames));
        if (wait_us > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait_us));
        return true;
    }

    void pace_output(int frames) {
        const auto now = std::chrono::steady_clock::now();
        if (output_frames == 0) output_start = now;
        const auto due = output_start + std::chrono::microseconds(time_of(output_frames));
        if (due > now) std::this_thread::sleep_until(due);
        output_frames += frames;
    }

    void render_float(float* left, float* right, int stride, int frames) {
        if (paced_here) pace_output(frames);
        if (!loaded.load(std::memory_order_acquire) || (live && !place_block(frames))) {
            for (int i = 0; i < frames; ++i) left[i * stride] = right[i * stride] = 0;
            return;
        }
        render(frames, [&](int offset, int count) {
            fl->fluid_synth_write_float(synth, count, left, offset * stride, stride, right,
                                        offset * stride, stride);
        });
    }
};

namespace {

// FluidSynth's output calls this for each block: out[0] left, out[1] right.
int fluid_output_block(void* data, int len, int, float**, int nout, float** out) {
    if (nout < 2) return FLUID_FAILED;
    static_cast<SynthParts*>(data)->render_float(out[0], out[1], 1, len);
    return FLUID_OK;
}

void sdl_output_block(void* data, Uint8* stream, int bytes) {
    float* samples = reinterpret_cast<float*>(stream);
    static_cast<SynthParts*>(data)->render_float(samples, samples + 1, 2, bytes / 8);
}

bool open_fluid_output(SynthParts& parts, const char* name) {
    fl->fluid_settings_setstr(parts.settings, "audio.driver", name);
    parts.driver = fl->new_fluid_audio_driver2(parts.settings, fluid_output_block, &parts);
    if (!parts.driver) return false;
    int period = 0, periods = 0;
    fl->fluid_settings_getint(parts.settings, "audio.period-size", &period);
    fl->fluid_settings_getint(parts.settings, "audio.periods", &periods);
    parts.latency_us = int64_t(double(period) * periods * 1e6 / parts.rate) + latency_margin_us;
    return true;
}

bool open_sdl_output(SynthParts& parts) {
    parts.sdl = sdl_library();
    if (!parts.sdl) return false;
    if (sdl_init_subsystem(SDL_INIT_AUDIO) != 0) {
        std::snprintf(last_error, sizeof last_error, "%s", parts.sdl->SDL_GetError());
        sdl_quit_subsystem(SDL_INIT_AUDIO);
        parts.sdl = nullptr;
        return false;
    }
    SDL_AudioSpec want{}, have{};
    // SDL's disk output sleeps a whole number of milliseconds a buffer (11 for
    // 11.6 ms of sound), and on a busy machine the sleep and the render add up
    // to more than the sound: it would play slower than the clock, for ever
    // falling behind. Without a delay asked for, it takes none, and the
    // callback keeps the clock's time instead.
    const char* driver = std::getenv("SDL_AUDIODRIVER");
    if (driver && std::strcmp(driver, "disk") == 0 && !std::getenv("SDL_DISKAUDIODELAY")) {
        setenv("SDL_DISKAUDIODELAY", "0", 0);
        parts.paced_here = true;
    }
    want.freq = int(parts.rate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = sdl_audio_frames;
    want.callback = sdl_output_block;
    want.userdata = &parts;
    parts.sdl_device = parts.sdl->SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (parts.sdl_device == 0) {
        std::snprintf(last_error, sizeof last_error, "%s", parts.sdl->SDL_GetError());
        return false;
    }
    parts.latency_us = int64_t(double(have.samples) * 1e6 / have.freq) + latency_margin_us;
    parts.sdl->SDL_PauseAudioDevice(parts.sdl_device, 0);
    return true;
}

// The output asked for, or the desktop's in turn.
bool open_audio(SynthParts& parts, const std::string& driver) {
    QuietStderr quiet;
    if (driver == "sdl") return open_sdl_output(parts);
    if (!driver.empty()) return open_fluid_output(parts, driver.c_str());
    for (const char* name : desktop_audio_drivers)
        if (open_fluid_output(parts, name)) return true;
    return open_sdl_output(parts);
}

// The SoundFont the synthesizer takes: the one asked for, else the first of
// the system's usual places that exists; "" when there is none.
std::string synth_find_soundfont(const std::string& asked) {
    if (!asked.empty()) return asked;
    for (const char* path : system_soundfonts)
        if (file_exists(path)) return path;
    return "";
}

}  // namespace

namespace {

// The one line of a synthesizer that cannot start: live, the run plays
// silently; a render cannot be made at all.
void say_cannot_start(const SynthOptions& options, const std::string& why) {
    if (options.why) {
        *options.why = why;
        return;
    }
    if (!options.render_path.empty()) host_midi_warn("cannot render %s: %s", options.render_path.c_str(), why.c_str());
    else host_midi_warn("%s; playing silently", why.c_str());
}

std::string with_reason(const std::string& what, const std::string& reason) {
    return reason.empty() ? what : what + ": " + reason;
}

// Why the SoundFont at path cannot be loaded, before FluidSynth is asked
// (whose loaders print their own complaints about a file that is none): ""
// when it is a readable file that begins as a SoundFont (RIFF sfbk) or a DLS
// file does.
std::string soundfont_problem(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "a folder, not a SoundFont file";
    if (!S_ISREG(st.st_mode)) return "not a file";
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::strerror(errno);
    char head[12] = {};
    const ssize_t n = ::read(fd, head, sizeof head);
    ::close(fd);
    const bool riff = n == ssize_t(sizeof head) && std::memcmp(head, "RIFF", 4) == 0;
    if (!riff || (std::memcmp(head + 8, "sfbk", 4) != 0 && std::memcmp(head + 8, "DLS ", 4) != 0))
        return "not a SoundFont file";
    return "";
}

// Everything but the check of the SoundFont's path: false after its one line.
bool bring_up(SynthParts& parts, const SynthOptions& options, const std::string& soundfont) {
    const char* why = "";
    fl = fluidsynth_library(&why);
    if (!fl) {
        say_cannot_start(options, with_reason("the synthesizer cannot start", why));
        return false;
    }
    quiet_log();
    parts.settings = fl->new_fluid_settings();
    if (parts.settings == nullptr) {
        say_cannot_start(options, "the synthesizer cannot start");
        return false;
    }
    fl->fluid_settings_setstr(parts.settings, "synth.midi-bank-select", "gs");
    fl->fluid_settings_setint(parts.settings, "synth.midi-channels", synth_channels);
    fl->fluid_settings_setint(parts.settings, "audio.realtime-prio", 0);
    fl->fluid_settings_getnum(parts.settings, "synth.sample-rate", &parts.rate);

    parts.synth = fl->new_fluid_synth(parts.settings);
    if (parts.synth == nullptr) {
        say_cannot_start(options, with_reason("the synthesizer cannot start", take_last_error()));
        return false;
    }
    read_port_defaults(parts.synth);
    if (parts.live && !open_audio(parts, options.audio_driver)) {
        say_cannot_start(options, with_reason("no audio output", take_last_error()));
        return false;
    }
    int loaded = FLUID_FAILED;
    {
        // A file that only looks like a SoundFont makes the loaders print
        // their own lines; the one line below says it.
        QuietStderr quiet;
        loaded = fl->fluid_synth_sfload(parts.synth, soundfont.c_str(), 1);
    }
    if (loaded == FLUID_FAILED) {
        say_cannot_start(options, with_reason("cannot load the SoundFont " + soundfont, take_last_error()));
        return false;
    }
    port_b_drums(parts.synth);
    take_last_error();
    parts.loaded.store(true, std::memory_order_release);
    return true;
}

}  // namespace

std::unique_ptr<SynthSink> SynthSink::create(const SynthOptions& options) {
    std::string soundfont = synth_find_soundfont(options.soundfont);
    if (soundfont.empty()) {
        say_cannot_start(options, "no SoundFont found (give one with --soundfont=FILE)");
        return nullptr;
    }
    if (const std::string problem = soundfont_problem(soundfont); !problem.empty()) {
        say_cannot_start(options, "cannot load the SoundFont " + soundfont + ": " + problem);
        return nullptr;
    }
    fluidsynth_prepare();
    auto parts = std::make_unique<SynthParts>();
    parts->live = options.audio_driver != "none";
    if (options.now_us) parts->now_us = options.now_us;
    if (options.in_background) {
        SynthParts* p = parts.get();
        p->starter = std::thread([p, options, soundfont] {
            if (!bring_up(*p, options, soundfont)) p->failed.store(true);
        });
    } else if (!bring_up(*parts, options, soundfont)) {
        return nullptr;
    }
    return std::unique_ptr<SynthSink>(new SynthSink(std::move(parts)));
}

std::string synth_soundfont_problem(const std::string& asked) {
    const std::string soundfont = synth_find_soundfont(asked);
    if (soundfont.empty()) return "no SoundFont found (give one with --soundfont=FILE)";
    const std::string problem = soundfont_problem(soundfont);
    return problem.empty() ? "" : "cannot load the SoundFont " + soundfont + ": " + problem;
}

bool synth_soundfont_loads(const std::string& asked, std::string& why) {
    SynthOptions options;
    options.soundfont = asked;
    options.audio_driver = "none";
    options.why = &why;
    return SynthSink::create(options) != nullptr;
}

SynthSink::SynthSink(std::unique_ptr<SynthParts> parts) : parts_(std::move(parts)) {}
SynthSink::~SynthSink() {
    if (const uint64_t n = parts_->dropped.load())
        host_midi_warn("the synthesizer fell behind and dropped %llu messages", (unsigned long long)n);
    if (const uint64_t n = parts_->skipped.load())
        host_midi_warn("the audio output stalled; %.1f s of the song went unheard", double(n) / parts_->rate);
    if (const uint64_t n = parts_->late.load())
        host_midi_warn("%llu messages reached the synthesizer after their time and were played late",
                       (unsigned long long)n);
}

void SynthSink::message(const MidiMessage& m) {
    if (m.length == 0) return;
    if (m.bytes[0] >= 0xF8) return;   // clock and the other real-time bytes: nothing to play
    SynthParts& p = *parts_;
    if (p.failed.load(std::memory_order_relaxed)) return;
    if (p.ring.push(p.live ? m.due_us : m.time_us, m.bytes, m.length, m.port)) return;
    // Rendered on this thread: the message is played at once.
    if (!p.live && p.loaded.load(std::memory_order_acquire)) {
        apply_message(p.synth, m.bytes, m.length, m.port);
        return;
    }
    // Live, a full ring means the output is far behind: stalled, still
    // loading, or fed more in a moment than any module could play. Waiting
    // would hold the tick, and a call into FluidSynth beside its audio thread
    // takes turns with it message by message; the message is dropped.
    p.dropped.fetch_add(1, std::memory_order_relaxed);
    p.lost_at.store(p.ring.head.load(std::memory_order_relaxed), std::memory_order_release);
}

void SynthSink::render(int16_t* stereo, int frames) {
    parts_->render(frames, [&](int offset, int count) {
        fl->fluid_synth_write_s16(parts_->synth, count, stereo, offset * 2, 2, stereo,
                                  offset * 2 + 1, 2);
    });
}

int SynthSink::sample_rate() const { return int(parts_->rate); }

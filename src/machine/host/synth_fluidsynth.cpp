// The built-in synthesizer: FluidSynth with a General MIDI SoundFont, bank
// select in the GS manner (controller 0 picks the bank, 32 is ignored), sound
// through FluidSynth's audio driver.
//
// FluidSynth's own log would fill the terminal (and the screen under it); its
// messages are kept quiet, and the last error is folded into our one line.
#include <fluidsynth.h>
#include <sys/stat.h>

#include <cstring>
#include <mutex>

#include "machine/host/midi_sinks.h"

namespace {

constexpr const char* system_soundfonts[] = {
    "/usr/share/sounds/sf2/default-GM.sf2",
    "/usr/share/sounds/sf2/FluidR3_GM.sf2",
    "/usr/share/sounds/sf2/TimGM6mb.sf2",
    "/usr/share/soundfonts/default.sf2",
};

// Tried in order when FluidSynth's default audio driver cannot start (the
// default reaches PipeWire and PulseAudio through ALSA on most desktops).
constexpr const char* fallback_audio_drivers[] = {"pulseaudio"};

std::mutex log_lock;
char last_error[256] = "";

void keep_error(int level, const char* message, void*) {
    if (level != FLUID_PANIC && level != FLUID_ERR) return;
    std::lock_guard<std::mutex> guard(log_lock);
    std::snprintf(last_error, sizeof last_error, "%s", message);
}

void quiet_log() {
    fluid_set_log_function(FLUID_PANIC, keep_error, nullptr);
    fluid_set_log_function(FLUID_ERR, keep_error, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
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

}  // namespace

struct SynthParts {
    fluid_settings_t* settings = nullptr;
    fluid_synth_t* synth = nullptr;
    fluid_audio_driver_t* driver = nullptr;

    ~SynthParts() {
        if (driver) delete_fluid_audio_driver(driver);
        if (synth) delete_fluid_synth(synth);
        if (settings) delete_fluid_settings(settings);
    }
};

// The driver asked for, or FluidSynth's default and then the fallbacks.
static bool open_audio(SynthParts& parts, const std::string& driver) {
    QuietStderr quiet;
    if (!driver.empty()) fluid_settings_setstr(parts.settings, "audio.driver", driver.c_str());
    parts.driver = new_fluid_audio_driver(parts.settings, parts.synth);
    if (parts.driver == nullptr && driver.empty()) {
        for (const char* name : fallback_audio_drivers) {
            fluid_settings_setstr(parts.settings, "audio.driver", name);
            parts.driver = new_fluid_audio_driver(parts.settings, parts.synth);
            if (parts.driver) break;
        }
    }
    return parts.driver != nullptr;
}

// The SoundFont the synthesizer takes: the one asked for, else the first of
// the system's usual places that exists; "" when there is none.
static std::string synth_find_soundfont(const std::string& asked) {
    if (!asked.empty()) return asked;
    for (const char* path : system_soundfonts)
        if (file_exists(path)) return path;
    return "";
}

std::unique_ptr<SynthSink> SynthSink::create(const SynthOptions& options) {
    quiet_log();
    std::string soundfont = synth_find_soundfont(options.soundfont);
    if (soundfont.empty()) {
        host_midi_warn("no SoundFont found (give one with --soundfont=FILE); playing silently");
        return nullptr;
    }

    auto parts = std::make_unique<SynthParts>();
    parts->settings = new_fluid_settings();
    if (parts->settings == nullptr) {
        host_midi_warn("the synthesizer cannot start; playing silently");
        return nullptr;
    }
    fluid_settings_setstr(parts->settings, "synth.midi-bank-select", "gs");
    if (!options.audio_file.empty())
        fluid_settings_setstr(parts->settings, "audio.file.name", options.audio_file.c_str());

    parts->synth = new_fluid_synth(parts->settings);
    if (parts->synth == nullptr) {
        host_midi_warn("the synthesizer cannot start: %s; playing silently",
                       take_last_error().c_str());
        return nullptr;
    }
    if (fluid_synth_sfload(parts->synth, soundfont.c_str(), 1) == FLUID_FAILED) {
        std::string why = take_last_error();
        host_midi_warn("cannot load the SoundFont %s%s%s; playing silently", soundfont.c_str(),
                       why.empty() ? "" : ": ", why.c_str());
        return nullptr;
    }

    if (options.audio_driver != "none" && !open_audio(*parts, options.audio_driver)) {
        std::string why = take_last_error();
        host_midi_warn("no audio output%s%s; playing silently", why.empty() ? "" : ": ",
                       why.c_str());
        return nullptr;
    }
    take_last_error();
    return std::unique_ptr<SynthSink>(new SynthSink(std::move(parts)));
}

SynthSink::SynthSink(std::unique_ptr<SynthParts> parts) : parts_(std::move(parts)) {}
SynthSink::~SynthSink() = default;

void SynthSink::message(const MidiMessage& m) {
    fluid_synth_t* synth = parts_->synth;
    const uint8_t* b = m.bytes;
    const uint8_t status = b[0];
    if (status < 0xF0) {
        const int channel = status & 0x0F;
        if (m.length < ((status & 0xE0) == 0xC0 ? 2u : 3u)) return;
        switch (status & 0xF0) {
        case 0x80: fluid_synth_noteoff(synth, channel, b[1]); break;
        case 0x90: fluid_synth_noteon(synth, channel, b[1], b[2]); break;  // velocity 0 = off
        case 0xA0: fluid_synth_key_pressure(synth, channel, b[1], b[2]); break;
        case 0xB0: fluid_synth_cc(synth, channel, b[1], b[2]); break;
        case 0xC0: fluid_synth_program_change(synth, channel, b[1]); break;
        case 0xD0: fluid_synth_channel_pressure(synth, channel, b[1]); break;
        case 0xE0: fluid_synth_pitch_bend(synth, channel, b[1] | (b[2] << 7)); break;
        }
        return;
    }
    if (status != 0xF0 || m.length < 2 || b[m.length - 1] != 0xF7) return;  // clock and the rest
    const uint8_t* body = b + 1;
    const size_t body_length = m.length - 2;
    // FluidSynth knows the GM system on but not Roland's resets: a GS module
    // answers them by going back to its power-on state, so the synth does too.
    if (is_gs_reset(body, body_length)) {
        fluid_synth_system_reset(synth);
        return;
    }
    fluid_synth_sysex(synth, reinterpret_cast<const char*>(body), int(body_length), nullptr,
                      nullptr, nullptr, 0);
}

void SynthSink::render(int16_t* stereo, int frames) {
    fluid_synth_write_s16(parts_->synth, frames, stereo, 0, 2, stereo, 1, 2);
}

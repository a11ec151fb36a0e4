// The built-in synthesizer, each host's own: on the desktop FluidSynth with a
// SoundFont, playing through the first audio output that answers
// (host/desktop/synth_fluidsynth.cpp); in the page, the page's synthesizer
// (host/web/web_sinks.cpp).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "host/shared/midi_out.h"

struct SynthOptions {
    std::string soundfont;      // "" = the first of the system's usual places
    std::string audio_driver;   // "" = the outputs a desktop may have, in turn
                                // (PipeWire, PulseAudio, ALSA, then SDL's own);
                                // a FluidSynth driver name or "sdl": that one;
                                // "none" = no audio output (rendered by the caller)
    int64_t (*now_us)() = nullptr;  // the clock of the messages' times (machine_time_us)
    // The library, the audio output and the SoundFont come up on a thread of
    // their own while the program goes on; its messages wait in the queue.
    bool in_background = false;
    // Not "": the synthesizer is for this render, and a synthesizer that
    // cannot start says so in the one line "cannot render FILE: why".
    std::string render_path{};
    // Not null: the one line of a synthesizer that cannot start goes here
    // instead of standard error.
    std::string* why = nullptr;
};

// Why the SoundFont a run asks for (as --soundfont gives it, "" = the
// system's) cannot be loaded, told without loading it: no such file, a
// folder, no SoundFont file; "" when it may be.
std::string synth_soundfont_problem(const std::string& asked);
// Whether it loads, by loading it into a synthesizer without audio output;
// why not in words.
bool synth_soundfont_loads(const std::string& asked, std::string& why);

struct SynthParts;  // FluidSynth's settings, synth, audio output and message queue

// The tick never calls the synthesizer: message() puts the message with its
// time in a queue that the audio output drains, each message at the sample
// of its time (to FluidSynth's block of 64 frames), a constant latency later.
// A message that finds the queue full is given to the synthesizer at once.
class SynthSink final : public MidiSink {
public:
    // Nullptr, after its one line, when there is no SoundFont, it does not
    // load, or no audio output can be opened (in the background: the sink,
    // which goes silent after that line).
    static std::unique_ptr<SynthSink> create(const SynthOptions& options);
    ~SynthSink() override;
    void message(const MidiMessage& m) override;
    // Renders frames of interleaved 16-bit stereo at the synth's rate (for a
    // synth made without audio output). Sample n is time n / rate: a message
    // of time t starts at sample t * rate; one whose sample has passed, at
    // the next rendered.
    void render(int16_t* stereo, int frames);
    int sample_rate() const;

private:
    explicit SynthSink(std::unique_ptr<SynthParts> parts);
    std::unique_ptr<SynthParts> parts_;
};

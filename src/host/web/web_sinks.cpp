// The MIDI sinks of the page. Whatever the interface sends goes to the page's
// script whole, with its due time: the page's synthesizer (FluidSynth in an
// AudioWorklet) takes it at its own sample, a Web MIDI port with its own
// timestamp. A page has no serial devices.
#include <emscripten.h>

#include <cmath>

#include "host/shared/host_log.h"
#include "host/shared/port.h"
#include "host/shared/serial.h"
#include "host/shared/synth.h"
#include "host/web/web_host.h"

struct SynthParts {};

namespace {

class PageSink final : public MidiSink {
public:
    void message(const MidiMessage& m) override {
        web_midi_message(m.bytes, m.length, m.time_us, m.port, m.tick_count);
    }
};

}  // namespace

std::unique_ptr<SynthSink> SynthSink::create(const SynthOptions&) {
    return std::unique_ptr<SynthSink>(new SynthSink(std::make_unique<SynthParts>()));
}
// The page's synthesizer takes the page's SoundFont.
std::string synth_soundfont_problem(const std::string&) { return ""; }
bool synth_soundfont_loads(const std::string&, std::string&) { return true; }
SynthSink::SynthSink(std::unique_ptr<SynthParts> parts) : parts_(std::move(parts)) {}
SynthSink::~SynthSink() = default;
void SynthSink::message(const MidiMessage& m) { web_midi_message(m.bytes, m.length, m.time_us, m.port, m.tick_count); }
void SynthSink::render(int16_t* stereo, int frames) {
    for (int i = 0; i < 2 * frames; ++i) stereo[i] = 0;
}
int SynthSink::sample_rate() const { return 44100; }

// The page chose its output before the run (its synthesizer or a Web MIDI
// port): both take the same messages.
std::unique_ptr<MidiSink> make_port_sink(const std::string&) { return std::make_unique<PageSink>(); }

void port_list(std::FILE* out) { std::fprintf(out, "The page lists its Web MIDI ports itself.\n"); }

bool serial_device_usable(const std::string& device) {
    host_midi_warn("%s: a page has no serial devices", device.c_str());
    return false;
}

SerialTty* serial_tty_start(const std::string&) {
    host_midi_warn("a page has no serial devices; the serial interface's bytes are dropped");
    return nullptr;
}
void serial_tty_byte(SerialTty*, uint16_t, uint8_t, uint32_t) {}
void serial_tty_stop(SerialTty*) {}

EM_JS(double, kavel_js_audio_now_us, (), {
    const host = Module.kavelHost;
    return host && host.audioNowUs ? host.audioNowUs() : NaN;
});
EM_JS(double, kavel_js_lead_us, (), {
    const host = Module.kavelHost;
    return host && host.leadUs ? host.leadUs() : 50000;
});
EM_JS(void, kavel_js_midi, (const uint8_t* bytes, int length, double time_us, int port, double tick_count), {
    const host = Module.kavelHost;
    if (host && host.midi) host.midi(HEAPU8.slice(bytes, bytes + length), time_us, port, tick_count);
});
EM_JS(void, kavel_js_key_read, (double ms), {
    const host = Module.kavelHost;
    if (host && host.keyRead) host.keyRead(ms);
});

bool web_audio_now_us(int64_t& us) {
    const double now = kavel_js_audio_now_us();
    if (!std::isfinite(now)) return false;
    us = int64_t(now);
    return true;
}
int64_t web_lead_us() { return int64_t(kavel_js_lead_us()); }
void web_midi_message(const uint8_t* bytes, size_t length, int64_t time_us, uint8_t port, uint32_t tick_count) {
    kavel_js_midi(bytes, int(length), double(time_us), port, double(tick_count));
}
void web_key_read(int64_t virtual_ms) { kavel_js_key_read(double(virtual_ms)); }

// What one MIDI byte costs the tick on its way out of the MPU-401: the stream
// parser and a capture line, and a whole message handed to the synthesizer.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>

#include "host/shared/midi_capture.h"
#include "host/shared/midi_out.h"
#include "host/shared/synth.h"
#include "machine/settings.h"

namespace {

// Note on, two more under running status, a clock: 10 bytes, 4 lines.
constexpr uint8_t burst[] = {0x90, 0x3C, 0x64, 0x40, 0x64, 0x43, 0x64, 0xF8, 0x3C, 0x00};

int64_t zero_clock() { return 0; }

void BM_MpuByteWithCapture(benchmark::State& state) {
    host_midi_set_clock(zero_clock);
    HostSettings s;
    s.offline = true;
    s.capture_path = "/dev/null";
    host_midi_start(s);
    for (auto _ : state)
        for (uint8_t b : burst) host_mpu_byte(b);
    host_midi_stop();
    host_midi_set_clock(nullptr);
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(sizeof burst));
}
BENCHMARK(BM_MpuByteWithCapture);

void BM_SynthNoteMessage(benchmark::State& state) {
    const char* soundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";
    if (!std::filesystem::exists(soundfont)) {
        state.SkipWithError("no TimGM6mb SoundFont");
        return;
    }
    auto synth = SynthSink::create({soundfont, "none"});
    if (!synth) {
        state.SkipWithError("the synthesizer did not start");
        return;
    }
    uint8_t on[] = {0x90, 0x3C, 0x64};
    uint8_t off[] = {0x90, 0x3C, 0x00};
    MidiMessage m_on{on, sizeof on, 0, 0};
    MidiMessage m_off{off, sizeof off, 0, 0};
    int16_t audio[2 * 64];
    for (auto _ : state) {
        synth->message(m_on);
        synth->message(m_off);
        // The audio side, untimed: released voices end and the voice table
        // never fills.
        state.PauseTiming();
        synth->render(audio, 64);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 2);
}
BENCHMARK(BM_SynthNoteMessage);

}  // namespace

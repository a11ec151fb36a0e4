// Where the virtual interfaces' MIDI bytes go: each wire (the two MPU-401s'
// and the UARTs') has its own stream parser. Its pieces go to the capture
// file; the MPU-401s' whole messages go to the output sink (the built-in
// synth, whose channels 17-32 are port B's 1-16, or an external port, or one
// for each port); the UARTs' raw bytes go to the host serial device (port B's
// UART, the second one the program opens, to a second device when one was
// named).
//
// The sinks, one file each: midi_capture.cpp (--capture), synth_fluidsynth.cpp
// (the built-in synthesizer), port_rtmidi.cpp (--port), serial_tty.cpp (a
// host serial device), smf_export.cpp (--export), wav_render.cpp (--render),
// those two through output_file.cpp. None of them ever stops the player:
// what cannot start or fails says so in one line on standard error and drops
// its bytes from then on.
//
// The sinks are chosen at machine start and started when the program opens
// its interface, so that a SoundFont load or a device open happens on the main
// thread before the timer runs, never in the tick.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/bus.h"
#include "host/shared/host_log.h"
#include "host/shared/midi_capture.h"
#include "host/shared/midi_out.h"
#include "host/shared/output_file.h"
#include "host/shared/port.h"
#include "host/shared/progress.h"
#include "host/shared/run_script.h"
#include "host/shared/serial.h"
#include "host/shared/smf_export.h"
#include "host/shared/synth.h"
#include "host/shared/render.h"
#include "machine/keyboard.h"
#include "machine/settings.h"

namespace {

// One MIDI wire: its parser and what the capture knows of it.
struct Wire {
    MidiStreamParser parser;
    CaptureHold hold;
    bool carried = false;   // a byte went over it: there is a module to silence
    int64_t last_due_us = INT64_MIN / 2;   // the due time of its last byte
};

struct Sinks {
    bool started = false;
    bool live = false;
    bool output_prepared = false;     // the MPU-401 of port A went into UART mode once
    bool output_b_prepared = false;   // that of port B did
    bool serial_prepared = false;     // a UART was programmed once
    std::unique_ptr<MidiSink> output; // behind the MPU-401s; null = silent
    std::unique_ptr<MidiSink> output_b;  // port B's own external port; null = output plays it
    SerialTty* serial = nullptr;      // behind the UARTs; null = none
    SerialTty* serial_b = nullptr;    // port B's own device; null = serial plays it
    // Each port's UART (the first the program opened is port A's, the next
    // port B's; 0 = none yet) and the speed it last sent at.
    uint16_t serial_base[2] = {0, 0};
    uint32_t serial_bps[2] = {0, 0};
    // Offline: the MIDI file and the WAV file the run makes (null = none).
    std::unique_ptr<FileSink> files[2];
    int64_t until_ms = -1;            // --until: a render cut there need hold no more
    bool render_is_wav = false;       // the render is a WAV file, which holds about 6 hours
    bool refused = false;             // a file to be made, or the capture, was the song itself,
                                      // or the song is longer than its render can hold
    bool length_checked = false;      // the render's length was weighed against the WAV limit
    bool silencing = false;           // host_midi_silence is feeding the wires
};

// The board calls in from the tick (timer thread) and the main loop, always
// under its bus lock, which keeps the parsers and the sinks whole between
// them. What changes the sinks from the main loop takes the same lock; the
// slow parts (starting a synthesizer, closing a device) stay outside it.
struct BusHold {
    BusHold() { bus_lock(); }
    ~BusHold() { bus_unlock(); }
    BusHold(const BusHold&) = delete;
    BusHold& operator=(const BusHold&) = delete;
};
Sinks sinks;
Wire mpu_wire[2];   // port A, port B
Wire uart_wire[2];   // port A, port B
int64_t (*clock_now)() = machine_time_us;
int64_t (*due_now)() = machine_due_us;

struct Feed {
    Wire* wire;
    MidiSink* output;
    uint8_t port;
};

void on_piece(const MidiStreamEvent& event, void* context) {
    const Feed* feed = static_cast<const Feed*>(context);
    if (capture_is_open())
        capture_piece(feed->wire->hold, event, feed->port);
    // The files hold what the player sent; the machine's own silencing at the
    // end is not part of the song (and its all-sound-off would cut a render's
    // tail short): of it they see the all-notes-off, for a note still sounding,
    // and the player's own message that its first byte cut.
    const bool to_output = feed->output && (event.piece == MidiPiece::message || event.piece == MidiPiece::realtime);
    if (!sinks.files[0] && !sinks.files[1] && !to_output) return;
    MidiStreamEvent tagged = event;
    tagged.message.port = feed->port;
    const MidiMessage& m = tagged.message;
    for (std::unique_ptr<FileSink>& file : sinks.files) {
        if (!file) continue;
        if (!sinks.silencing || event.piece == MidiPiece::cut) file->piece(tagged);
        else if (event.piece == MidiPiece::message && m.length == 3 && (m.bytes[0] & 0xF0) == 0xB0 && m.bytes[1] == 0x7B)
            file->all_notes_off(tagged);
    }
    if (to_output) feed->output->message(m);
}

// The program's time a byte stamped with due was meant for (unstamped: the
// running code's due time).
int64_t due_us_of(BoardTime due) {
    return due == time_unstamped ? due_now() : (due - board_count_origin()) / time_per_us;
}

void feed_byte(Wire& wire, MidiSink* output, uint8_t byte, uint8_t port = 0, BoardTime due = time_unstamped) {
    // A message carries the time and tick of its first byte: a data byte that
    // continues one needs neither, and most bytes are such.
    const bool continues = byte < 0x80 && midi_stream_in_message(wire.parser);
    const ProgramProbe& probe = program_probe();
    const uint32_t ticks = continues || !probe.tick_count ? 0 : probe.tick_count();
    const int64_t now_us = continues ? 0 : clock_now();
    // A message takes its first byte's due time; they never go back.
    int64_t due_us = 0;
    if (!continues) {
        due_us = std::max(due_us_of(due), wire.last_due_us);
        wire.last_due_us = due_us;
    }
    wire.carried = true;
    Feed feed{&wire, output, port};
    midi_stream_feed(wire.parser, byte, now_us, due_us, ticks, on_piece, &feed);
    if (capture_is_open()) capture_wire_state(wire.hold, midi_stream_in_message(wire.parser), wire.parser.time_us);
}

void end_wire(Wire& wire, uint8_t port = 0) {
    Feed feed{&wire, nullptr, port};
    // A message still open when the run ends is kept as the piece it is.
    midi_stream_finish(wire.parser, on_piece, &feed);
    if (capture_is_open()) capture_wire_state(wire.hold, false, 0);
    midi_stream_reset(wire.parser);
    wire.carried = false;
    wire.last_due_us = INT64_MIN / 2;
}

}  // namespace

void host_midi_set_clock(int64_t (*now_us)()) { clock_now = now_us ? now_us : machine_time_us; }

namespace {

// Two outputs of the run that are one file would each spoil the other: the
// run is refused before it makes either, in one line naming both.
bool outputs_distinct(const HostSettings& settings) {
    struct Output {
        const char* option;
        const std::string* path;
    };
    std::vector<Output> outputs;
    if (settings.offline && !settings.export_path.empty()) outputs.push_back({"--export", &settings.export_path});
    if (settings.offline && !settings.render_path.empty()) outputs.push_back({"--render", &settings.render_path});
    if (!settings.capture_path.empty()) outputs.push_back({"--capture", &settings.capture_path});
    for (const ScreenDump& d : settings.screenshots) outputs.push_back({"--screenshot", &d.path});
    for (const ScreenDump& d : settings.screen_texts) outputs.push_back({"--screen-text", &d.path});
    for (size_t i = 0; i < outputs.size(); ++i)
        for (size_t j = i + 1; j < outputs.size(); ++j) {
            if (!output_names_one_file(*outputs[i].path, *outputs[j].path)) continue;
            if (*outputs[i].path == *outputs[j].path)
                host_midi_warn("%s and %s name the same file: %s", outputs[i].option, outputs[j].option,
                               outputs[i].path->c_str());
            else
                host_midi_warn("%s and %s name the same file: %s and %s", outputs[i].option, outputs[j].option,
                               outputs[i].path->c_str(), outputs[j].path->c_str());
            return false;
        }
    return true;
}

}  // namespace

bool host_midi_start(const HostSettings& settings) {
    host_midi_stop();
    if (!outputs_distinct(settings)) return false;
    if (!settings.serial_device.empty() && !serial_device_usable(settings.serial_device)) return false;
    if (!settings.serial_device_b.empty() && !serial_device_usable(settings.serial_device_b)) return false;
    std::unique_ptr<FileSink> files[2];
    if (settings.offline && !settings.export_path.empty()) {
        files[0] = make_smf_export(settings.export_path);
        if (!files[0]) return false;
    }
    if (settings.offline && !settings.render_path.empty()) {
        files[1] = make_render(settings);
        if (!files[1]) return false;
    }
    // A SoundFont the user named that does not load ends a live run before
    // anything plays, which would play in silence: it is tried once here,
    // where a line can still end the run (the synthesizer of the run loads
    // it again on a thread of its own, beside the start).
    if (!settings.offline && settings.port_name.empty() && !settings.soundfont.empty()) {
        std::string why = synth_soundfont_problem(settings.soundfont);
        if (why.empty() && !synth_soundfont_loads(settings.soundfont, why) && why.empty()) why = "it does not load";
        if (!why.empty()) {
            host_midi_warn("%s", why.c_str());
            return false;
        }
    }
    // An external port that cannot be had ends the run before anything
    // plays, its line naming the ports there are.
    std::unique_ptr<MidiSink> port;
    if (!settings.offline && !settings.port_name.empty()) {
        port = make_port_sink(settings.port_name);
        if (!port) return false;
    }
    BusHold hold;
    sinks.started = true;
    sinks.until_ms = settings.until_ms;
    sinks.render_is_wav = render_format_for(settings.render_path, settings.render_format) == RenderFormat::wav;
    sinks.output_prepared = port != nullptr;
    sinks.output = std::move(port);
    for (int i = 0; i < 2; ++i) sinks.files[i] = std::move(files[i]);
    progress_start(settings, sinks.files[0] || sinks.files[1]);
    sinks.live = !settings.offline;
    if (!settings.capture_path.empty()) capture_open(settings.capture_path);
    return true;
}

void host_midi_prepare(MidiInterface which) {
    const bool mpu = which.kind == MidiInterfaceKind::mpu401;
    const bool mpu_a = mpu && which.number == 0;
    const bool mpu_b = mpu && which.number == 1;
    bool start_output = false;
    bool start_output_b = false;
    bool start_serial = false;
    bool start_serial_b = false;
    {
        BusHold hold;
        if (!sinks.started) return;
        // The UARTs take their ports in the order the program opens them.
        bool uart_b = false;
        if (!mpu && sinks.serial_base[0] == 0) sinks.serial_base[0] = which.base;
        else if (!mpu && sinks.serial_base[0] != which.base && sinks.serial_base[1] == 0)
            uart_b = true, sinks.serial_base[1] = which.base;
        // From the first byte of port B on, every capture line names its port.
        if (mpu_b || uart_b) capture_show_ports();
        if (!sinks.live) return;
        if (mpu_a && !sinks.output_prepared) start_output = sinks.output_prepared = true;
        if (mpu_b && !sinks.output_b_prepared) start_output_b = sinks.output_b_prepared = true;
        if (!mpu && !sinks.serial_prepared)
            start_serial = sinks.serial_prepared = true;
        start_serial_b = uart_b;
    }
    // Live, the run's settings are the machine's (the main thread changes
    // them only at machine_start).
    const HostSettings& settings = machine_settings();
    const std::string& port_name = settings.port_name;
    const std::string& port_name_b = settings.port_name_b;
    const std::string& soundfont = settings.soundfont;
    const std::string& serial_device = settings.serial_device;
    const std::string& serial_device_b = settings.serial_device_b;
    std::unique_ptr<MidiSink> output;
    std::unique_ptr<MidiSink> output_b;
    SerialTty* serial = nullptr;
    if (start_output) {
        if (!port_name.empty()) output = make_port_sink(port_name);
        else output = SynthSink::create(SynthOptions{soundfont, "", nullptr, true});
    }
    // The synthesizer plays port B on its channels 17-32; one external port
    // plays it on its own channels 1-16, and two tracks may then share one.
    if (start_output_b && !port_name_b.empty()) output_b = make_port_sink(port_name_b);
    else if (start_output_b && !port_name.empty())
        host_midi_warn("the song uses port B too; its tracks play on %s as well (--port=A,B names a port for each)",
                       port_name.c_str());
    if (start_serial) serial = serial_tty_start(serial_device);
    SerialTty* serial_b = nullptr;
    if (start_serial_b && !serial_device_b.empty()) serial_b = serial_tty_start(serial_device_b);
    else if (start_serial_b)
        host_midi_warn("the song uses port B too; its tracks play on port A's serial device as well "
                       "(--serial=DEV,DEV2 names a device for each)");

    BusHold hold;
    if (output) sinks.output = std::move(output);
    if (output_b) sinks.output_b = std::move(output_b);
    if (serial) sinks.serial = serial;
    if (serial_b) sinks.serial_b = serial_b;
}

void host_midi_next_song() {
    BusHold hold;
    if (!sinks.started) return;
    end_wire(mpu_wire[0], 0);
    end_wire(mpu_wire[1], 1);
    end_wire(uart_wire[0], 0);
    end_wire(uart_wire[1], 1);
}

bool host_midi_stop(bool write_files) {
    std::unique_ptr<MidiSink> output;
    std::unique_ptr<MidiSink> output_b;
    SerialTty* serial = nullptr;
    SerialTty* serial_b = nullptr;
    std::unique_ptr<FileSink> files[2];
    uint32_t end_tick = 0;
    bool refused = false;
    {
        BusHold hold;
        if (!sinks.started) return true;
        end_wire(mpu_wire[0], 0);
        end_wire(mpu_wire[1], 1);
        end_wire(uart_wire[0], 0);
        end_wire(uart_wire[1], 1);
        capture_close();
        output = std::move(sinks.output);
        output_b = std::move(sinks.output_b);
        serial = sinks.serial;
        serial_b = sinks.serial_b;
        for (int i = 0; i < 2; ++i) files[i] = std::move(sinks.files[i]);
        if (program_probe().tick_count) end_tick = program_probe().tick_count();
        refused = sinks.refused;
        sinks = Sinks{};
    }
    output_b.reset();
    output.reset();
    serial_tty_stop(serial_b);
    serial_tty_stop(serial);

    progress_clear();
    // A run that was ended because its file was the song makes nothing.
    if (refused) write_files = false;
    bool written = true;
    for (int i = 0; i < 2; ++i) {
        std::unique_ptr<FileSink>& file = files[i];
        if (!file) continue;
        if (!file->finish(write_files, end_tick, machine_time_us())) written = false;
        else if (write_files) {
            // "-" is no file's name: standard output is said in words.
            const std::string& path = file->file().path;
            const std::string where = path != "-" ? path
                                      : i == 0    ? "the MIDI file to standard output"
                                                  : "the sound file to standard output";
            std::fprintf(stderr, "kavel: wrote %s: %s\n", where.c_str(), file->summary().c_str());
        }
    }
    return written && !refused;
}

// A render that a WAV file cannot hold is refused once the song has started
// (its length is known then, at the tempo it starts with) rather than after
// hours of rendering.
void host_render_length_point() {
    const ProgramProbe& probe = program_probe();
    if (sinks.length_checked || !sinks.files[1] || !sinks.render_is_wav || !probe.song_end || !probe.tick_length ||
        !probe.tick_count)
        return;
    const uint32_t tick_length = probe.tick_length();
    if (tick_length == 0) return;
    sinks.length_checked = true;
    constexpr uint64_t pit_hz = 1193182;
    const uint32_t ticks = probe.song_end() - probe.tick_count();
    const int64_t length_us = machine_time_us() + int64_t(uint64_t(ticks) * tick_length * 1000000 / pit_hz);
    if (sinks.until_ms >= 0 && sinks.until_ms * 1000 < length_us) return;
    if (length_us <= wav_render_length_max_us()) return;
    const int64_t seconds = length_us / 1000000;
    host_midi_warn("%s: the song lasts about %lld:%02lld:%02lld, more than a WAV file can hold (about 6 hours); cut it "
                   "with --until=MS or --max-passes=N",
                   sinks.files[1]->file().path.c_str(), (long long)(seconds / 3600), (long long)(seconds / 60 % 60),
                   (long long)(seconds % 60));
    sinks.files[1].reset();
    sinks.refused = true;
    keyboard_request_quit();
}

void host_timer_loaded() {
    const ProgramProbe& probe = program_probe();
    if (!sinks.started || !probe.tick_length || !probe.tick_count) return;
    for (std::unique_ptr<FileSink>& file : sinks.files)
        if (file) file->tempo(probe.tick_count(), probe.tick_length());
}

void host_song_opened(int fd) {
    BusHold hold;
    // No output of the run is ever written over the song it plays.
    const bool capture = capture_is_the_song(fd);
    if (script_drop_dumps_of(fd) || capture) {
        sinks.refused = true;
        keyboard_request_quit();
    }
    for (std::unique_ptr<FileSink>& file : sinks.files) {
        if (!file || !output_file_is(file->file(), fd)) continue;
        host_midi_warn("%s is the song itself; it is not overwritten", file->file().path.c_str());
        // Nothing is made: the sink is dropped and the run ends at once.
        file.reset();
        sinks.refused = true;
        keyboard_request_quit();
    }
    // A run refused for one of its outputs makes none of the others either.
    if (sinks.refused) capture_drop();
    script_song_checked(sinks.refused);
}

namespace {

MidiSink* output_of(int mpu) {
    return mpu == 1 && sinks.output_b ? sinks.output_b.get() : sinks.output.get();
}

}  // namespace

void host_mpu_byte(uint8_t byte, int mpu, BoardTime due) {
    if (!sinks.started) return;
    feed_byte(mpu_wire[mpu], output_of(mpu), byte, uint8_t(mpu), due);
}

void host_midi_byte(const MidiByteOut& out) {
    if (out.from.kind == MidiInterfaceKind::mpu401) host_mpu_byte(out.byte, out.from.number, out.due);
    else host_serial_byte(out.from.base, out.byte, out.bits_per_second, out.due);
}

namespace {

// A byte of port's UART to its device: port B's own, or port A's (at port
// A's base, so that the device stays the one port A chose).
void serial_out(int port, uint8_t byte) {
    if (port == 1 && sinks.serial_b) serial_tty_byte(sinks.serial_b, sinks.serial_base[1], byte, sinks.serial_bps[1]);
    else if (sinks.serial) serial_tty_byte(sinks.serial, sinks.serial_base[0], byte, sinks.serial_bps[port]);
}

}  // namespace

void host_serial_byte(uint16_t base, uint8_t byte, uint32_t bits_per_second, BoardTime due) {
    if (!sinks.started) return;
    // A UART the program never opened counts as port A's.
    const int port = base != 0 && base == sinks.serial_base[1] ? 1 : 0;
    if (sinks.serial_base[0] == 0) sinks.serial_base[0] = base;
    feed_byte(uart_wire[port], nullptr, byte, uint8_t(port), due);
    sinks.serial_bps[port] = bits_per_second;
    serial_out(port, byte);
}

void host_midi_silence() {
    BusHold hold;
    if (!sinks.started) return;
    // All notes off, then all sound off, on every channel of each wire that
    // carried anything: a module keeps no note sounding, not even one that a
    // status byte inside an exclusive started behind the sequencer's back.
    // The bytes take the interface's own way (parser, capture, sink).
    sinks.silencing = true;
    for (uint8_t ch = 0; ch < 16; ++ch) {
        for (uint8_t controller : {uint8_t(0x7B), uint8_t(0x78)}) {
            for (uint8_t b : {uint8_t(0xB0 | ch), controller, uint8_t(0)}) {
                for (int mpu = 0; mpu < 2; ++mpu)
                    if (mpu_wire[mpu].carried) feed_byte(mpu_wire[mpu], output_of(mpu), b, uint8_t(mpu));
                for (int port = 0; port < 2; ++port) {
                    if (!uart_wire[port].carried) continue;
                    feed_byte(uart_wire[port], nullptr, b, uint8_t(port));
                    serial_out(port, b);
                }
            }
        }
    }
    sinks.silencing = false;
}

bool host_soundfont_loads(const std::string& name, std::string& why) { return synth_soundfont_loads(name, why); }

void host_list_midi_ports() { port_list(stdout); }

// Where the virtual interfaces' MIDI bytes go: each wire (the MPU-401's and
// the UARTs') has its own stream parser. Its pieces go to the capture file;
// the MPU-401's whole messages go to the output sink (the built-in synth or an
// external port); the UART's raw bytes go to the host serial device.
//
// The sinks are chosen at machine start and started when the program opens
// its interface, so that a SoundFont load or a device open happens on the main
// thread before the timer runs, never in the tick.
#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>

#include "machine/board.h"
#include "machine/bus.h"
#include "machine/host/midi_sinks.h"
#include "machine/settings.h"

namespace {

// One MIDI wire: its parser and the real-time bytes the capture holds back.
struct Wire {
    MidiStreamParser parser;
    CaptureHold hold;
    bool carried = false;   // a byte went over it: there is a module to silence
};

struct Sinks {
    bool started = false;
    bool live = false;
    std::string port_name;
    std::string soundfont;
    std::string serial_device;
    uint32_t (*read_tick_count)() = nullptr;
    bool output_prepared = false;     // the MPU-401 went into UART mode once
    bool serial_prepared = false;     // a UART was programmed once
    std::unique_ptr<MidiSink> output; // behind the MPU-401; null = silent
    SerialTty* serial = nullptr;      // behind the UARTs; null = none
    uint16_t serial_base = 0;         // the UART that last sent, and its speed
    uint32_t serial_bps = 0;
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
Wire mpu_wire;
Wire uart_wire;
int64_t (*clock_now)() = machine_time_us;

struct Feed {
    Wire* wire;
    MidiSink* output;
};

void on_piece(const MidiStreamEvent& event, void* context) {
    const Feed* feed = static_cast<const Feed*>(context);
    if (capture_is_open())
        capture_piece(feed->wire->hold, event, midi_stream_in_message(feed->wire->parser));
    if (feed->output &&
        (event.piece == MidiPiece::message || event.piece == MidiPiece::realtime))
        feed->output->message(event.message);
}

void feed_byte(Wire& wire, MidiSink* output, uint8_t byte) {
    // A message carries the time and tick of its first byte: a data byte that
    // continues one needs neither, and most bytes are such.
    const bool continues = byte < 0x80 && midi_stream_in_message(wire.parser);
    const uint32_t ticks = continues || !sinks.read_tick_count ? 0 : sinks.read_tick_count();
    const int64_t now_us = continues ? 0 : clock_now();
    wire.carried = true;
    Feed feed{&wire, output};
    midi_stream_feed(wire.parser, byte, now_us, ticks, on_piece, &feed);
}

void end_wire(Wire& wire) {
    Feed feed{&wire, nullptr};
    midi_stream_finish(wire.parser, on_piece, &feed);
    if (capture_is_open()) capture_release_held(wire.hold);
    midi_stream_reset(wire.parser);
    wire.hold.count = 0;
    wire.carried = false;
}

}  // namespace

void host_midi_warn(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "kavel: %s\n", line);
}

QuietStderr::QuietStderr() {
    std::fflush(stderr);
    saved_ = ::dup(2);
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null_fd >= 0) ::dup2(null_fd, 2);
    if (null_fd >= 0) ::close(null_fd);
}

QuietStderr::~QuietStderr() {
    std::fflush(stderr);
    if (saved_ >= 0) {
        ::dup2(saved_, 2);
        ::close(saved_);
    }
}

void host_midi_set_clock(int64_t (*now_us)()) { clock_now = now_us ? now_us : machine_time_us; }

void host_midi_start(const HostSettings& settings) {
    host_midi_stop();
    BusHold hold;
    sinks.started = true;
    sinks.live = !settings.offline;
    sinks.port_name = settings.port_name;
    sinks.soundfont = settings.soundfont;
    sinks.serial_device = settings.serial_device;
    sinks.read_tick_count = settings.read_tick_count;
    if (!settings.capture_path.empty()) capture_open(settings.capture_path);
}

void host_midi_prepare() {
    // Asked of the board before the bus lock is taken here.
    const bool mpu = mpu401_in_uart_mode();
    bool start_output = false;
    bool start_serial = false;
    std::string port_name, soundfont, serial_device;
    {
        BusHold hold;
        if (!sinks.started || !sinks.live) return;
        if (mpu && !sinks.output_prepared) start_output = sinks.output_prepared = true;
        if (!mpu && !sinks.serial_prepared) start_serial = sinks.serial_prepared = true;
        port_name = sinks.port_name;
        soundfont = sinks.soundfont;
        serial_device = sinks.serial_device;
    }
    std::unique_ptr<MidiSink> output;
    SerialTty* serial = nullptr;
    if (start_output) {
        if (!port_name.empty()) output = make_port_sink(port_name);
        else output = SynthSink::create(SynthOptions{soundfont, "", ""});
    }
    if (start_serial) serial = serial_tty_start(serial_device);

    BusHold hold;
    if (output) sinks.output = std::move(output);
    if (serial) sinks.serial = serial;
}

void host_midi_stop() {
    std::unique_ptr<MidiSink> output;
    SerialTty* serial = nullptr;
    {
        BusHold hold;
        if (!sinks.started) return;
        end_wire(mpu_wire);
        end_wire(uart_wire);
        capture_close();
        output = std::move(sinks.output);
        serial = sinks.serial;
        sinks = Sinks{};
    }
    output.reset();
    serial_tty_stop(serial);
}

void host_mpu_byte(uint8_t byte) {
    if (!sinks.started) return;
    feed_byte(mpu_wire, sinks.output.get(), byte);
}

void host_serial_byte(uint16_t base, uint8_t byte, uint32_t bits_per_second) {
    if (!sinks.started) return;
    feed_byte(uart_wire, nullptr, byte);
    sinks.serial_base = base;
    sinks.serial_bps = bits_per_second;
    if (sinks.serial) serial_tty_byte(sinks.serial, base, byte, bits_per_second);
}

void host_midi_silence() {
    BusHold hold;
    if (!sinks.started) return;
    // All notes off, then all sound off, on every channel of each wire that
    // carried anything: a module keeps no note sounding, not even one that a
    // status byte inside an exclusive started behind the sequencer's back.
    // The bytes take the interface's own way (parser, capture, sink).
    for (uint8_t ch = 0; ch < 16; ++ch) {
        for (uint8_t controller : {uint8_t(0x7B), uint8_t(0x78)}) {
            for (uint8_t b : {uint8_t(0xB0 | ch), controller, uint8_t(0)}) {
                if (mpu_wire.carried) feed_byte(mpu_wire, sinks.output.get(), b);
                if (uart_wire.carried) {
                    feed_byte(uart_wire, nullptr, b);
                    if (sinks.serial) serial_tty_byte(sinks.serial, sinks.serial_base, b, sinks.serial_bps);
                }
            }
        }
    }
}

void host_list_midi_ports() { port_list(stdout); }

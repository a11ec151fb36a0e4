// The virtual PC/AT board: the port bus, the interrupt path and the test
// hooks. Device state lives behind one short bus lock, because the tick (on
// the timer thread of the live world) and the main loop both reach the ports.
// The lock is never held while a handler runs: an interrupt is delivered only
// after the access that let it in has left the bus.
#include <algorithm>
#include <atomic>
#include <cstddef>

#include "machine/board.h"
#include "machine/bus.h"
#include "machine/pi_mutex.h"
#include "machine/host_world.h"
#include "machine/host_output.h"
#include "machine/interrupts.h"
#include "machine/mpu401.h"
#include "machine/pit.h"
#include "machine/services.h"
#include "machine/uart8250.h"
#include "machine/vectors.h"
#include "machine/vga_registers.h"

namespace {

constexpr uint16_t pic_command_port = 0x20;
constexpr uint16_t pic_mask_port = 0x21;
constexpr uint8_t pic_eoi = 0x20;
// Room kept for the bytes the simulated world records, so that a song's worth
// goes in without the vector moving.
constexpr size_t midi_record_reserve = 1 << 20;

struct Board {
    Pit8253 pit;
    Pic8259 pic;
    VectorTable vectors;
    Mpu401 mpu[mpu401_count];
    Uart8250 uart[uart_count];
    bool record_midi = true;
    bool log_ports = false;
    std::vector<PortAccess> port_log;
    std::vector<uint8_t> midi_bytes;
};

PiMutex bus;   // taken through BoardGuard: only where the board is shared
Board board;

// Whether bus_lock took the lock, for its bus_unlock; changed only under it.
bool bus_taken = false;
// A lock-free look at pic.irq0_requested, so that the interrupt check at
// every service costs nothing while no IRQ0 waits.
std::atomic<bool> irq0_waiting{false};
// Without the wire model, the MPU-401's status is the same at every read until
// a port access changes it, and the read itself changes nothing once the
// answers it holds are no longer hidden. That read begins every MIDI byte, so
// it skips the bus lock: every locked access renews the status kept here,
// or -1 while a read must go through the device. One for each card.
std::atomic<int16_t> mpu_status_kept[mpu401_count] = {-1, -1};
// The wire model, on or off for the MPU-401 and the UARTs. A write needs the
// time only where a modelled wire keeps the device busy after it; reading the
// host's clock at every write would cost more than the write itself.
std::atomic<bool> wire_model_on{false};
// When the program first gave the PIT a count (-1: not yet), in the world's
// due time: the program's own time begins there. Read without the bus lock
// (the MIDI sinks ask for it under it).
std::atomic<BoardTime> count_origin{-1};

void renew_mpu_status_kept() {
    const bool steady = !wire_model_on.load(std::memory_order_relaxed) && !board.log_ports;
    for (int i = 0; i < mpu401_count; ++i)
        mpu_status_kept[i].store(steady ? mpu401_steady_status(board.mpu[i]) : int16_t(-1),
                                 std::memory_order_relaxed);
}

// The BIOS time-of-day count (0040:006C), kept by the power-on timer handler.
std::atomic<uint32_t> bios_timer_ticks{0};
// The CPU's interrupt flag. Each thread is one CPU context: the main program
// runs with interrupts on; a handler runs with them off until it enables them.
thread_local bool interrupt_flag = true;

int uart_at(uint16_t port, int& offset) {
    for (int i = 0; i < uart_count; ++i) {
        if (port >= uart_bases[i] && port < uart_bases[i] + uart_register_count) {
            offset = port - uart_bases[i];
            return i;
        }
    }
    return -1;
}

void log_access(uint16_t port, uint8_t value, bool write) {
    if (board.log_ports) board.port_log.push_back(PortAccess{port, value, write});
}

// The interfaces by number: MPU-401 0 port A, 1 port B; UART 0..3 COM1..COM4.
MidiInterface mpu_interface(int mpu) {
    return MidiInterface{MidiInterfaceKind::mpu401, uint8_t(mpu), mpu401_bases[mpu]};
}
MidiInterface uart_interface(int uart) {
    return MidiInterface{MidiInterfaceKind::uart, uint8_t(uart), uart_bases[uart]};
}

// Under the bus lock: the bytes reach the host in wire order, each stamped
// with the time the running code was meant for (a tick's due time, however
// late it ran), and on a modelled MPU-401 wire no sooner than the byte
// before it has gone, as a program that waits for the wire would send it.
// Inline in port_out, and the platform's own slot called by name, so that
// link-time optimisation can take the host's routing into the tick as it
// did before the table; a table a test installed is called through it.
[[gnu::always_inline]] inline void send_out(const HostWorld& world, uint8_t byte, const MidiInterface& from) {
    if (board.record_midi) board.midi_bytes.push_back(byte);
    MidiByteOut out;
    out.from = from;
    out.byte = byte;
    out.due = world.due();
    if (from.kind == MidiInterfaceKind::uart) {
        out.bits_per_second = uart_bits_per_second(board.uart[from.number]);
    } else if (wire_model_on.load(std::memory_order_relaxed)) {
        Mpu401& mpu = board.mpu[from.number];
        out.due = std::max(out.due, mpu.due_free);
        mpu.due_free = out.due + midi_byte_time;
    }
    const HostOutput& output = host_output();
    if (&output == &platform_output) platform_output.midi_byte(out);
    else output.midi_byte(out);
}

}  // namespace

// ---- Power-on handlers ------------------------------------------------------

void return_from_interrupt() {}

void bios_system_timer() {
    bios_timer_ticks.fetch_add(1, std::memory_order_relaxed);
    port_out(pic_command_port, pic_eoi);
}

// ---- Interrupt path ---------------------------------------------------------

void irq0_edge() {
    BoardGuard<PiMutex> lock(bus);
    board.pic.irq0_requested = true;
    irq0_waiting.store(true, std::memory_order_relaxed);
}

bool irq0_requested() { return irq0_waiting.load(std::memory_order_relaxed); }

namespace {

// The interrupt point at the start of a port access, the most frequent one.
void port_interrupt_point(const HostWorld& world) {
    if (world.edges_at_points || irq0_waiting.load(std::memory_order_relaxed)) world.interrupt_point();
}

}  // namespace

bool deliver_irq0() {
    if (!interrupt_flag || !irq0_waiting.load(std::memory_order_relaxed)) return false;
    InterruptHandler handler;
    {
        BoardGuard<PiMutex> lock(bus);
        Pic8259& pic = board.pic;
        if (!pic.irq0_requested || pic.irq0_in_service || (pic.mask & 1)) return false;
        pic.irq0_requested = false;
        pic.irq0_in_service = true;
        irq0_waiting.store(false, std::memory_order_relaxed);
        handler = board.vectors.entry[timer_vector];
    }
    interrupt_flag = false;
    handler();
    interrupt_flag = true;
    return true;
}

InterruptHandler swap_interrupt_vector(uint8_t vector, InterruptHandler handler) {
    host_world().interrupt_point();
    BoardGuard<PiMutex> lock(bus);
    InterruptHandler previous = board.vectors.entry[vector];
    board.vectors.entry[vector] = handler ? handler : return_from_interrupt;
    return previous;
}

void call_as_interrupt(InterruptHandler handler) {
    bool saved = interrupt_flag;
    interrupt_flag = false;
    if (handler) handler();
    interrupt_flag = saved;
    if (saved) host_world().interrupt_point();
}

void enable_interrupts() {
    interrupt_flag = true;
    host_world().interrupt_point();
}

// ---- The port bus -----------------------------------------------------------

uint8_t port_in(uint16_t port) {
    const HostWorld& world = host_world();
    port_interrupt_point(world);
    if (port == mpu401_status_port || port == mpu401_bases[1] + mpu401_status_offset) {
        const int16_t kept = mpu_status_kept[port == mpu401_status_port ? 0 : 1].load(std::memory_order_relaxed);
        if (kept >= 0) return uint8_t(kept);
    }
    BoardTime now = world.now();
    BoardTime ready_at = 0;
    uint8_t value = 0xFF;
    {
        BoardGuard<PiMutex> lock(bus, world.board_shared);
        int offset = 0;
        int uart = -1;
        int mpu = -1;
        if ((mpu = mpu401_at(port, offset)) >= 0) {
            value = mpu401_port_in(board.mpu[mpu], offset, now, ready_at);
            renew_mpu_status_kept();
        } else if ((uart = uart_at(port, offset)) >= 0) {
            value = uart_port_in(board.uart[uart], offset, now, ready_at);
        } else if (port == pic_command_port) {
            value = board.pic.irq0_requested ? 0x01 : 0x00;
        } else if (port == pic_mask_port) {
            value = board.pic.mask;
        } else if (vga_port(port)) {
            value = vga_port_in(port);
        }
        log_access(port, value, false);
    }
    // A poll of a device that is not ready is where time passes.
    if (ready_at > now) world.wait_device(ready_at);
    return value;
}

void port_out(uint16_t port, uint8_t value) {
    const HostWorld& world = host_world();
    port_interrupt_point(world);
    const bool wire_model = wire_model_on.load(std::memory_order_relaxed);
    const BoardTime now = wire_model ? world.now() : 0;
    bool opened = false;
    MidiInterface which;   // the interface that was opened
    bool unblocks = port == pic_command_port || port == pic_mask_port;
    {
        BoardGuard<PiMutex> lock(bus, world.board_shared);
        log_access(port, value, true);
        int offset = 0;
        int uart = -1;
        int mpu = -1;
        DeviceEffect effect;
        if ((mpu = mpu401_at(port, offset)) >= 0) {
            effect = mpu401_port_out(board.mpu[mpu], offset, value, now, wire_model);
            // A byte sent changes the status only on a modelled wire, where
            // the status is never kept.
            if (effect.send) send_out(world, effect.byte, mpu_interface(mpu));
            else renew_mpu_status_kept();
            if (effect.prepare) which = mpu_interface(mpu);
        } else if ((uart = uart_at(port, offset)) >= 0) {
            effect = uart_port_out(board.uart[uart], offset, value, now, wire_model);
            if (effect.send) send_out(world, effect.byte, uart_interface(uart));
            if (effect.prepare) which = uart_interface(uart);
        } else if (port == pit_mode_port || port == pit_channel0_port) {
            if (pit_port_out(board.pit, port, value)) {
                const BoardTime load_at = world.pit_loaded(board.pit.counting ? board.pit.count : 0);
                if (board.pit.counting && count_origin.load(std::memory_order_relaxed) < 0)
                    count_origin.store(load_at, std::memory_order_relaxed);
                if (board.pit.counting) host_output().timer_loaded();
            }
        } else if (port == pic_command_port) {
            if (value == pic_eoi) board.pic.irq0_in_service = false;
        } else if (port == pic_mask_port) {
            board.pic.mask = value;
        } else if (vga_port(port)) {
            vga_port_out(port, value);
        }
        opened = effect.prepare;
    }
    if (opened) host_output().interface_opened(which);
    // An end of interrupt or a new mask may let a waiting IRQ0 in right after
    // the instruction.
    if (unblocks) world.interrupt_point();
}

bool board_shared() { return host_world().board_shared; }

void bus_lock() {
    if (!board_shared()) return;
    bus.lock();
    bus_taken = true;
}
void bus_unlock() {
    if (!bus_taken) return;
    bus_taken = false;
    bus.unlock();
}

// ---- Bring-up ---------------------------------------------------------------

void board_power_on() {
    {
        BoardGuard<PiMutex> lock(bus);
        board = Board{};
        board.midi_bytes.reserve(midi_record_reserve);
        wire_model_on.store(false, std::memory_order_relaxed);
        count_origin.store(-1, std::memory_order_relaxed);
        renew_mpu_status_kept();
        irq0_waiting.store(false, std::memory_order_relaxed);
    }
    bios_timer_ticks.store(0, std::memory_order_relaxed);
    interrupt_flag = true;
}

void board_configure(bool wire_model, bool record_midi) {
    BoardGuard<PiMutex> lock(bus);
    count_origin.store(-1, std::memory_order_relaxed);
    wire_model_on.store(wire_model, std::memory_order_relaxed);
    board.record_midi = record_midi;
    renew_mpu_status_kept();
}

BoardTime board_count_origin() {
    const BoardTime origin = count_origin.load(std::memory_order_relaxed);
    return origin < 0 ? 0 : origin;
}

uint32_t board_pit_running_count() {
    BoardGuard<PiMutex> lock(bus);
    return board.pit.counting ? board.pit.count : 0;
}

// ---- Looking at the board ---------------------------------------------------

void board_log_ports(bool on) {
    BoardGuard<PiMutex> lock(bus);
    board.log_ports = on;
    renew_mpu_status_kept();
}
const std::vector<PortAccess>& board_port_log() { return board.port_log; }
void board_clear_port_log() {
    BoardGuard<PiMutex> lock(bus);
    board.port_log.clear();
}

const std::vector<uint8_t>& board_midi_bytes() { return board.midi_bytes; }
void board_clear_midi_bytes() {
    BoardGuard<PiMutex> lock(bus);
    board.midi_bytes.clear();
}
void board_record_midi(bool on) {
    BoardGuard<PiMutex> lock(bus);
    board.record_midi = on;
}

uint32_t pit_count() {
    BoardGuard<PiMutex> lock(bus);
    return board.pit.count;
}

uint32_t board_system_timer_ticks() { return bios_timer_ticks.load(std::memory_order_relaxed); }

bool board_irq0_in_service() {
    BoardGuard<PiMutex> lock(bus);
    return board.pic.irq0_in_service;
}

void mpu401_set_behaviour(Mpu401Behaviour b, int mpu) {
    BoardGuard<PiMutex> lock(bus);
    board.mpu[mpu].behaviour = b;
    renew_mpu_status_kept();
}

bool mpu401_in_uart_mode(int mpu) {
    BoardGuard<PiMutex> lock(bus);
    return board.mpu[mpu].uart_mode;
}

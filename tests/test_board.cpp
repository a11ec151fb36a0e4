// The virtual board's devices as the program sees them through the ports: the
// PIT, the 8259 and the vector table, the MPU-401, the 8250 UARTs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machine/board.h"
#include "machine/host_output.h"
#include "machine/mpu401.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "testing/recording_output.h"

namespace {

void start_offline(bool wire_model = false) {
    machine_reset();
    HostSettings s;
    s.offline = true;
    s.wire_model = wire_model;
    machine_start(s);
    board_record_midi(true);   // the tests read back what the board sent
}

// ---- PIT, 8259, vectors ---------------------------------------------------------

struct PitCase {
    std::vector<uint8_t> data;   // bytes to 0x40 after the mode byte
    uint8_t mode;
    uint32_t count;
};

TEST(Pit, ModeByteThenCountLoadsChannelZero) {
    const PitCase cases[] = {
        {{0x30, 0x30}, 0x34, 12336},
        {{0x79, 0x78}, 0x34, 30841},
        {{0x00, 0x00}, 0x34, 65536},   // 0 stands for 65536
        {{0x48}, 0x14, 0x48},          // low byte only
        {{0x2E}, 0x24, 0x2E00},        // high byte only
    };
    for (const PitCase& c : cases) {
        start_offline();
        port_out(0x43, c.mode);
        for (size_t i = 0; i < c.data.size(); ++i) {
            if (i + 1 < c.data.size()) {
                EXPECT_EQ(pit_count(), 65536u) << "loaded before the last byte";
            }
            port_out(0x40, c.data[i]);
        }
        EXPECT_EQ(pit_count(), c.count) << int(c.mode);
    }
    // Another channel's mode byte leaves channel 0 alone.
    start_offline();
    port_out(0x43, 0xB6);
    port_out(0x40, 0x10);
    EXPECT_EQ(pit_count(), 65536u);
}

std::vector<int64_t> irq_times;
void record_irq() {
    irq_times.push_back(machine_time_us());
    port_out(0x20, 0x20);
}

TEST(Pit, InterruptsComeOnePeriodAfterTheLoadAndEveryPeriodAfter) {
    start_offline();
    InterruptHandler old = swap_interrupt_vector(8, record_irq);
    irq_times.clear();
    // Let the power-on rate run a while, then load 12336 in the middle of a period.
    while (irq_times.size() < 2) yield_processor();
    EXPECT_EQ(irq_times[0], 65536LL * 1000000 / 1193182);
    irq_times.clear();
    int64_t t0_us = machine_time_us();
    port_out(0x43, 0x34);
    port_out(0x40, 0x30);
    port_out(0x40, 0x30);
    while (irq_times.size() < 4) yield_processor();
    // Time stood still while the count was written, so the first IRQ0 is one
    // full period after the load, and each further one a period later.
    for (size_t k = 0; k < irq_times.size(); ++k) {
        int64_t expect = t0_us + int64_t((k + 1) * 12336ull * 1000000 / 1193182);
        EXPECT_NEAR(irq_times[k], expect, 1) << k;
    }
    EXPECT_EQ(swap_interrupt_vector(8, old), record_irq);
}

TEST(Pit, ModeByteStopsTheChannelUntilTheCountIsComplete) {
    start_offline();
    InterruptHandler old = swap_interrupt_vector(8, record_irq);
    irq_times.clear();
    port_out(0x43, 0x34);
    port_out(0x40, 0x01);
    for (int i = 0; i < 100; ++i) yield_processor();   // 100 ms
    EXPECT_TRUE(irq_times.empty());
    port_out(0x40, 0x00);                               // count 1, about 0.84 us
    yield_processor();
    EXPECT_EQ(irq_times.size(), 1u);
    swap_interrupt_vector(8, old);
}

TEST(Vectors, PowerOnTimerKeepsTheTimeOfDayAndIsRestorable) {
    start_offline();
    InterruptHandler system_timer = swap_interrupt_vector(8, record_irq);
    ASSERT_NE(system_timer, nullptr);
    EXPECT_EQ(swap_interrupt_vector(8, system_timer), record_irq);
    for (int i = 0; i < 3; ++i) yield_processor();
    EXPECT_EQ(board_system_timer_ticks(), 3u);
    EXPECT_FALSE(board_irq0_in_service());   // it sends its end of interrupt
    // Called as an interrupt from a handler, it counts too.
    call_as_interrupt(system_timer);
    EXPECT_EQ(board_system_timer_ticks(), 4u);
}

int no_eoi_calls = 0;
void handler_without_eoi() { ++no_eoi_calls; }

TEST(Pic, InServiceHoldsIrq0BackAndOneRequestIsLatched) {
    start_offline();
    InterruptHandler old = swap_interrupt_vector(8, handler_without_eoi);
    no_eoi_calls = 0;
    for (int i = 0; i < 5; ++i) yield_processor();   // five PIT periods pass
    EXPECT_EQ(no_eoi_calls, 1);
    EXPECT_TRUE(board_irq0_in_service());
    // The end of interrupt lets the one latched request in at the next service
    // call, not the four edges that came meanwhile.
    port_out(0x20, 0x20);
    port_in(0x21);
    EXPECT_EQ(no_eoi_calls, 2);
    port_in(0x21);
    EXPECT_EQ(no_eoi_calls, 2);
    // Masked in the 8259, IRQ0 waits.
    port_out(0x21, 0x01);
    port_out(0x20, 0x20);
    for (int i = 0; i < 3; ++i) yield_processor();
    EXPECT_EQ(no_eoi_calls, 2);
    port_out(0x21, 0x00);
    EXPECT_EQ(no_eoi_calls, 3);
    swap_interrupt_vector(8, old);
}

// A handler as the program writes it: end of interrupt, interrupts on, then a
// long piece of work on a wire-model MPU-401. Every period that passes while
// it works is delivered inside it, nested, once.
int depth = 0;
int max_depth = 0;
int nested_calls = 0;
int outer_calls = 0;
bool sti_first = true;
constexpr int long_message = 100;

void long_handler() {
    port_out(0x20, 0x20);
    if (sti_first) enable_interrupts();
    ++depth;
    if (depth > max_depth) max_depth = depth;
    if (depth > 1) {
        ++nested_calls;
    } else {
        ++outer_calls;
        if (outer_calls == 1) {
            for (int i = 0; i < long_message; ++i) {
                while (port_in(0x331) & 0x40) {}
                port_out(0x330, 0xF0);
            }
        }
    }
    --depth;
}

TEST(Interrupts, PeriodsPassingInsideAHandlerAreDeliveredNested) {
    for (bool sti : {true, false}) {
        start_offline(true);
        port_out(0x331, 0x3F);   // UART mode at once; the answer is left unread
        port_out(0x43, 0x34);    // 12336: 10.34 ms
        port_out(0x40, 0x30);
        port_out(0x40, 0x30);
        depth = max_depth = nested_calls = outer_calls = 0;
        sti_first = sti;
        InterruptHandler old = swap_interrupt_vector(8, long_handler);
        while (outer_calls == 0) yield_processor();
        EXPECT_EQ(board_midi_bytes().size(), size_t(long_message));
        if (sti) {
            // 99 waits of 320 us = 31.68 ms inside the handler: three periods,
            // each delivered inside it once.
            EXPECT_EQ(nested_calls, 3);
            EXPECT_EQ(max_depth, 2);
        } else {
            // With interrupts off nothing gets in; the one latched request is
            // taken as soon as the handler returns, the other edges are lost.
            EXPECT_EQ(nested_calls, 0);
            EXPECT_EQ(outer_calls, 2);
        }
        swap_interrupt_vector(8, old);
    }
}

// ---- MPU-401 ----------------------------------------------------------------------

// One step of a script against the card: S = status read, D = data read,
// C = command write, W = data write. For reads, expect is the value read.
struct MpuStep {
    char op;
    uint8_t value;
};

struct MpuCase {
    const char* name;
    Mpu401Behaviour behaviour;
    std::vector<MpuStep> steps;
    std::vector<uint8_t> sent;   // bytes on MIDI OUT
    bool uart_mode;
};

TEST(Mpu401, CommandsStatusAndAnswersOfEachBehaviour) {
    using B = Mpu401Behaviour;
    const MpuCase cases[] = {
        {"normal: the answer shows at the third status read",
         B::normal,
         {{'S', 0x80}, {'C', 0xFF}, {'S', 0x80}, {'D', 0xFF}, {'S', 0x80}, {'S', 0x00},
          {'D', 0xFE}, {'S', 0x80}},
         {}, false},
        {"normal: UART mode, then every data byte goes out",
         B::normal,
         {{'W', 0x90}, {'C', 0x3F}, {'S', 0x80}, {'S', 0x80}, {'S', 0x00}, {'D', 0xFE},
          {'W', 0x90}, {'W', 0x3C}, {'W', 0x64}},
         {0x90, 0x3C, 0x64}, true},
        {"in UART mode only the reset is heard",
         B::eager,
         {{'C', 0x3F}, {'D', 0xFE}, {'C', 0x3F}, {'C', 0xAC}, {'S', 0x80}, {'C', 0xFF},
          {'S', 0x00}, {'D', 0xFE}, {'W', 0x90}},
         {}, false},
        {"eager: the answer waits at once",
         B::eager,
         {{'C', 0xFF}, {'S', 0x00}, {'D', 0xFE}, {'S', 0x80}, {'C', 0x3F}, {'S', 0x00},
          {'D', 0xFE}, {'W', 0xF8}},
         {0xF8}, true},
        {"silent: busy for ever, nothing answers, nothing goes out",
         B::silent,
         {{'S', 0xFF}, {'C', 0xFF}, {'S', 0xFF}, {'D', 0xFF}, {'C', 0x3F}, {'S', 0xFF},
          {'W', 0x90}},
         {}, false},
        {"chatty: other bytes before each acknowledge",
         B::chatty,
         {{'C', 0xFF}, {'S', 0x80}, {'S', 0x80}, {'S', 0x00}, {'D', 0xF8}, {'D', 0x00},
          {'D', 0xFE}, {'S', 0x80}},
         {}, false},
    };
    for (const MpuCase& c : cases) {
        start_offline();
        mpu401_set_behaviour(c.behaviour);
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const MpuStep& s = c.steps[i];
            switch (s.op) {
            case 'S': EXPECT_EQ(port_in(0x331), s.value) << c.name << ", step " << i; break;
            case 'D': EXPECT_EQ(port_in(0x330), s.value) << c.name << ", step " << i; break;
            case 'C': port_out(0x331, s.value); break;
            default: port_out(0x330, s.value); break;
            }
        }
        EXPECT_EQ(board_midi_bytes(), c.sent) << c.name;
        EXPECT_EQ(mpu401_in_uart_mode(), c.uart_mode) << c.name;
    }
}

TEST(Mpu401, WireModelKeepsTheCardBusyFor320Microseconds) {
    start_offline(true);
    mpu401_set_behaviour(Mpu401Behaviour::eager);
    port_out(0x331, 0x3F);
    EXPECT_EQ(port_in(0x330), 0xFE);
    int64_t t0 = machine_time_us();
    port_out(0x330, 0x90);
    EXPECT_EQ(port_in(0x331), 0xC0);   // busy; the poll waits until the byte has gone
    EXPECT_EQ(machine_time_us() - t0, 320);
    EXPECT_EQ(port_in(0x331), 0x80);
    // Without the wire model a byte takes no time.
    start_offline(false);
    mpu401_set_behaviour(Mpu401Behaviour::eager);
    port_out(0x331, 0x3F);
    port_out(0x330, 0x90);
    EXPECT_EQ(port_in(0x331), 0x00);   // the acknowledge still waits; not busy
    EXPECT_EQ(machine_time_us(), 0);
}

TEST(Mpu401, SilentCardCostsAMicrosecondAStatusRead) {
    start_offline();
    mpu401_set_behaviour(Mpu401Behaviour::silent);
    for (int i = 0; i < 32000; ++i) port_in(0x331);
    EXPECT_EQ(machine_time_us(), 32000);
    EXPECT_EQ(board_system_timer_ticks(), 0u);   // 55 ms not reached yet
    for (int i = 0; i < 32000; ++i) port_in(0x331);
    EXPECT_EQ(board_system_timer_ticks(), 1u);   // IRQ0s still come while it polls
}

// ---- 8250 UART ----------------------------------------------------------------------

TEST(Uart8250, RegistersAndTransmitAtEveryComBase) {
    for (uint16_t base : {0x3F8, 0x2F8, 0x3220, 0x3228}) {
        start_offline();
        // The program's open: 38400 bit/s, 8N1, DTR and RTS.
        port_out(base + 3, 0x80);
        port_out(base + 1, 0x00);
        port_out(base + 0, 0x03);
        EXPECT_EQ(port_in(base + 0), 0x03) << base;   // the latch reads back while DLAB is set
        EXPECT_EQ(port_in(base + 1), 0x00) << base;
        port_out(base + 3, 0x03);
        port_out(base + 4, 0x03);
        EXPECT_EQ(port_in(base + 3), 0x03) << base;
        EXPECT_EQ(port_in(base + 4), 0x03) << base;
        EXPECT_EQ(port_in(base + 5) & 0x20, 0x20) << base;
        port_out(base + 0, 0x90);
        port_out(base + 0, 0x3C);
        EXPECT_EQ(board_midi_bytes(), (std::vector<uint8_t>{0x90, 0x3C})) << base;
        // Loopback keeps the byte inside the chip.
        port_out(base + 4, 0x13);
        port_out(base + 0, 0x40);
        EXPECT_EQ(board_midi_bytes().size(), 2u) << base;
    }
}

TEST(Uart8250, WireModelTakesTenBitsAtTheProgrammedSpeed) {
    const struct {
        uint8_t divisor_low;
        int64_t byte_us;   // 10 bits at 115200 / divisor, rounded down
    } cases[] = {{3, 260}, {12, 1041}, {1, 86}};
    for (const auto& c : cases) {
        start_offline(true);
        port_out(0x3F8 + 3, 0x80);
        port_out(0x3F8 + 1, 0x00);
        port_out(0x3F8 + 0, c.divisor_low);
        port_out(0x3F8 + 3, 0x03);
        int64_t t0 = machine_time_us();
        port_out(0x3F8, 0xF8);
        int polls = 0;
        while (!(port_in(0x3F8 + 5) & 0x20)) ++polls;
        EXPECT_EQ(polls, 1) << int(c.divisor_low);
        EXPECT_EQ(machine_time_us() - t0, c.byte_us) << int(c.divisor_low);
    }
}

// ---- The rest of the bus --------------------------------------------------------------

TEST(Bus, UnknownPortsFloatAndTheLogSeesEveryAccessWhenAsked) {
    start_offline();
    port_out(0x278, 0x55);
    EXPECT_EQ(port_in(0x278), 0xFF);
    EXPECT_EQ(port_in(0x3E8), 0xFF);   // the usual COM3 is not where this board has it
    EXPECT_TRUE(board_port_log().empty());
    board_log_ports(true);
    port_out(0x43, 0x34);
    port_in(0x331);
    port_out(0x1234, 0x01);
    board_log_ports(false);
    port_out(0x40, 0x00);
    const std::vector<PortAccess>& log = board_port_log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(log[0].port == 0x43 && log[0].value == 0x34 && log[0].write);
    EXPECT_TRUE(log[1].port == 0x331 && log[1].value == 0x80 && !log[1].write);
    EXPECT_TRUE(log[2].port == 0x1234 && log[2].write);
    board_clear_port_log();
    EXPECT_TRUE(board_port_log().empty());
}

// ---- What the host is told ---------------------------------------------------------

TEST(HostOutput, EveryByteNamesItsInterfaceAndEveryOpenIsTold) {
    start_offline();
    RecordingOutput output;
    const MidiInterface mpu{MidiInterfaceKind::mpu401, 0, 0x330};
    const MidiInterface com2{MidiInterfaceKind::uart, 1, 0x2F8};
    port_out(0x331, 0x3F);   // UART mode
    port_out(0x330, 0x90);
    port_out(0x2F8 + 3, 0x80);   // COM2 at 38400 bit/s, 8N1
    port_out(0x2F8 + 0, 0x03);
    port_out(0x2F8 + 1, 0x00);
    port_out(0x2F8 + 3, 0x03);
    port_out(0x2F8 + 0, 0xC1);
    port_out(0x330, 0x3C);
    port_out(0x43, 0x34);    // a new tempo
    port_out(0x40, 0x00);
    port_out(0x40, 0x10);
    machine_set_title("  Song  ");

    const RecordedOutput& r = output.recorded();
    ASSERT_GE(r.opened.size(), 2u);
    EXPECT_EQ(r.opened.front(), mpu);
    EXPECT_EQ(r.opened.back(), com2);
    EXPECT_EQ(output.bytes_from(mpu), (std::vector<uint8_t>{0x90, 0x3C}));
    EXPECT_EQ(output.bytes_from(com2), (std::vector<uint8_t>{0xC1}));
    ASSERT_EQ(r.bytes.size(), 3u);
    EXPECT_EQ(r.bytes[0].bits_per_second, 31250u);
    EXPECT_EQ(r.bytes[1].bits_per_second, 38400u);
    for (const MidiByteOut& b : r.bytes) EXPECT_EQ(b.due, BoardTime(0));   // nothing waited
    EXPECT_EQ(r.timer_loads, 1);
    EXPECT_EQ(r.titles, (std::vector<std::string>{"Song"}));
}

// Each byte is due when the code that sent it was meant to run; on a modelled
// wire no sooner than the byte before it has gone, even when the program did
// not wait for the wire (as a live tick that runs late finds it free).
TEST(HostOutput, BytesAreStampedWithTheirDueTimeAndTheWiresTime) {
    for (bool wire : {false, true}) {
        start_offline(wire);
        RecordingOutput output;
        port_out(0x331, 0x3F);
        for (uint8_t b : {0x90, 0x3C, 0x64}) port_out(0x330, b);
        const RecordedOutput& r = output.recorded();
        ASSERT_EQ(r.bytes.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(r.bytes[i].due, wire ? i * midi_byte_time : 0) << "wire " << wire << " byte " << i;
    }
}

}  // namespace

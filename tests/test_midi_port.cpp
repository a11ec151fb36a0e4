// The MIDI port against the virtual MPU-401 in each of its behaviours and
// against the 8250 UARTs: the open handshake, the byte output with its bounded
// wait, and the release.
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "testing/seq_support.h"

namespace {

using Writes = std::vector<std::pair<uint16_t, uint8_t>>;

// The tests that look at port traffic set up an offline world, choose a port kind, turn logging on
// and call midi_open, then compare what the driver wrote, in order, and how often it polled. The
// tally empties the log as it is taken, so each one covers only the accesses since the last, and a
// result thrown away serves to drop the handshake's traffic before a send or a release is
// measured.
struct Counts {
    Writes writes;
    int data_reads = 0;
    int status_reads = 0;
};

// Writes keep their order and ports because the sequence matters; reads are only counted, and
// reads of ports other than 0x330 (data) and 0x331 (status) are left out.
Counts count_log() {
    Counts c;
    for (const PortAccess& a : board_port_log()) {
        if (a.write) {
            c.writes.push_back({a.port, a.value});
        } else if (a.port == 0x330) {
            ++c.data_reads;
        } else if (a.port == 0x331) {
            ++c.status_reads;
        }
    }
    board_clear_port_log();
    return c;
}

void open_with(Mpu401Behaviour b) {
    start_offline_world();
    mpu401_set_behaviour(b);
    midi_port.port_kind = PortKind::mpu401;
    // Logging goes on right before the open, so the log starts with the handshake's own accesses.
    board_log_ports(true);
    midi_open();
}

TEST(MidiPort, Mpu401OpenReachesUartModeWhateverTheInterfaceAnswers) {
    // The silent behaviour is left out: it never reaches UART mode and has its own test below.
    for (Mpu401Behaviour b : {Mpu401Behaviour::normal, Mpu401Behaviour::eager, Mpu401Behaviour::chatty}) {
        open_with(b);
        Counts c = count_log();
        EXPECT_TRUE(mpu401_in_uart_mode()) << int(b);
        // Exactly the reset (0xFF) and then the UART mode command (0x3F); a repeated or extra
        // write fails here too.
        EXPECT_EQ(c.writes, (Writes{{0x331, 0xFF}, {0x331, 0x3F}})) << int(b);
        board_clear_midi_bytes();
        midi_send_byte(0x90);
        EXPECT_EQ(board_midi_bytes(), (Bytes{0x90})) << int(b);
    }
}

TEST(MidiPort, EagerInterfaceHasItsResetAnswerThrownAwayAndTheUartAnswerCompletes) {
    open_with(Mpu401Behaviour::eager);
    Counts c = count_log();
    // One 0xFE taken after the reset, one after the UART command.
    EXPECT_EQ(c.data_reads, 2);
    // Nothing is left waiting: status bit 7 set.
    EXPECT_NE(port_in(0x331) & 0x80, 0);
}

TEST(MidiPort, SilentInterfaceGivesTheOpenUpAfterItsBudget) {
    open_with(Mpu401Behaviour::silent);
    Counts c = count_log();
    // The whole budget goes on reads of the data port, and not even the reset command is written.
    EXPECT_EQ(c.data_reads, int(mpu401_poll_budget));
    EXPECT_TRUE(c.writes.empty());
    EXPECT_FALSE(mpu401_in_uart_mode());
}

TEST(MidiPort, AByteForAnInterfaceThatNeverGetsReadyIsDroppedAfterTheBound) {
    open_with(Mpu401Behaviour::silent);
    count_log();
    midi_send_byte(0xF8);
    EXPECT_EQ(count_log().status_reads, int(ready_poll_limit));
    EXPECT_TRUE(midi_port_stalled());
    // A stalled interface costs one status read a byte.
    midi_send_byte(0xF8);
    Counts c = count_log();
    EXPECT_EQ(c.status_reads, 1);
    EXPECT_TRUE(c.writes.empty());
    // Once it takes a byte again, it is waited for as ever.
    mpu401_set_behaviour(Mpu401Behaviour::normal);
    midi_send_byte(0xF8);
    EXPECT_FALSE(midi_port_stalled());
    midi_port_reset();
}

TEST(MidiPort, OnlyTheLowEightBitsAreSent) {
    start_board();
    midi_send_byte(0x1F0);
    midi_send_byte(0x0345);
    EXPECT_EQ(board_midi_bytes(), (Bytes{0xF0, 0x45}));
}

TEST(MidiPort, Mpu401ReleaseWritesNothing) {
    open_with(Mpu401Behaviour::normal);
    count_log();
    midi_close();
    EXPECT_TRUE(count_log().writes.empty());
    EXPECT_TRUE(mpu401_in_uart_mode());
}

TEST(MidiPort, SerialOpenSendAndReleaseOnEveryCom) {
    const std::pair<PortKind, uint16_t> ports[] = {
        {PortKind::com1, 0x3F8}, {PortKind::com2, 0x2F8}, {PortKind::com3, 0x3220}, {PortKind::com4, 0x3228}};
    for (auto [kind, base] : ports) {
        start_offline_world();
        midi_port.port_kind = kind;
        midi_port.serial_base = base;
        board_log_ports(true);
        uint16_t b = base;
        midi_open();
        // Setting bit 7 of the line control register (base + 3) turns base and base + 1 into the
        // divisor latch. Divisor 3 gives 115200 / 3 = 38400 baud; 0x03 then selects 8 data bits,
        // no parity, one stop bit and closes the latch, and base + 4 raises DTR and RTS.
        EXPECT_EQ(count_log().writes,
                  (Writes{{uint16_t(b + 3), 0x80}, {uint16_t(b + 1), 0x00}, {b, 0x03}, {uint16_t(b + 3), 0x03},
                          {uint16_t(b + 4), 0x03}}))
            << "COM" << int(kind);
        midi_send_byte(0x1C0);
        Counts c = count_log();
        // The byte goes to the base port, which is the data register again only because the open
        // closed the latch.
        EXPECT_EQ(c.writes, (Writes{{b, 0xC0}})) << "COM" << int(kind);
        EXPECT_EQ(board_midi_bytes(), (Bytes{0xC0})) << "COM" << int(kind);
        midi_close();
        // The release sets divisor 12, 115200 / 12 = 9600 baud, and drops DTR and RTS.
        EXPECT_EQ(count_log().writes,
                  (Writes{{uint16_t(b + 3), 0x80}, {uint16_t(b + 1), 0x00}, {b, 0x0C}, {uint16_t(b + 3), 0x03},
                          {uint16_t(b + 4), 0x00}}))
            << "COM" << int(kind);
    }
    // midi_port outlives the test, so the last COM settings must not stay in it.
    midi_port.port_kind = PortKind::mpu401;
    midi_port.serial_base = 0x3F8;
}

}  // namespace

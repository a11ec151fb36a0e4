// The MPU-401 MIDI interfaces: port A at 0x330, and port B at the next two
// addresses, 0x332, as the dual-port interfaces of the time placed their
// second MPU-401 (a song on two ports sends its port-B tracks there).
//
//   base+0 read   data in: the next byte of the answer queue (0xFF when none)
//   base+0 write  data out: in UART mode the byte goes out on MIDI OUT
//   base+1 read   status: bit 7 clear = a byte waits at base+0,
//                         bit 6 set   = the interface cannot take a byte now
//   base+1 write  command: 0xFF reset (leaves UART mode), 0x3F UART mode;
//                 every command is answered with 0xFE in the queue. In UART
//                 mode only the reset is still heard.
//
// How the card answers is chosen for tests (Mpu401Behaviour in board.h). With
// the wire model on, a data byte keeps bit 6 set for the 320 us it takes on
// the MIDI wire (31,250 bit/s, 10 bits).
#pragma once

#include <cstdint>

#include "machine/board.h"
#include "machine/board_time.h"

constexpr int mpu401_count = 2;   // port A, port B
constexpr uint16_t mpu401_bases[mpu401_count] = {0x330, 0x332};
constexpr uint16_t mpu401_data_port = 0x330;
constexpr uint16_t mpu401_status_port = 0x331;
constexpr int mpu401_data_offset = 0;
constexpr int mpu401_status_offset = 1;
constexpr uint8_t mpu401_status_no_data = 0x80;
constexpr uint8_t mpu401_status_busy = 0x40;
constexpr uint8_t mpu401_command_reset = 0xFF;
constexpr uint8_t mpu401_command_uart = 0x3F;
constexpr uint8_t mpu401_ack = 0xFE;
// A normal card shows its answer at the third status read after the command.
constexpr int mpu401_answer_reads = 3;
// The answer queue; a byte that finds it full is dropped.
constexpr int mpu401_queue_size = 16;
constexpr BoardTime midi_byte_time = 320 * time_per_us;

struct Mpu401 {
    Mpu401Behaviour behaviour = Mpu401Behaviour::normal;
    bool uart_mode = false;
    uint8_t queue[mpu401_queue_size] = {};
    int queue_head = 0;
    int queue_count = 0;
    int hidden_reads = 0;       // status reads before the queue shows
    BoardTime busy_until = 0;   // wire model: bit 6 set until then
    // Wire model: the due time at which the wire is free again, as the
    // program meant its bytes to go (busy_until is when they did).
    BoardTime due_free = 0;
};

// What a write asks of the board beyond the card.
struct DeviceEffect {
    bool send = false;        // byte goes out on the MIDI wire
    uint8_t byte = 0;
    bool prepare = false;     // the interface was just opened (the host is told)
};

// The card whose two ports hold port (0 = A, 1 = B), or -1; offset is set
// to the data (0) or status (1) port.
// The cards sit side by side, so one subtraction finds the card: every port
// access asks this first.
static_assert(mpu401_bases[1] == mpu401_bases[0] + 2);
inline int mpu401_at(uint16_t port, int& offset) {
    const unsigned from_first = unsigned(port) - mpu401_bases[0];
    if (from_first >= 2u * mpu401_count) return -1;
    offset = int(from_first & 1);
    return int(from_first >> 1);
}

// offset 0 data, 1 status/command. ready_at is set when the read found the
// card unable to take a byte.
uint8_t mpu401_port_in(Mpu401& mpu, int offset, BoardTime now, BoardTime& ready_at);
DeviceEffect mpu401_port_out(Mpu401& mpu, int offset, uint8_t value, BoardTime now,
                             bool wire_model);
// Without the wire model: the status every read gives until a port access
// changes the card, or -1 while a read changes something (an answer is still
// hidden) or the card is the silent one.
int16_t mpu401_steady_status(const Mpu401& mpu);

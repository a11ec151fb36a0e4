/*
 * Plays the card's side of the MPU-401 ports: a command queues answer bytes, status reads uncover
 * them and data reads take them out. All state lives in the caller's Mpu401, and time comes in as
 * now. A write sends nothing itself but returns a DeviceEffect for the caller to carry out.
 */
#include "machine/mpu401.h"

namespace {

void queue_byte(Mpu401& mpu, uint8_t byte) {
    if (mpu.queue_count == mpu401_queue_size) return;
    mpu.queue[(mpu.queue_head + mpu.queue_count) % mpu401_queue_size] = byte;
    ++mpu.queue_count;
}

void answer(Mpu401& mpu) {
    if (mpu.behaviour == Mpu401Behaviour::chatty) {
        queue_byte(mpu, 0xF8);   // a clock byte and a stray 0 ahead of the acknowledge
        queue_byte(mpu, 0x00);
    }
    queue_byte(mpu, mpu401_ack);
    // The count starts again with every answered command, so it also hides bytes still queued from
    // an earlier one.
    mpu.hidden_reads = mpu.behaviour == Mpu401Behaviour::eager ? 0 : mpu401_answer_reads;
}

bool byte_waiting(const Mpu401& mpu) { return mpu.queue_count > 0 && mpu.hidden_reads == 0; }
bool answer_hidden(const Mpu401& mpu) { return mpu.queue_count > 0 && mpu.hidden_reads > 0; }

}  // namespace

uint8_t mpu401_port_in(Mpu401& mpu, int offset, BoardTime now, BoardTime& ready_at) {
    if (mpu.behaviour == Mpu401Behaviour::silent) {
        // Nothing on the bus: every line floats high, so "busy" never ends.
        if (offset == mpu401_status_offset) ready_at = time_never;
        return 0xFF;
    }
    if (offset == mpu401_data_offset) {
        // A data read before the answer shows takes nothing and does not shorten the wait.
        if (!byte_waiting(mpu)) return 0xFF;
        uint8_t byte = mpu.queue[mpu.queue_head];
        mpu.queue_head = (mpu.queue_head + 1) % mpu401_queue_size;
        --mpu.queue_count;
        return byte;
    }
    // Counted down before the status is built: from 3, the third read itself shows the byte.
    if (answer_hidden(mpu)) --mpu.hidden_reads;
    uint8_t status = byte_waiting(mpu) ? 0 : mpu401_status_no_data;
    if (now < mpu.busy_until) {
        status |= mpu401_status_busy;
        ready_at = mpu.busy_until;
    }
    return status;
}

DeviceEffect mpu401_port_out(Mpu401& mpu, int offset, uint8_t value, BoardTime now,
                             bool wire_model) {
    DeviceEffect effect;
    if (mpu.behaviour == Mpu401Behaviour::silent) return effect;
    if (offset == mpu401_data_offset) {
        if (!mpu.uart_mode) return effect;   // intelligent mode: no MIDI OUT without a command
        effect.send = true;
        effect.byte = value;
        // Bytes queue up on the wire: one written at 100 us while it is busy until 320 us keeps it
        // busy until 640 us.
        if (wire_model) mpu.busy_until = (now > mpu.busy_until ? now : mpu.busy_until) + midi_byte_time;
        return effect;
    }
    if (value == mpu401_command_reset) {
        mpu.uart_mode = false;
        // queue_head can stay where it is, since new bytes are placed relative to it.
        mpu.queue_count = 0;
        answer(mpu);
    } else if (!mpu.uart_mode) {
        if (value == mpu401_command_uart) {
            mpu.uart_mode = true;
            effect.prepare = true;
        }
        answer(mpu);
    }
    return effect;
}

int16_t mpu401_steady_status(const Mpu401& mpu) {
    if (mpu.behaviour == Mpu401Behaviour::silent || answer_hidden(mpu)) return -1;
    return byte_waiting(mpu) ? 0 : mpu401_status_no_data;
}

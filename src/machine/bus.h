// The board as machine.cpp brings it up: power-on state and the settings the
// devices take from the host.
#pragma once

#include <cstdint>

#include "machine/board_time.h"

// Every device, the vector table and the logs to power-on.
void board_power_on();
// Wire model on or off for the MPU-401 and the UARTs; whether bytes that
// leave the board are kept for board_midi_bytes().
void board_configure(bool wire_model, bool record_midi);
// The count PIT channel 0 runs with, 0 while it waits for one.
uint32_t board_pit_running_count();
// The world's due time when the program first gave the PIT a count since
// board_configure (0 before that), where the program's own time begins.
BoardTime board_count_origin();

// The bus lock, for the host's MIDI sinks: every byte reaches them from a
// port access under this lock, so the sinks change what the bytes reach
// (open, swap, close) under it too and need no lock of their own on the
// bytes' path. Never held across a call back into the ports. A world of one
// thread (the simulated one) takes no lock at all: nothing runs beside it.
void bus_lock();
void bus_unlock();

// Whether a second thread reaches the board (the live world's timer thread
// runs the tick): the devices take their locks only then.
bool board_shared();

// A device's lock around one access, taken only where the board is shared.
template <class Mutex>
class BoardGuard {
public:
    explicit BoardGuard(Mutex& mutex, bool shared = board_shared()) : mutex_(shared ? &mutex : nullptr) {
        if (mutex_) mutex_->lock();
    }
    ~BoardGuard() {
        if (mutex_) mutex_->unlock();
    }
    BoardGuard(const BoardGuard&) = delete;
    BoardGuard& operator=(const BoardGuard&) = delete;

private:
    Mutex* const mutex_;
};

// read_key's waits, as the host's world has them: before the key buffer is
// looked at (keys may come in) / when it was empty (what a read with no key
// costs).
void world_key_read_begin();
void world_key_wait();

// A device that cannot go on ends the run here, the same way every time: the
// notes off, the world stopped and the sinks closed, the line on standard
// error ("kavel: " in front), status 1. The one exit of machine/.
[[noreturn]] void machine_fail(const char* line);

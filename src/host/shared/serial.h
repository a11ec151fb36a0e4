// A host serial device behind the virtual UARTs (host/desktop/serial_tty.cpp; a
// page has none: host/web/web_sinks.cpp).
#pragma once

#include <cstdint>
#include <string>

// The bytes go to a writer thread through a ring, so the tick never waits for
// the device. The device is opened there when the first byte arrives (its
// UART base chooses /dev/ttyS0..3 unless a device was named), set raw 8N1 at
// the speed the UART was programmed for, and set again when that changes.

struct SerialTty;
// A device named for the UARTs is a character device, a FIFO or a socket;
// false after its line for anything else (a file is never written into).
bool serial_device_usable(const std::string& device);
// Starts the writer thread; device "" = by the UART's base.
SerialTty* serial_tty_start(const std::string& device);
void serial_tty_byte(SerialTty* tty, uint16_t base, uint8_t byte, uint32_t bits_per_second);
// Sends what is still queued (for a moment at most), closes the device and
// frees tty.
void serial_tty_stop(SerialTty* tty);

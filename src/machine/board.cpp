// Placeholder until the board is written.
#include "machine/board.h"
#include "machine/services.h"
#include "machine/settings.h"
static std::vector<PortAccess> log_;
static std::vector<uint8_t> midi_;
void board_log_ports(bool) {}
const std::vector<PortAccess>& board_port_log() { return log_; }
void board_clear_port_log() {}
const std::vector<uint8_t>& board_midi_bytes() { return midi_; }
void board_clear_midi_bytes() {}
uint32_t pit_count() { return 65536; }
void mpu401_set_behaviour(Mpu401Behaviour) {}
bool mpu401_in_uart_mode() { return false; }
InterruptHandler swap_interrupt_vector(uint8_t, InterruptHandler) { return nullptr; }
void call_as_interrupt(InterruptHandler h) { if (h) h(); }
void enable_interrupts() {}
uint8_t port_in(uint16_t) { return 0xFF; }
void port_out(uint16_t, uint8_t) {}
void play_state_lock() {}
void play_state_unlock() {}
void wait_tick_idle() {}
void yield_processor() {}
static HostSettings settings_;
void machine_start(const HostSettings& s) { settings_ = s; }
const HostSettings& machine_settings() { return settings_; }
void machine_stop() {}
int64_t machine_time_us() { return 0; }
void machine_reset() {}

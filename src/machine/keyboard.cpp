// The BIOS keyboard: the key ring the keyboard interrupt fills and INT 16h
// empties, and the shift bits of 0040:0017. The host puts keys in (window
// events live, the key script offline); read_key takes them out without
// waiting, asking the host's world for what a read with no key costs.
#include <atomic>
#include <cstring>
#include <mutex>

#include "machine/bios_keys.h"
#include "machine/bus.h"
#include "machine/keyboard.h"
#include "machine/services.h"
#include "machine/settings.h"

namespace {

constexpr uint16_t key_shift_escape = 0x011B;

struct BufferedKey {
    uint16_t bios_key = 0;
    bool shift = false;   // the shift bits as they stood when the key went down
};

struct BiosKeyboard {
    BufferedKey ring[bios_key_buffer_size] = {};
    int head = 0;                 // next key to read
    int tail = 0;                 // next free word
    bool host_shift = false;      // the host's shift keys right now
    bool reported_shift = false;  // what shift_held() answers
    bool quit = false;            // every read gives ESC with shift
};

std::mutex keyboard_lock;   // taken only where the board is shared (BoardGuard)
BiosKeyboard keyboard;
std::atomic<bool> quit_signalled{false};

// One key from the ring, or 0. A read that takes a key reports the shift it
// was typed with; a read that finds none reports the host's shift keys.
uint16_t take_key() {
    BoardGuard<std::mutex> lock(keyboard_lock);
    if (keyboard.quit) {
        keyboard.reported_shift = true;
        return key_shift_escape;
    }
    if (keyboard.head == keyboard.tail) return 0;
    BufferedKey key = keyboard.ring[keyboard.head];
    keyboard.head = (keyboard.head + 1) % bios_key_buffer_size;
    keyboard.reported_shift = key.shift;
    return key.bios_key;
}

void take_signal() {
    // A plain look first: the exchange is a locked instruction, at every read.
    if (quit_signalled.load(std::memory_order_relaxed) && quit_signalled.exchange(false, std::memory_order_relaxed))
        keyboard_request_quit();
}

}  // namespace

void keyboard_push(uint16_t bios_key, bool shift) {
    BoardGuard<std::mutex> lock(keyboard_lock);
    int next = (keyboard.tail + 1) % bios_key_buffer_size;
    if (next == keyboard.head) return;
    keyboard.ring[keyboard.tail] = BufferedKey{bios_key, shift};
    keyboard.tail = next;
}

void keyboard_set_shift(bool held) {
    BoardGuard<std::mutex> lock(keyboard_lock);
    keyboard.host_shift = held;
}

void keyboard_request_quit() {
    BoardGuard<std::mutex> lock(keyboard_lock);
    keyboard.quit = true;
}

bool keyboard_quit_requested() {
    BoardGuard<std::mutex> lock(keyboard_lock);
    return keyboard.quit || quit_signalled.load(std::memory_order_relaxed);
}

bool keyboard_holds(uint16_t bios_key) {
    BoardGuard<std::mutex> lock(keyboard_lock);
    for (int i = keyboard.head; i != keyboard.tail; i = (i + 1) % bios_key_buffer_size)
        if (keyboard.ring[i].bios_key == bios_key) return true;
    return false;
}

void keyboard_signal_quit() { quit_signalled.store(true, std::memory_order_relaxed); }

void keyboard_reset() {
    {
        BoardGuard<std::mutex> lock(keyboard_lock);
        keyboard = BiosKeyboard{};
    }
    quit_signalled.store(false, std::memory_order_relaxed);
}

uint16_t read_key() {
    take_signal();
    world_key_read_begin();
    if (uint16_t key = take_key()) return key;
    world_key_wait();
    take_signal();
    if (uint16_t key = take_key()) return key;
    BoardGuard<std::mutex> lock(keyboard_lock);
    keyboard.reported_shift = keyboard.host_shift;
    return 0;
}

bool shift_held() {
    BoardGuard<std::mutex> lock(keyboard_lock);
    return keyboard.reported_shift;
}

uint8_t us_scan_code(char c, bool* shifted) {
    // The same place of the two strings of a row is the same key, without
    // and with shift.
    static const struct {
        const char* plain;
        const char* shifted;
        uint8_t first_scan;
    } rows[] = {
        {"1234567890-=", "!@#$%^&*()_+", 0x02},
        {"qwertyuiop[]", "QWERTYUIOP{}", 0x10},
        {"asdfghjkl;'`", "ASDFGHJKL:\"~", 0x1E},
        {"\\zxcvbnm,./", "|ZXCVBNM<>?", 0x2B},
    };
    if (shifted) *shifted = false;
    if (c == ' ') return 0x39;
    if (c == 0) return 0;
    for (const auto& r : rows) {
        if (const char* p = std::strchr(r.plain, c)) return uint8_t(r.first_scan + (p - r.plain));
        if (const char* p = std::strchr(r.shifted, c)) {
            if (shifted) *shifted = true;
            return uint8_t(r.first_scan + (p - r.shifted));
        }
    }
    return 0;
}

uint16_t bios_character_key(char c, bool* shifted) {
    if (c < 0x20 || c > 0x7E) {
        if (shifted) *shifted = false;
        return 0;
    }
    const uint8_t scan = us_scan_code(c, shifted);
    return scan ? uint16_t(scan << 8 | uint8_t(c)) : 0;
}

uint16_t bios_key_word(PcKey key, bool shift) {
    constexpr uint16_t back_tab = 0x0F00;
    if (key == PcKey::tab && shift) return back_tab;
    return pc_key_words[size_t(key)].word;
}

uint16_t bios_function_key(int number, bool shift) {
    constexpr uint8_t f1_scan = 0x3B, shift_f1_scan = 0x54;
    if (number < 1 || number > bios_function_keys) return 0;
    return uint16_t(((shift ? shift_f1_scan : f1_scan) + number - 1) << 8);
}

uint16_t bios_shifted_digit(int digit) {
    if (digit < 1 || digit > 8) return 0;
    return bios_character_key(char('0' + digit));
}

uint16_t bios_control_letter(char letter) {
    if (letter >= 'A' && letter <= 'Z') letter = char(letter - 'A' + 'a');
    if (letter < 'a' || letter > 'z') return 0;
    return uint16_t(us_scan_code(letter) << 8 | (letter - 'a' + 1));
}

uint8_t keypad_scan_code(char c) {
    // The pad's keys row by row (7 8 9 -, 4 5 6 +, 1 2 3, 0 .) are scan
    // codes 0x47..0x53; '*' and '/' have codes of their own.
    static const char pad[] = "789-456+1230.";
    if (c == '*') return 0x37;
    if (c == '/') return 0x35;
    if (c == 0) return 0;
    if (const char* p = std::strchr(pad, c)) return uint8_t(0x47 + (p - pad));
    return 0;
}

uint16_t bios_keypad_cursor(char c) {
    if (!((c >= '0' && c <= '9' && c != '5') || c == '.')) return 0;
    return uint16_t(keypad_scan_code(c) << 8);
}

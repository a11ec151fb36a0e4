#include "host/terminal/terminal_keys.h"

#include <cstring>

#include "machine/bios_keys.h"

namespace {

constexpr char shifted_digits[] = "!@#$%^&*";   // shift with 1..8 on a US keyboard
constexpr char quit_stand_in = 'Q';

enum Parse { incomplete, done };

void add(TerminalEvents& out, const TerminalEvent& e) {
    if (out.count < terminal_events_max) out.events[out.count++] = e;
}

void add_key(TerminalEvents& out, uint16_t word, bool shift) {
    if (word == 0) return;
    TerminalEvent e;
    e.word = word;
    e.shift = shift;
    add(out, e);
}

void add_key(TerminalEvents& out, PcKey key, bool shift) { add_key(out, bios_key_word(key, shift), shift); }

void function_key(TerminalEvents& out, int n, bool shift) { add_key(out, bios_function_key(n, shift), shift); }

// A key with a final letter: the cursor block and F1..F4 (SS3 or CSI).
void letter_key(TerminalEvents& out, uint8_t final, bool shift) {
    switch (final) {
    case 'A': return add_key(out, PcKey::up, shift);
    case 'B': return add_key(out, PcKey::down, shift);
    case 'C': return add_key(out, PcKey::right, shift);
    case 'D': return add_key(out, PcKey::left, shift);
    case 'H': return add_key(out, PcKey::home, shift);
    case 'F': return add_key(out, PcKey::end, shift);
    case 'P': case 'Q': case 'R': case 'S': return function_key(out, final - 'P' + 1, shift);
    case 'M': return add_key(out, PcKey::keypad_enter, shift);
    default: return;
    }
}

// ESC [ params ~ : the editing keys and F1..F12 (vt220, xterm, rxvt).
void tilde_key(TerminalEvents& out, int code, bool shift) {
    switch (code) {
    case 1: case 7: return add_key(out, PcKey::home, shift);
    case 2: return add_key(out, PcKey::insert, shift);
    case 3: return add_key(out, PcKey::del, shift);
    case 4: case 8: return add_key(out, PcKey::end, shift);
    case 5: return add_key(out, PcKey::page_up, shift);
    case 6: return add_key(out, PcKey::page_down, shift);
    default: break;
    }
    if (code >= 11 && code <= 15) return function_key(out, code - 10, shift);
    if (code >= 17 && code <= 21) return function_key(out, code - 11, shift);
    // Shift with F1..F8 on rxvt: 23..34 without the gaps.
}

// A report of the mouse in SGR form: ESC [ < button ; column ; row M or m.
void mouse_report(TerminalEvents& out, const int* p, int n, uint8_t final) {
    if (n < 3 || final != 'M') return;   // a release says nothing
    const int button = p[0];
    if (button & 32) return;             // motion with a button held
    TerminalEvent e;
    e.shift = (button & 4) != 0;
    e.column = p[1] - 1;
    e.row = p[2] - 1;
    if (button & 64) e.mouse = (button & 1) ? MouseAction::wheel_down : MouseAction::wheel_up;
    else if ((button & 3) == 0) e.mouse = MouseAction::click;
    else return;
    add(out, e);
}

// A control sequence from its third byte; bytes[0..1] are ESC [.
Parse control_sequence(const uint8_t* b, int count, int& used, TerminalEvents& out) {
    int i = 2;
    // The Linux console's F1..F5: ESC [ [ A..E.
    if (i < count && b[i] == '[') {
        if (i + 1 >= count) return incomplete;
        used = i + 2;
        if (b[i + 1] >= 'A' && b[i + 1] <= 'E') function_key(out, b[i + 1] - 'A' + 1, false);
        return done;
    }
    const bool sgr_mouse = i < count && b[i] == '<';
    int params[8] = {};
    int n = 0;
    bool any = false;
    for (; i < count; ++i) {
        const uint8_t c = b[i];
        if (c >= '0' && c <= '9') {
            if (n < 8 && params[n] < 100000) params[n] = params[n] * 10 + (c - '0');
            any = true;
        } else if (c == ';') {
            if (n < 8) ++n;
            any = true;
        } else if (c >= 0x20 && c <= 0x3F) {
            // a private marker (<, ?, >) or an intermediate byte
        } else {
            break;
        }
    }
    if (i >= count) return incomplete;
    const uint8_t final = b[i];
    used = i + 1;
    if (any) ++n;
    if (final < 0x40 || final > 0x7E) return done;   // not a sequence: dropped
    if (sgr_mouse) {
        mouse_report(out, params, n, final);
        return done;
    }
    // The modifier parameter: 1 + (1 shift, 2 alt, 4 control).
    const bool shift = n >= 2 && params[1] >= 2 && ((params[1] - 1) & 1);
    if (final == '~') tilde_key(out, params[0], shift);
    else if (final == 'Z') add_key(out, PcKey::tab, true);
    else if (final == 'a' || final == 'b' || final == 'c' || final == 'd')
        letter_key(out, uint8_t(final - 'a' + 'A'), true);   // rxvt's shift with the arrows
    else if (final != 'M') letter_key(out, final, shift);
    return done;
}

// One key or sequence at the start of b: incomplete, or done with used bytes.
Parse parse_one(const uint8_t* b, int count, int& used, bool escape_waited, TerminalEvents& out) {
    const uint8_t c = b[0];
    used = 1;
    if (c == 0x1B) {
        if (count < 2) {
            if (!escape_waited) return incomplete;
            add_key(out, PcKey::esc, false);
            return done;
        }
        if (b[1] == '[') {
            const Parse p = control_sequence(b, count, used, out);
            if (p == incomplete && escape_waited) {
                // Never completed: ESC, and the rest as typed.
                used = 1;
                add_key(out, PcKey::esc, false);
                return done;
            }
            return p;
        }
        if (b[1] == 'O') {
            if (count < 3) {
                if (!escape_waited) return incomplete;
                add_key(out, PcKey::esc, false);
                return done;
            }
            used = 3;
            letter_key(out, b[2], false);
            return done;
        }
        add_key(out, PcKey::esc, false);   // ESC, then the next byte as a key of its own
        return done;
    }
    if (c >= 0x80) {
        // A character beyond ASCII: no key of the PC/AT types it.
        const int length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (count < length && !escape_waited) return incomplete;
        used = length < count ? length : count;
        return done;
    }
    switch (c) {
    case 0x09: add_key(out, PcKey::tab, false); return done;
    case 0x0D: case 0x0A: add_key(out, PcKey::enter, false); return done;
    case 0x08: case 0x7F: add_key(out, PcKey::backspace, false); return done;
    default: break;
    }
    if (c >= 0x01 && c <= 0x1A) {
        // Control with a letter: the control character, as the BIOS gives it.
        add_key(out, bios_control_letter(char('a' + c - 1)), false);
        return done;
    }
    if (c < 0x20 || c == 0x7F) return done;
    if (c == quit_stand_in) {
        add_key(out, PcKey::esc, true);
        return done;
    }
    if (const char* d = std::strchr(shifted_digits, c)) {
        add_key(out, bios_shifted_digit(int(d - shifted_digits) + 1), true);
        return done;
    }
    bool shifted = false;
    const uint16_t word = c == ' ' ? bios_key_word(PcKey::space, false) : bios_character_key(char(c), &shifted);
    add_key(out, word, shifted);
    return done;
}

}  // namespace

void terminal_keys_step(TerminalKeys& keys, const uint8_t* bytes, int count, int64_t now_ms, TerminalEvents& out) {
    // Everything that came is taken in before parsing: a sequence comes whole.
    for (int k = 0; k < count; ++k) {
        if (keys.count == int(sizeof keys.bytes)) keys.count = 0;   // longer than any key's: dropped
        if (keys.count == 0 && bytes[k] == 0x1B) keys.escape_at_ms = now_ms;
        keys.bytes[keys.count++] = bytes[k];
    }
    while (keys.count > 0) {
        const bool waited = keys.bytes[0] != 0x1B || now_ms - keys.escape_at_ms >= terminal_escape_wait_ms;
        int used = 0;
        if (parse_one(keys.bytes, keys.count, used, waited, out) == incomplete) break;
        std::memmove(keys.bytes, keys.bytes + used, size_t(keys.count - used));
        keys.count -= used;
        // An ESC left behind came with these bytes: its wait starts now.
        if (count > 0) keys.escape_at_ms = now_ms;
    }
}

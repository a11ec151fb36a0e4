#include "host/desktop/keys_sdl.h"

#include <cstdint>
#include <iterator>

#include "machine/settings.h"

namespace {

// Keys whose BIOS word does not depend on the layout: the whole word, or 0.
uint16_t fixed_key(SDL_Scancode sc, uint16_t mod) {
    bool shift = mod & KMOD_SHIFT;
    bool num_lock = mod & KMOD_NUM;
    switch (sc) {
    case SDL_SCANCODE_ESCAPE: return 0x011B;
    case SDL_SCANCODE_TAB: return shift ? 0x0F00 : 0x0F09;   // as the BIOS gives back-tab
    case SDL_SCANCODE_RETURN: return 0x1C0D;
    case SDL_SCANCODE_KP_ENTER: return 0xE00D;
    case SDL_SCANCODE_BACKSPACE: return 0x0E08;
    // The grey keys of the enhanced keyboard: character 0xE0.
    case SDL_SCANCODE_HOME: return 0x47E0;
    case SDL_SCANCODE_UP: return 0x48E0;
    case SDL_SCANCODE_PAGEUP: return 0x49E0;
    case SDL_SCANCODE_LEFT: return 0x4BE0;
    case SDL_SCANCODE_RIGHT: return 0x4DE0;
    case SDL_SCANCODE_END: return 0x4FE0;
    case SDL_SCANCODE_DOWN: return 0x50E0;
    case SDL_SCANCODE_PAGEDOWN: return 0x51E0;
    case SDL_SCANCODE_INSERT: return 0x52E0;
    case SDL_SCANCODE_DELETE: return 0x53E0;
    default: break;
    }
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) {
        int n = sc - SDL_SCANCODE_F1;
        return uint16_t((shift ? 0x54 + n : 0x3B + n) << 8);   // character 0
    }
    if (!num_lock) {
        // The number pad as cursor keys: the same scan codes with character 0.
        switch (sc) {
        case SDL_SCANCODE_KP_7: return 0x4700;
        case SDL_SCANCODE_KP_8: return 0x4800;
        case SDL_SCANCODE_KP_9: return 0x4900;
        case SDL_SCANCODE_KP_4: return 0x4B00;
        case SDL_SCANCODE_KP_6: return 0x4D00;
        case SDL_SCANCODE_KP_1: return 0x4F00;
        case SDL_SCANCODE_KP_2: return 0x5000;
        case SDL_SCANCODE_KP_3: return 0x5100;
        case SDL_SCANCODE_KP_0: return 0x5200;
        case SDL_SCANCODE_KP_PERIOD: return 0x5300;
        default: break;
        }
    }
    return 0;
}

// The scan code of a number pad key that types a character (num lock on).
uint8_t keypad_scan(SDL_Scancode sc) {
    switch (sc) {
    case SDL_SCANCODE_KP_7: return 0x47;
    case SDL_SCANCODE_KP_8: return 0x48;
    case SDL_SCANCODE_KP_9: return 0x49;
    case SDL_SCANCODE_KP_MINUS: return 0x4A;
    case SDL_SCANCODE_KP_4: return 0x4B;
    case SDL_SCANCODE_KP_5: return 0x4C;
    case SDL_SCANCODE_KP_6: return 0x4D;
    case SDL_SCANCODE_KP_PLUS: return 0x4E;
    case SDL_SCANCODE_KP_1: return 0x4F;
    case SDL_SCANCODE_KP_2: return 0x50;
    case SDL_SCANCODE_KP_3: return 0x51;
    case SDL_SCANCODE_KP_0: return 0x52;
    case SDL_SCANCODE_KP_PERIOD: return 0x53;
    case SDL_SCANCODE_KP_MULTIPLY: return 0x37;
    case SDL_SCANCODE_KP_DIVIDE: return 0x35;
    default: return 0;
    }
}

void add(KeyStep& step, uint16_t word, bool shift) {
    if (step.count < int(std::size(step.keys))) step.keys[step.count++] = BiosKey{word, shift};
}

KeyStep key_down(KeyState& state, const SDL_KeyboardEvent& e) {
    KeyStep step;
    SDL_Scancode sc = e.keysym.scancode;
    uint16_t mod = e.keysym.mod;
    bool shift = mod & KMOD_SHIFT;
    state = KeyState{};
    if (sc == SDL_SCANCODE_F11) {
        step.toggle_fullscreen = !e.repeat;
        return step;
    }
    if (uint16_t key = fixed_key(sc, mod)) {
        add(step, key, shift);
        return step;
    }
    if (shift && sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_8) {
        int n = sc - SDL_SCANCODE_1;
        add(step, uint16_t((0x02 + n) << 8 | ('1' + n)), true);
        state.swallow_text = true;
        return step;
    }
    if ((mod & KMOD_CTRL) && e.keysym.sym >= SDLK_a && e.keysym.sym <= SDLK_z) {
        // Control with a letter: the control character, as the BIOS gives it.
        char letter = char(e.keysym.sym);
        add(step, uint16_t(us_scan_code(letter) << 8 | (letter - 'a' + 1)), shift);
        state.swallow_text = true;
        return step;
    }
    state.pending_scan = keypad_scan(sc);
    state.text_pending = true;
    state.text_shift = shift;
    return step;
}

KeyStep text_input(KeyState& state, const char* text, bool shift_now) {
    KeyStep step;
    if (state.swallow_text) {
        state.swallow_text = false;
        return step;
    }
    // The events are read in a batch: the modifier state SDL holds now may be
    // that of a later event, so the key's own state is used.
    bool shift = state.text_pending ? state.text_shift : shift_now;
    state.text_pending = false;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if (*p < 0x20 || *p > 0x7E) continue;   // only the characters a PC/AT key types
        uint8_t scan = state.pending_scan ? state.pending_scan : us_scan_code(char(*p));
        state.pending_scan = 0;
        add(step, uint16_t(scan << 8 | *p), shift);
    }
    return step;
}

}  // namespace

KeyStep key_step(KeyState& state, const SDL_Event& event, bool shift_now) {
    if (event.type == SDL_KEYDOWN) return key_down(state, event.key);
    if (event.type == SDL_TEXTINPUT) return text_input(state, event.text.text, shift_now);
    return KeyStep{};
}

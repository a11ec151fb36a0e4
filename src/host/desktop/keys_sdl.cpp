/*
 * Turns each SDL event into zero or more BIOS key words. A key-down event either yields its word
 * at once or leaves notes in KeyState for the text event that SDL sends after it, which then
 * supplies the character. The caller must therefore pass the same KeyState with every event, in
 * the order SDL delivered them. The order of the tests in the key-down step decides which rule
 * claims a key.
 */
#include "host/desktop/keys_sdl.h"

#include <cstdint>
#include <iterator>

#include "machine/bios_keys.h"

namespace {

// The character on a number pad key (0 for another key).
char keypad_character(SDL_Scancode sc) {
    static const struct {
        SDL_Scancode sc;
        char c;
    } pad[] = {
        {SDL_SCANCODE_KP_0, '0'},     {SDL_SCANCODE_KP_1, '1'},        {SDL_SCANCODE_KP_2, '2'},
        {SDL_SCANCODE_KP_3, '3'},     {SDL_SCANCODE_KP_4, '4'},        {SDL_SCANCODE_KP_5, '5'},
        {SDL_SCANCODE_KP_6, '6'},     {SDL_SCANCODE_KP_7, '7'},        {SDL_SCANCODE_KP_8, '8'},
        {SDL_SCANCODE_KP_9, '9'},     {SDL_SCANCODE_KP_PERIOD, '.'},   {SDL_SCANCODE_KP_PLUS, '+'},
        {SDL_SCANCODE_KP_MINUS, '-'}, {SDL_SCANCODE_KP_MULTIPLY, '*'}, {SDL_SCANCODE_KP_DIVIDE, '/'},
    };
    for (const auto& k : pad)
        if (k.sc == sc) return k.c;
    // 0 doubles as "not a number pad character" for the callers.
    return 0;
}

// Keys whose BIOS word does not depend on the layout: the whole word, or 0.
uint16_t fixed_key(SDL_Scancode sc, uint16_t mod) {
    static const struct {
        SDL_Scancode sc;
        PcKey key;
    } keys[] = {
        {SDL_SCANCODE_ESCAPE, PcKey::esc},         {SDL_SCANCODE_TAB, PcKey::tab},
        {SDL_SCANCODE_RETURN, PcKey::enter},       {SDL_SCANCODE_KP_ENTER, PcKey::keypad_enter},
        {SDL_SCANCODE_BACKSPACE, PcKey::backspace}, {SDL_SCANCODE_HOME, PcKey::home},
        {SDL_SCANCODE_UP, PcKey::up},              {SDL_SCANCODE_PAGEUP, PcKey::page_up},
        {SDL_SCANCODE_LEFT, PcKey::left},          {SDL_SCANCODE_RIGHT, PcKey::right},
        {SDL_SCANCODE_END, PcKey::end},            {SDL_SCANCODE_DOWN, PcKey::down},
        {SDL_SCANCODE_PAGEDOWN, PcKey::page_down}, {SDL_SCANCODE_INSERT, PcKey::insert},
        {SDL_SCANCODE_DELETE, PcKey::del},
    };
    const bool shift = mod & KMOD_SHIFT;
    for (const auto& k : keys)
        if (k.sc == sc) return bios_key_word(k.key, shift);
    // SDL numbers F1 to F10 in sequence, so F3 gives 1 + 2 = 3.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10) return bios_function_key(1 + (sc - SDL_SCANCODE_F1), shift);
    // Without num lock the number pad is cursor keys.
    if (!(mod & KMOD_NUM)) return bios_keypad_cursor(keypad_character(sc));
    return 0;
}

// Words beyond the array's end are dropped silently, so count never passes its size.
void add(KeyStep& step, uint16_t word, bool shift) {
    if (step.count < int(std::size(step.keys))) step.keys[step.count++] = BiosKey{word, shift};
}

KeyStep key_down(KeyState& state, const SDL_KeyboardEvent& e) {
    KeyStep step;
    SDL_Scancode sc = e.keysym.scancode;
    uint16_t mod = e.keysym.mod;
    bool shift = mod & KMOD_SHIFT;
    // Each key press starts clean: a swallow whose text event never came must not eat this key's
    // character.
    state = KeyState{};
    if (sc == SDL_SCANCODE_F11) {
        step.toggle_fullscreen = !e.repeat;
        return step;
    }
    if (uint16_t key = fixed_key(sc, mod)) {
        add(step, key, shift);
        return step;
    }
    // SDL's scancodes run 1 to 9 and then 0, so the 3 key gives 1 + 2 = 3, while the 0 key and all
    // others give 0.
    const int digit = sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_9 ? 1 + (sc - SDL_SCANCODE_1) : 0;
    if (shift && bios_shifted_digit(digit)) {
        add(step, bios_shifted_digit(digit), true);
        state.swallow_text = true;
        return step;
    }
    // SDLK_a to SDLK_z are the ASCII codes, so the cast to char loses nothing; the letter follows
    // the user's layout, not the key's position.
    if ((mod & KMOD_CTRL) && e.keysym.sym >= SDLK_a && e.keysym.sym <= SDLK_z) {
        add(step, bios_control_letter(char(e.keysym.sym)), shift);
        state.swallow_text = true;
        return step;
    }
    // No word goes in yet: the character is known only when the text event arrives.
    state.pending_scan = keypad_scan_code(keypad_character(sc));
    state.text_pending = true;
    state.text_shift = shift;
    return step;
}

KeyStep text_input(KeyState& state, const char* text, bool shift_now) {
    KeyStep step;
    if (state.swallow_text) {
        // Only one text event is dropped for each key taken.
        state.swallow_text = false;
        return step;
    }
    // The events are read in a batch: the modifier state SDL holds now may be
    // that of a later event, so the key's own state is used.
    bool shift = state.text_pending ? state.text_shift : shift_now;
    state.text_pending = false;
    // Read as unsigned bytes, the UTF-8 bytes of an accented letter are all above 0x7E, so such a
    // letter adds nothing.
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        if (*p < 0x20 || *p > 0x7E) continue;   // only the characters a PC/AT key types
        uint8_t scan = state.pending_scan ? state.pending_scan : us_scan_code(char(*p));
        // The number pad's scan code serves one character; later ones in the same text get the US
        // keyboard's.
        state.pending_scan = 0;
        // Scan code high, character low: scan 0x1E with 'a' (0x61) makes 0x1E61.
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

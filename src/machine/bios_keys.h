// The BIOS key words: what read_key gives for a key, scan code * 256 +
// character, as the PC/AT's BIOS makes them (keyboard.cpp). Every way a key
// comes in maps its own names into these words: the window's key events, the
// page's, a terminal's escape sequences and the --keys script. A host keeps
// only its table from its names to PcKey, a function key's number, a digit or
// a letter; the words are made here.
#pragma once

#include <cstdint>

// The keys that type no character of their own, or not only one.
enum class PcKey : uint8_t {
    esc,
    tab,         // with shift: back-tab
    enter,
    backspace,
    space,
    // The grey keys of the enhanced keyboard: character 0xE0.
    home,
    up,
    page_up,
    left,
    right,
    end,
    down,
    page_down,
    insert,
    del,
    keypad_enter,
};

struct PcKeyWord {
    PcKey key;
    uint16_t word;             // without shift
    const char* script_name;   // its name in --keys (nullptr: it has none)
};
inline constexpr PcKeyWord pc_key_words[] = {
    {PcKey::esc, 0x011B, "esc"},       {PcKey::tab, 0x0F09, "tab"},
    {PcKey::enter, 0x1C0D, "enter"},   {PcKey::backspace, 0x0E08, nullptr},
    {PcKey::space, 0x3920, "space"},   {PcKey::home, 0x47E0, "home"},
    {PcKey::up, 0x48E0, "up"},         {PcKey::page_up, 0x49E0, "pgup"},
    {PcKey::left, 0x4BE0, "left"},     {PcKey::right, 0x4DE0, "right"},
    {PcKey::end, 0x4FE0, "end"},       {PcKey::down, 0x50E0, "down"},
    {PcKey::page_down, 0x51E0, "pgdn"}, {PcKey::insert, 0x52E0, "ins"},
    {PcKey::del, 0x53E0, "del"},       {PcKey::keypad_enter, 0xE00D, nullptr},
};
// Row n is the key numbered n.
constexpr bool pc_key_words_in_order() {
    for (unsigned n = 0; n < sizeof pc_key_words / sizeof pc_key_words[0]; ++n)
        if (unsigned(pc_key_words[n].key) != n) return false;
    return true;
}
static_assert(pc_key_words_in_order());

// The word of key, with shift held or not: shift changes only TAB, into
// back-tab (0x0F00, no character).
uint16_t bios_key_word(PcKey key, bool shift);
// F1..F10 (number 1..10), character 0; with shift under scan codes of their
// own (0x54..0x5D). 0 for any other number.
constexpr int bios_function_keys = 10;
uint16_t bios_function_key(int number, bool shift);
// A character a key of a US keyboard types (0x20..0x7E), with that key's scan
// code, where the program's key table was made; shifted tells whether shift
// is held for it there. 0 for a character no key types.
uint16_t bios_character_key(char c, bool* shifted = nullptr);
// The scan code alone of such a key (0 for none).
uint8_t us_scan_code(char c, bool* shifted = nullptr);
// Shift with a digit key 1..8 gives that digit with shift held, whatever the
// layout types there, since the program picks tracks 11..18 with them: the
// digit's word, or 0 for a digit outside 1..8.
uint16_t bios_shifted_digit(int digit);
// Control with a letter (either case): the control character under the
// letter's scan code. 0 for anything but a letter.
uint16_t bios_control_letter(char letter);
// The number pad, by the character on its key ('0'..'9', '.', '+', '-', '*',
// '/'): its own scan code (0 for another character), and without num lock the
// cursor word of a digit or '.' (the scan code with character 0; 0 for '5'
// and the others, which type their character).
uint8_t keypad_scan_code(char c);
uint16_t bios_keypad_cursor(char c);

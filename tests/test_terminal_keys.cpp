// A terminal's keys: the bytes common terminals send in raw mode (xterm, the
// Linux console, rxvt), one case a row, and the BIOS words and mouse events
// they give; the lone ESC told from a sequence by the time that passed.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/terminal/terminal_keys.h"

namespace {

// Feeds raw terminal bytes to the key decoder and compares the events it gives with tables of
// expected ones. keys_of starts a fresh decoder, hands it the bytes in one step and then makes an
// empty step later in time, so that a pending ESC comes out as well. Got is the part of an event
// the cases compare. The second test calls the step function itself, because there the time
// between the reads decides the result.
struct Got {
    uint16_t word;
    bool shift;
    MouseAction mouse = MouseAction::none;
    int row = 0;
    bool operator==(const Got&) const = default;
};

std::string describe(const std::vector<Got>& got) {
    std::string s;
    // The longest entry is 4 hex digits, two marks of 6 characters, a slash, an int of up to 11
    // and a space: 29 characters, so nothing is cut.
    char text[64];
    for (const Got& g : got) {
        std::snprintf(text, sizeof text, "%04X%s%s/%d ", g.word, g.shift ? "+shift" : "",
                      g.mouse == MouseAction::none ? "" : " mouse", g.row);
        s += text;
    }
    return s;
}

// The bytes all at once, then a step long after (ESC's wait over).
std::vector<Got> keys_of(const std::string& bytes) {
    TerminalKeys keys;
    TerminalEvents out;
    terminal_keys_step(keys, reinterpret_cast<const uint8_t*>(bytes.data()), int(bytes.size()), 1000, out);
    // No bytes, only time: a step at exactly the wait's length is enough to release a lone ESC.
    // Both steps add to the same out, so the events stay in order.
    terminal_keys_step(keys, nullptr, 0, 1000 + terminal_escape_wait_ms, out);
    std::vector<Got> got;
    for (int i = 0; i < out.count; ++i) {
        const TerminalEvent& e = out.events[i];
        got.push_back(Got{e.word, e.shift, e.mouse, e.mouse == MouseAction::none ? 0 : e.row});
    }
    return got;
}

TEST(TerminalKeys, SequencesGiveTheBiosWords) {
    const Got esc{0x011B, false}, up{0x48E0, false};
    struct Case {
        const char* name;
        std::string bytes;
        std::vector<Got> want;
    };
    // In a BIOS word the high byte is the scan code and the low byte the character, as in 0x1E61
    // for 'a'. Mouse reports count rows from 1 and events from 0, so row 3 becomes 2; release (the
    // final m) and motion (32) give nothing, which leaves four events of six reports. The literal
    // before "a" is split because the hex escape would take the a as a further digit.
    const Case cases[] = {
        {"letters and digits", "aZ5 ", {{0x1E61, false}, {0x2C5A, true}, {0x0635, false}, {0x3920, false}}},
        {"punctuation the program uses", ",.<>", {{0x332C, false}, {0x342E, false}, {0x333C, true}, {0x343E, true}}},
        {"ESC alone", "\x1b", {esc}},
        {"ESC twice", "\x1b\x1b", {esc, esc}},
        {"ESC then a letter", "\x1by", {esc, {0x1579, false}}},
        {"arrows, CSI and SS3", "\x1b[A\x1bOB\x1b[C\x1bOD", {up, {0x50E0, false}, {0x4DE0, false}, {0x4BE0, false}}},
        {"shift with the arrows", "\x1b[1;2A\x1b[1;2B", {{0x48E0, true}, {0x50E0, true}}},
        {"control with an arrow is the arrow", "\x1b[1;5A", {up}},
        {"home and end, four ways", "\x1b[H\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~",
         {{0x47E0, false}, {0x4FE0, false}, {0x47E0, false}, {0x4FE0, false}, {0x47E0, false}, {0x4FE0, false}}},
        {"the editing keys", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~\x1b[5;2~",
         {{0x52E0, false}, {0x53E0, false}, {0x49E0, false}, {0x51E0, false}, {0x49E0, true}}},
        {"F1..F4 in SS3, the console's and vt220's", "\x1bOP\x1bOS\x1b[[A\x1b[[E\x1b[11~\x1b[14~",
         {{0x3B00, false}, {0x3E00, false}, {0x3B00, false}, {0x3F00, false}, {0x3B00, false}, {0x3E00, false}}},
        {"F5..F10", "\x1b[15~\x1b[17~\x1b[21~", {{0x3F00, false}, {0x4000, false}, {0x4400, false}}},
        {"shift with F1 and F10", "\x1b[1;2P\x1b[21;2~", {{0x5400, true}, {0x5D00, true}}},
        {"F11 and F12 give nothing", "\x1b[23~\x1b[24~", {}},
        {"TAB and shift+TAB", "\t\x1b[Z", {{0x0F09, false}, {0x0F00, true}}},
        {"Enter, as CR or LF, and the number pad's", "\r\n\x1bOM", {{0x1C0D, false}, {0x1C0D, false}, {0xE00D, false}}},
        {"backspace, as DEL or BS", "\x7f\x08", {{0x0E08, false}, {0x0E08, false}}},
        {"control with a letter", "\x01\x13", {{0x1E01, false}, {0x1F13, false}}},
        {"stand-in: Q is ESC with shift", "Q", {{0x011B, true}}},
        {"stand-ins: shift+1..8", "!@#$%^&*",
         {{0x0231, true}, {0x0332, true}, {0x0433, true}, {0x0534, true}, {0x0635, true}, {0x0736, true},
          {0x0837, true}, {0x0938, true}}},
        {"beyond ASCII: nothing, and what follows still comes", "\xe3\x81\x82" "a", {{0x1E61, false}}},
        {"an unknown sequence is dropped whole", "\x1b[99xa", {{0x1E61, false}}},
        {"the mouse: wheel, click, shift, release and motion",
         "\x1b[<64;5;3M\x1b[<65;5;14M\x1b[<0;10;20M\x1b[<4;1;1M\x1b[<0;10;20m\x1b[<32;2;2M",
         {{0, false, MouseAction::wheel_up, 2},
          {0, false, MouseAction::wheel_down, 13},
          {0, false, MouseAction::click, 19},
          {0, true, MouseAction::click, 0}}},
    };
    for (const Case& c : cases) EXPECT_EQ(keys_of(c.bytes), c.want) << c.name << ": got " << describe(keys_of(c.bytes));
}

// A key's sequence that comes in two reads is one key; an ESC that nothing
// follows within the wait is the key itself, and not before.
TEST(TerminalKeys, EscapeAloneIsToldBySilence) {
    TerminalKeys keys;
    TerminalEvents out;
    // strlen gives the length, so an empty string is a step in which only time passes.
    auto feed = [&](const char* bytes, int64_t at_ms) {
        terminal_keys_step(keys, reinterpret_cast<const uint8_t*>(bytes), int(std::strlen(bytes)), at_ms, out);
    };
    feed("\x1b", 0);
    feed("", terminal_escape_wait_ms - 1);
    EXPECT_EQ(out.count, 0) << "ESC taken before its wait was over";
    // Still inside the wait, so these bytes join the held ESC and make one down arrow.
    feed("[B", terminal_escape_wait_ms - 1);
    ASSERT_EQ(out.count, 1);
    EXPECT_EQ(out.events[0].word, 0x50E0);

    feed("\x1b", 100);
    feed("", 100 + terminal_escape_wait_ms);
    // out was never cleared, so the down arrow is still event 0 and the ESC is event 1.
    ASSERT_EQ(out.count, 2);
    EXPECT_EQ(out.events[1].word, 0x011B);
    EXPECT_FALSE(out.events[1].shift);
}

}  // namespace

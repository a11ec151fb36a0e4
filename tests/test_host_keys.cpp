// The window's keys: SDL's key and text events as a desktop sends them, one
// sequence a case, and the BIOS key words the keyboard buffer gets.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "host/desktop/keys_sdl.h"

namespace {

// Feeds made-up key and text events through key_step and compares what comes out with the expected
// BIOS key words. A case lists its events in the order a desktop sends them, to_sdl turns them
// into SDL events, and the words of the steps are gathered into one list. The KeyState passed
// along links a key event to the text that follows it, so the order of events matters and separate
// cases start with a fresh state.
struct Event {
    bool text = false;
    SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
    SDL_Keycode sym = 0;
    uint16_t mod = 0;
    const char* typed = "";
    bool repeat = false;
};

// Filled by position, so the order of Event's fields must stay as it is; typed and repeat keep
// their defaults.
Event down(SDL_Scancode sc, SDL_Keycode sym, uint16_t mod = KMOD_NONE) { return Event{false, sc, sym, mod}; }
Event text(const char* typed) { return Event{true, SDL_SCANCODE_UNKNOWN, 0, 0, typed}; }

// SDL_Event is a union: the text flag decides which member is filled, and the fields meant for the
// other kind are ignored.
SDL_Event to_sdl(const Event& e) {
    SDL_Event out{};
    if (e.text) {
        out.text.type = SDL_TEXTINPUT;
        // Copies at most one byte less than the array holds; as out starts zeroed, the text stays
        // terminated even when it is cut.
        std::strncpy(out.text.text, e.typed, sizeof out.text.text - 1);
    } else {
        out.key.type = SDL_KEYDOWN;
        out.key.state = SDL_PRESSED;
        out.key.repeat = e.repeat;
        out.key.keysym.scancode = e.scancode;
        out.key.keysym.sym = e.sym;
        out.key.keysym.mod = e.mod;
    }
    return out;
}

struct Typed {
    uint16_t word;
    bool shift;
    // Lets whole lists of words be compared, shift flag included.
    bool operator==(const Typed&) const = default;
};

struct KeysCase {
    const char* name;
    std::vector<Event> events;
    std::vector<Typed> words;
};

// Shift held for text that no key event announced (an input method).
constexpr bool shift_now = true;

// A word holds the scan code in its high byte and the character in its low one: 0x1E61 is scan
// code 0x1E with 'a' (0x61), and with shift the low byte becomes 'A' (0x41).
TEST(HostKeys, TypedCharactersBecomeTheBiosWords) {
    const uint16_t shift = KMOD_LSHIFT, ctrl = KMOD_LCTRL, num = KMOD_NUM;
    const KeysCase cases[] = {
        {"a letter, plain and shifted",
         {down(SDL_SCANCODE_A, SDLK_a), text("a"), down(SDL_SCANCODE_A, SDLK_a, shift), text("A")},
         {{0x1E61, false}, {0x1E41, true}}},
        // On the Japanese layout shift with 2 types '"' and with 7 types
        // '\'': the digit keys 1..8 still give their digit with shift held.
        {"Japanese layout: shift with the digits 1..8 gives the digit",
         {down(SDL_SCANCODE_2, SDLK_2, shift), text("\""), down(SDL_SCANCODE_7, SDLK_7, shift), text("'"),
          down(SDL_SCANCODE_8, SDLK_8, shift), text("(")},
         {{0x0332, true}, {0x0837, true}, {0x0938, true}}},
        {"Japanese layout: shift with 9 and minus types their own characters",
         {down(SDL_SCANCODE_9, SDLK_9, shift), text(")"), down(SDL_SCANCODE_MINUS, SDLK_MINUS, shift), text("=")},
         {{0x0B29, true}, {0x0D3D, true}}},
        {"Japanese layout: the at sign beside P, unshifted",
         {down(SDL_SCANCODE_LEFTBRACKET, SDLK_AT), text("@")},
         {{0x0340, false}}},
        {"control with a letter gives the control character, the text is dropped",
         {down(SDL_SCANCODE_A, SDLK_a, ctrl), text("a"), down(SDL_SCANCODE_Z, SDLK_z, ctrl | shift), text("Z")},
         {{0x1E01, false}, {0x2C1A, true}}},
        {"number pad without num lock: cursor keys with character 0",
         {down(SDL_SCANCODE_KP_8, SDLK_KP_8), down(SDL_SCANCODE_KP_4, SDLK_KP_4), down(SDL_SCANCODE_KP_0, SDLK_KP_0),
          down(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD)},
         {{0x4800, false}, {0x4B00, false}, {0x5200, false}, {0x5300, false}}},
        {"number pad with num lock: its characters with the pad's scan codes",
         {down(SDL_SCANCODE_KP_8, SDLK_KP_8, num), text("8"), down(SDL_SCANCODE_KP_PLUS, SDLK_KP_PLUS, num), text("+"),
          down(SDL_SCANCODE_KP_MULTIPLY, SDLK_KP_MULTIPLY, num), text("*"),
          down(SDL_SCANCODE_KP_DIVIDE, SDLK_KP_DIVIDE, num), text("/")},
         {{0x4838, false}, {0x4E2B, false}, {0x372A, false}, {0x352F, false}}},
        {"number pad: enter is a grey key either way",
         {down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER), down(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, num)},
         {{0xE00D, false}, {0xE00D, false}}},
        {"keys without a character",
         {down(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), down(SDL_SCANCODE_TAB, SDLK_TAB, shift),
          down(SDL_SCANCODE_F1, SDLK_F1, shift), down(SDL_SCANCODE_UP, SDLK_UP)},
         {{0x011B, false}, {0x0F00, true}, {0x5400, true}, {0x48E0, false}}},
        {"text that no key announced takes shift as it is now; other bytes are dropped",
         {text("x\xE3\x81\x82")},
         {{0x2D78, shift_now}}},
    };
    for (const KeysCase& c : cases) {
        KeyState state;
        std::vector<Typed> words;
        for (const Event& e : c.events) {
            // The last argument is true in all cases, yet a plain "a" after its key expects shift
            // false: announced text must take shift from its key event, and only unannounced text
            // from this argument.
            const KeyStep step = key_step(state, to_sdl(e), shift_now);
            EXPECT_FALSE(step.toggle_fullscreen) << c.name;
            // A step may give no word, so the case does not fix whether the key event or its text
            // delivers it.
            for (int i = 0; i < step.count; ++i) words.push_back(Typed{step.keys[i].word, step.keys[i].shift});
        }
        // Compares lengths too: a dropped text that still typed something would fail here.
        EXPECT_EQ(words, c.words) << c.name;
    }
}

TEST(HostKeys, F11SwitchesTheScreenOnceAHoldAndTypesNothing) {
    KeyState state;
    Event f11 = down(SDL_SCANCODE_F11, SDLK_F11);
    KeyStep step = key_step(state, to_sdl(f11), false);
    EXPECT_TRUE(step.toggle_fullscreen);
    EXPECT_EQ(step.count, 0);
    // The same key still held: a repeat must not switch the screen back.
    f11.repeat = true;
    EXPECT_FALSE(key_step(state, to_sdl(f11), false).toggle_fullscreen);
}

}  // namespace

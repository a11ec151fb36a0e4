// The key reader: BIOS key words (scan code * 256 + character) with the shift
// state, turned into key codes and track choices.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "frame/keys.h"
#include "machine/keyboard.h"
#include "machine/services.h"
#include "machine/settings.h"
#include "testing/offline_world.h"

namespace {

// Pushes key words with a shift state into the keyboard buffer and reads them back through the key
// reader. read_command_key returns a folded key code and, as side effects, leaves the shift state
// and any track choice in key_reader; normalise_key returns the key with its case kept and shift
// as an added bit. key_reader outlives a single read, so the tests look at what each read changes
// and what it must leave alone.
class KeyReader : public ::testing::Test {
protected:
    void SetUp() override {
        start_offline_world();
    }
    void TearDown() override { machine_stop(); }

    // One push and one read, so the buffer is empty again before the next case.
    KeyCode press(uint16_t bios_key, bool shift) {
        keyboard_push(bios_key, shift);
        return read_command_key();
    }
};

// Cursor keys have the character 0xE0 and are told apart by scan code: 0x48E0 is up, code 30. The
// number pad's 0x4838 has the same scan code but a real character, so it reads as '8'.
struct KeyCase {
    const char* name;
    uint16_t bios_key;
    bool shift;
    KeyCode code;
};

TEST_F(KeyReader, KeyCodes) {
    const KeyCase cases[] = {
        {"a", 0x1E61, false, 'a'},
        {"shift+a folds to a", 0x1E41, true, 'a'},
        {"Z folds to z", 0x2C5A, true, 'z'},
        {"@ is below the letters", 0x0340, true, '@'},
        {"[ is above the letters", 0x1A5B, false, '['},
        {"p", 0x1970, false, 'p'},
        {"comma", 0x332C, false, ','},
        {"full stop", 0x342E, false, '.'},
        {"esc", 0x011B, false, 27},
        {"tab", 0x0F09, false, 9},
        {"space", 0x3920, false, 32},
        {"home", 0x47E0, false, 5},
        {"up", 0x48E0, false, 30},
        {"page up", 0x49E0, false, 1},
        {"left", 0x4BE0, false, 29},
        {"right", 0x4DE0, false, 28},
        {"end", 0x4FE0, false, 6},
        {"down", 0x50E0, false, 31},
        {"shift+down", 0x50E0, true, 31},
        {"page down", 0x51E0, false, 2},
        {"insert", 0x52E0, false, 3},
        {"delete", 0x53E0, false, 4},
        {"grey enter is no key", 0x1CE0, false, 0},
        {"grey slash is no key", 0x35E0, false, 0},
        {"f1 has no character", 0x3B00, false, 0},
        {"f10 with shift", 0x4400, true, 0},
        {"number-pad 8 is the digit", 0x4838, false, '8'},
    };
    for (const KeyCase& c : cases) {
        EXPECT_EQ(press(c.bios_key, c.shift), c.code) << c.name;
        // The shift state is updated even when the read gives no key, as with shift+f10.
        EXPECT_EQ(key_reader.shift_state, c.shift ? 1 : 0) << c.name;
    }
}

TEST_F(KeyReader, NormaliseKeyKeepsCaseAndMarksShift) {
    keyboard_push(0x1E41, true);
    // Shift is bit 8, above the 8-bit code: 0x100 | 'A' is 0x141. read_command_key would give 'a'
    // for the same word.
    EXPECT_EQ(normalise_key(), 0x100 | 'A');
    keyboard_push(0x48E0, true);
    EXPECT_EQ(normalise_key(), 0x100 | 30);
    keyboard_push(0x1E61, false);
    EXPECT_EQ(normalise_key(), 'a');
}

// Shift held with no key: the read gives no key but reports the shift.
TEST_F(KeyReader, ShiftAloneIsNoKeyWithShift) {
    keyboard_set_shift(true);
    EXPECT_EQ(read_command_key(), 0);
    EXPECT_EQ(key_reader.shift_state, 1);
    keyboard_set_shift(false);
    EXPECT_EQ(read_command_key(), 0);
    EXPECT_EQ(key_reader.shift_state, 0);
}

TEST_F(KeyReader, DigitsChooseTracks) {
    struct DigitCase {
        char character;
        bool shift;
        uint8_t track;
    };
    // Tracks count from 0. Digits 1 to 8 choose 0 to 7, or 10 to 17 with shift, while 9 and 0
    // choose 8 and 9 either way. The characters '!' to '(' choose 10 to 17 whatever the shift
    // state: '#' without shift still gives 12.
    const DigitCase cases[] = {
        {'1', false, 0},  {'5', false, 4},  {'8', false, 7},  {'1', true, 10}, {'4', true, 13},
        {'8', true, 17},  {'9', false, 8},  {'9', true, 8},   {'0', false, 9}, {'0', true, 9},
        {'!', true, 10},  {'"', true, 11},  {'#', false, 12}, {'$', true, 13}, {'%', true, 14},
        {'&', true, 15},  {'\'', true, 16}, {'(', false, 17},
    };
    for (const DigitCase& c : cases) {
        // 99 is no track, so a read that sets nothing fails instead of passing on the choice of
        // the case before, as the second '9' otherwise could.
        key_reader.selected_track = 99;
        // Every case has the same scan code, 0x02, so the choice can rest on the character and
        // shift alone: '5' goes in as 0x0235.
        KeyCode code = press(uint16_t(0x0200 | uint8_t(c.character)), c.shift);
        std::string name = std::string(c.shift ? "shift+" : "") + c.character;
        EXPECT_EQ(code, uint8_t(c.character)) << name;
        EXPECT_EQ(key_reader.selected_track, c.track) << name;
    }
}

TEST_F(KeyReader, OtherKeysKeepTheTrackChoice) {
    press(0x0433, false);   // "3"
    ASSERT_EQ(key_reader.selected_track, 2);
    // ")" is 0x29, just past "(" (0x28), the last character that chooses a track.
    const uint16_t others[] = {0x1E61, 0x0F09, 0x48E0, 0x3B00, 0x0B29 /* ")" */, 0x0D2B /* "+" */};
    for (uint16_t k : others) {
        // Shift is held because it is what moves digits to the upper tracks; on other keys it must
        // not touch the choice.
        press(k, true);
        EXPECT_EQ(key_reader.selected_track, 2) << std::hex << k;
    }
    EXPECT_EQ(read_command_key(), 0);   // no key at all
    EXPECT_EQ(key_reader.selected_track, 2);
}

}  // namespace

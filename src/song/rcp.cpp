#include "song/rcp.h"

const char key_name_table[65] = "C G D A E B F#C#C F BbEbAbDbGbCbA E B F#C#G#D#A#A D G C F BbEbAb";

// 7n mod 12 for n sharps, 5n mod 12 for n flats.
const uint8_t key_tonic_table[16] = {0, 7, 2, 9, 4, 11, 6, 1, 0, 5, 10, 3, 8, 1, 6, 11};

const char* command_name(uint8_t command) {
    if (command >= 0x90 && command <= 0x97) return "UsrExc";
    switch (command) {
    case TrackExclusive: return "Tr.Excl";
    case RolandBase: return "RolBase";
    case RolandParam: return "RolPara";
    case RolandDevice: return "RolDev#";
    case BankProgram: return "BankPrg";
    case KeyScan: return "KeyScan";
    case MidiChannel: return "MIDI CH.";
    case Tempo: return "TEMPO";
    case ChannelAftertouch: return "AFTER C.";
    case ProgramChange: return "PROGRAM";
    case PolyAftertouch: return "AFTER K.";
    case PitchBend: return "PITCH";
    case MusicKey: return "Music Key";
    default: return nullptr;
    }
}

void repair_sjis_tail(char* text) {
    auto* p = reinterpret_cast<uint8_t*>(text);
    while (*p != 0) {
        if (is_sjis_lead(*p)) {
            if (p[1] == 0) {
                *p = 0x20;
                return;
            }
            p += 2;
        } else {
            p += 1;
        }
    }
}

void copy_shown_text(char* out, const uint8_t* field, size_t size) {
    for (size_t i = 0; i < size; ++i) out[i] = field[i] == 0 ? ' ' : char(field[i]);
    out[size] = 0;
    // The repair sees the field alone, so that a two-byte character cut by the
    // field's end becomes a space, not half a glyph.
    repair_sjis_tail(out);
}

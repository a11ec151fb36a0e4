#include "song/rcp.h"

#include "machine/services.h"

const char key_name_table[65] = "C G D A E B F#C#C F BbEbAbDbGbCbA E B F#C#G#D#A#A D G C F BbEbAb";

// 7n mod 12 for n sharps, 5n mod 12 for n flats.
const uint8_t key_tonic_table[16] = {0, 7, 2, 9, 4, 11, 6, 1, 0, 5, 10, 3, 8, 1, 6, 11};

void repair_sjis_tail(char* text) {
    auto* p = reinterpret_cast<uint8_t*>(text);
    while (*p != 0) {
        if (song_text_lead_byte(*p)) {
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

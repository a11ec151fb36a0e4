// "Path at Dawn", the demo song: a short piece in A minor written for KAVEL.
//
// 28 measures of 4/4 at 112 beats a minute, about a minute long: an intro of
// two measures, the theme (A), a bridge (B), the theme again (A', its first
// half played through same-measure references to A) and a two-measure coda
// that slows down. Five tracks: flute melody, string pad, fingered bass, GS
// drums on channel 10 and an electric piano arpeggio that is left without a
// name, so that the player names it after its instruments.
#include "testing/demo_song.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

namespace {

constexpr uint8_t q = 48;           // a quarter note in steps
constexpr uint8_t e = q / 2;        // an eighth
constexpr uint16_t measure = 4 * q;

// Drum notes of the GS standard kit, named in the song header.
constexpr uint8_t kick = 36, snare = 38, closed_hat = 42, pedal_hat = 44, open_hat = 46, low_tom = 45,
                  mid_tom = 47, high_tom = 50, crash = 49, ride = 51;

struct Chord {
    uint8_t bass;          // root, low octave
    uint8_t pad[3];        // a close voicing around middle C
};

constexpr Chord Am{45, {57, 60, 64}}, F{41, {57, 60, 65}}, C{48, {55, 60, 64}}, G{43, {55, 59, 62}},
    Dm{38, {57, 62, 65}}, E{40, {56, 59, 64}}, Em{40, {55, 59, 64}};

// A measure's harmony: one chord, or two of two beats each.
struct Harmony {
    Chord first, second;
    bool split = false;
};
const std::vector<Harmony> theme_harmony = {{Am, Am}, {F, F}, {C, C},         {G, G},
                                            {Am, Am}, {F, F}, {Dm, E, true}, {Am, Am}};
const std::vector<Harmony> bridge_harmony = {{F, F},   {G, G}, {Em, Em}, {Am, Am},
                                             {Dm, Dm}, {G, G}, {C, C},   {E, E}};

struct Tone {
    uint8_t key, length;
};
using Phrase = std::vector<std::vector<Tone>>;   // one list of tones a measure

const Phrase theme = {
    {{76, q}, {72, e}, {74, e}, {76, q}, {69, q}},
    {{77, q + e}, {76, e}, {74, q}, {72, q}},
    {{76, q}, {79, q}, {72, e}, {74, e}, {76, q}},
    {{74, 2 * q}, {71, q}, {67, q}},
    {{69, e}, {72, e}, {76, q}, {81, q}, {79, e}, {76, e}},
    {{77, q}, {81, q}, {79, e}, {77, e}, {76, q}},
    {{74, q}, {77, q}, {76, q}, {68, q}},
    {{69, 4 * q}},
};
const Phrase bridge = {
    {{72, q}, {69, q}, {72, q}, {77, q}},
    {{74, q + e}, {71, e}, {74, q}, {79, q}},
    {},   // written out below: a note bent up into place
    {{72, q}, {76, q}, {81, 2 * q}},
    {{77, q}, {76, e}, {74, e}, {69, q}, {74, q}},
    {{71, q}, {74, q}, {79, q}, {77, q}},
    {{76, q}, {79, q}, {84, 2 * q}},
    {{83, q}, {80, q}, {76, 2 * q}},
};
// The second half of A', varied towards a close.
const Phrase theme_close = {
    {{69, e}, {72, e}, {76, q}, {81, q}, {83, e}, {84, e}},
    {{84, q}, {81, q}, {79, e}, {77, e}, {76, q}},
    {{74, q}, {77, q}, {76, q}, {71, q}},
    {{72, 2 * q}, {71, 2 * q}},
};

void add_tones(TrackBuilder& t, const std::vector<Tone>& tones, uint8_t velocity) {
    for (const Tone& tone : tones) {
        uint8_t gate = uint8_t(tone.length > 8 ? tone.length - tone.length / 8 : tone.length);
        t.add(note(tone.key, tone.length, gate, velocity));
    }
    t.add(measure_end());
}

void set_up(TrackBuilder& t, uint8_t program, uint8_t volume, uint8_t pan, uint8_t reverb) {
    t.add(program_change(0, program));
    t.add(control_change(0, 7, volume));
    t.add(control_change(0, 10, pan));
    t.add(control_change(0, 91, reverb));
}

TrackBuilder melody() {
    TrackBuilder t;
    t.channel = 0;
    t.comment = "Flute";
    set_up(t, 73, 100, 64, 60);
    t.add(comment("Intro"));
    t.add(rest(measure)).add(measure_end());
    t.add(rest(measure)).add(measure_end());

    t.add(comment("A: the theme"));
    std::vector<uint16_t> theme_offsets;
    for (const auto& m : theme) {
        theme_offsets.push_back(t.next_offset());
        add_tones(t, m, 96);
    }

    t.add(comment("B: the bridge"));
    t.add(control_change(0, 1, 0));
    for (size_t i = 0; i < bridge.size(); ++i) {
        if (i == 2) {
            // Em: the E slides up from below, then B and E.
            t.add(pitch_bend(0, -1536)).add(note(76, 0, 90, 100));
            t.add(pitch_bend(4, -1024)).add(pitch_bend(4, -512)).add(pitch_bend(4, 0));
            t.add(control_change(84, 1, 40));
            t.add(note(71, q, 42, 90)).add(note(76, q, 42, 92)).add(control_change(0, 1, 0));
            t.add(measure_end());
            continue;
        }
        add_tones(t, bridge[i], i % 2 ? 92 : 100);
    }

    t.add(comment("A': the theme again"));
    for (int i = 0; i < 4; ++i) t.add(same_measure(uint16_t(2 + i), theme_offsets[size_t(i)]));
    for (const auto& m : theme_close) add_tones(t, m, 98);

    t.add(comment("Coda"));
    t.add(tempo(0, 56));   // 98 beats a minute
    add_tones(t, {{72, q}, {71, q}, {69, 2 * q}}, 90);
    t.add(tempo(0, 46));   // 80
    t.add(note(69, measure, 180, 80)).add(measure_end());
    return t;
}

TrackBuilder pad() {
    TrackBuilder t;
    t.channel = 1;
    t.comment = "Strings";
    set_up(t, 48, 72, 40, 90);
    auto chord = [&](const Chord& c, uint16_t length, uint8_t velocity) {
        for (int i = 0; i < 3; ++i) {
            uint8_t step = i == 2 ? uint8_t(length) : 0;
            t.add(note(c.pad[i], step, uint8_t(length - 4), velocity));
        }
    };
    auto section = [&](const std::vector<Harmony>& harmony, uint8_t velocity) {
        for (const Harmony& h : harmony) {
            if (h.split) {
                chord(h.first, 2 * q, velocity);
                chord(h.second, 2 * q, velocity);
            } else {
                chord(h.first, measure - 1, velocity);
                t.add(rest(1));
            }
            t.add(measure_end());
        }
    };
    // The intro swells in.
    t.add(control_change(0, 11, 40));
    chord(Am, measure, 70);
    t.add(measure_end());
    t.add(control_change(0, 11, 80));
    chord(Am, measure, 76);
    t.add(measure_end());
    t.add(control_change(0, 11, 110));
    section(theme_harmony, 70);
    section(bridge_harmony, 78);
    section(theme_harmony, 72);
    chord(F, measure, 70);
    t.add(measure_end());
    chord(Am, measure, 64);
    t.add(measure_end());
    return t;
}

TrackBuilder bass() {
    TrackBuilder t;
    t.channel = 2;
    t.comment = "Fingered Bass";
    set_up(t, 33, 104, 64, 30);
    auto figure = [&](const Harmony& h) {
        if (h.split) {
            t.add(note(h.first.bass, q, 40, 100)).add(note(h.first.bass, q, 40, 90));
            t.add(note(h.second.bass, q, 40, 100)).add(note(h.second.bass, q, 40, 90));
        } else {
            const uint8_t root = h.first.bass;
            t.add(note(root, q, 40, 104)).add(note(root, e, 18, 88)).add(note(uint8_t(root + 7), e, 18, 88));
            t.add(note(uint8_t(root + 12), q, 40, 96)).add(note(uint8_t(root + 7), q, 40, 90));
        }
        t.add(measure_end());
    };
    // The intro: two bars of the A minor figure, as a repeat.
    t.add(loop_start());
    figure({Am, Am});
    t.add(loop_end(2));
    for (const Harmony& h : theme_harmony) figure(h);
    for (const Harmony& h : bridge_harmony) figure(h);
    for (const Harmony& h : theme_harmony) figure(h);
    t.add(note(41, measure, 180, 96)).add(measure_end());
    t.add(note(33, measure, 180, 90)).add(measure_end());
    return t;
}

// One measure of drums: eight eighth-note slots, each a list of drum notes.
using DrumMeasure = std::vector<std::vector<uint8_t>>;

void add_drums(TrackBuilder& t, const DrumMeasure& slots) {
    for (const auto& slot : slots) {
        for (size_t i = 0; i < slot.size(); ++i) {
            uint8_t velocity = slot[i] == closed_hat || slot[i] == pedal_hat ? 70 : 100;
            t.add(note(slot[i], i + 1 == slot.size() ? e : 0, 12, velocity));
        }
        if (slot.empty()) t.add(rest(e));
    }
    t.add(measure_end());
}

TrackBuilder drums() {
    TrackBuilder t;
    t.channel = 9;              // channel 10: the GS drum part
    t.rhythm_flag = 0x80;       // notes are listed by their rhythm names
    t.comment = "Drums";
    t.add(control_change(0, 7, 100)).add(control_change(0, 91, 50));
    const DrumMeasure hats = {{closed_hat}, {closed_hat}, {closed_hat}, {closed_hat},
                              {closed_hat}, {closed_hat}, {closed_hat}, {open_hat}};
    const DrumMeasure groove = {{kick, closed_hat}, {closed_hat}, {snare, closed_hat}, {closed_hat},
                                {kick, closed_hat}, {kick, closed_hat}, {snare, closed_hat}, {open_hat}};
    const DrumMeasure groove_ride = {{kick, ride}, {ride}, {snare, ride, pedal_hat}, {ride},
                                     {kick, ride}, {ride}, {snare, ride, pedal_hat}, {kick, ride}};
    const DrumMeasure fill = {{kick, closed_hat}, {closed_hat}, {snare}, {snare},
                              {high_tom}, {mid_tom}, {low_tom}, {snare, kick}};
    const DrumMeasure crash_in = {{kick, crash}, {closed_hat}, {snare, closed_hat}, {closed_hat},
                                  {kick, closed_hat}, {kick, closed_hat}, {snare, closed_hat}, {open_hat}};

    t.add(loop_start());
    add_drums(t, hats);
    t.add(loop_end(2));

    add_drums(t, crash_in);
    t.add(loop_start());
    add_drums(t, groove);
    t.add(loop_end(6));
    const uint16_t fill_offset = t.next_offset();
    add_drums(t, fill);

    add_drums(t, {{kick, crash}, {ride}, {snare, ride, pedal_hat}, {ride},
                  {kick, ride}, {ride}, {snare, ride, pedal_hat}, {kick, ride}});
    t.add(loop_start());
    add_drums(t, groove_ride);
    t.add(loop_end(6));
    add_drums(t, fill);

    add_drums(t, crash_in);
    t.add(loop_start());
    add_drums(t, groove);
    t.add(loop_end(6));
    t.add(same_measure(9, fill_offset));   // the fill of the theme, once more

    add_drums(t, {{kick, crash}, {}, {}, {}, {ride}, {}, {ride}, {}});
    t.add(note(kick, 0, 12, 100)).add(note(crash, measure, 12, 110)).add(measure_end());
    return t;
}

// Left without a name: the player calls it after its two instruments.
TrackBuilder arpeggio() {
    TrackBuilder t;
    t.channel = 3;
    set_up(t, 4, 70, 96, 70);
    t.add(rest(measure)).add(measure_end());
    t.add(rest(measure)).add(measure_end());
    for (size_t i = 0; i < theme_harmony.size(); ++i) t.add(rest(measure)).add(measure_end());
    auto arpeggiate = [&](const Harmony& h, uint8_t velocity) {
        for (int half = 0; half < 2; ++half) {
            const Chord& c = half == 1 && h.split ? h.second : h.first;
            const uint8_t up[4] = {c.pad[0], c.pad[1], c.pad[2], uint8_t(c.pad[0] + 12)};
            for (uint8_t k : up) t.add(note(k, e, 20, velocity));
        }
        t.add(measure_end());
    };
    for (const Harmony& h : bridge_harmony) arpeggiate(h, 64);
    t.add(program_change(0, 11));   // vibraphone for the theme's return
    for (const Harmony& h : theme_harmony) arpeggiate(h, 58);
    return t;
}

}  // namespace

SongBuilder demo_song() {
    SongBuilder song;
    song.title = sjis(u8"夜明けの小径 (Path at Dawn) - KAVEL demo");
    const char8_t* memo[] = {
        u8"KAVELのデモ曲です。",
        u8"このために書いた曲です。",
        u8"イ短調、4分の4拍子、",
        u8"テンポ112、28小節。",
        u8"序奏-A-B-A'-コーダ",
        u8"A'の前半は同小節参照、",
        u8"コーダでテンポが落ちます。",
        u8"Tr.1 フルート",
        u8"Tr.2 ストリングス",
        u8"Tr.3 ベース",
        u8"Tr.4 ドラム (ch.10)",
        u8"Tr.5 エレピ→ビブラフォン",
    };
    for (size_t i = 0; i < song.memo.size(); ++i) song.memo[i] = sjis(memo[i]);
    song.tempo = 112;
    song.timebase = 48;   // 48 ticks a quarter note, as real files hold it
    song.key = 0x10;   // A minor
    const RhythmName names[] = {
        {"Kick", kick},       {"Snare", snare},     {"Closed HH", closed_hat}, {"Pedal HH", pedal_hat},
        {"Open HH", open_hat}, {"Low Tom", low_tom}, {"Mid Tom", mid_tom},      {"High Tom", high_tom},
        {"Crash Cym", crash}, {"Ride Cym", ride},
    };
    for (size_t i = 0; i < std::size(names); ++i) song.rhythm[i] = names[i];
    song.tracks[0] = melody();
    song.tracks[1] = pad();
    song.tracks[2] = bass();
    song.tracks[3] = drums();
    song.tracks[4] = arpeggio();
    return song;
}

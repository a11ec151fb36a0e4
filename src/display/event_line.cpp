// The event list's lines and the walk over a track's events.
//
//   columns  0..3   MEAS   measure number, blank when it repeats the line above
//            4..8   STEP   step number, blank when the time point repeats
//            9      ":"
//           10..29         the event text: for a note NOTE K# ST GT VEL, every
//                          other command its own 20 columns
//
// Numbers are fixed-width fields of format_text: right-aligned, and a wider
// number keeps its lowest digits.
#include "display/event_line.h"

#include <cstring>

#include "machine/services.h"
#include "sequencer/play_state.h"
#include "song/song_image.h"

namespace {

constexpr int event_text_column = 10;
constexpr size_t event_text_size = 20;
constexpr size_t rhythm_name_shown = 7;

// Two characters a pitch class, from C.
constexpr char note_names[] = "C C#D D#E F F#G G#A BbB ";

// The labels of the controllers the list names; every other controller is
// "CONTROL". Every label is 7 columns.
struct ControllerName {
    uint8_t controller;
    const char* label;
};
constexpr ControllerName controller_names[] = {
    {0, "PG.BANK"},   {1, "MODULAT"},   {5, "PORTA T"},   {6, "DATA(M)"},   {7, "VOLUME "},
    {10, "PANPOT "},  {11, "EXPRESS"},  {32, "PG.BANK"},  {38, "DATA(L)"},  {64, "PEDAL  "},
    {65, "PORTAM "},  {66, "SOSTEN "},  {67, "SOFT   "},  {84, "LEGART "},  {91, "REVERB "},
    {93, "CHORUS "},  {98, "NRPN(L)"},  {99, "NRPN(M)"},  {100, "RPN (L)"}, {101, "RPN (M)"},
    {120, "AlSndOf"}, {121, "RstAlCt"}, {122, "LoclCnt"}, {123, "AlNtOff"},
};

const char* controller_label(uint8_t controller) {
    for (const ControllerName& c : controller_names) {
        if (c.controller == controller) return c.label;
    }
    return "CONTROL";
}

// 1..9 in steps of 14 velocities; 127 alone would round to 10.
int velocity_level(uint8_t velocity) { return velocity == 127 ? 9 : (velocity + 13) / 14; }

// The 7 name bytes of note n's rhythm definition, or nullptr when the track
// shows notes by number or the note has no definition. The offset comes from
// the header as loaded; one that would reach past the header names nothing.
const uint8_t* rhythm_name(int track, uint8_t n) {
    if ((play_state[track].rhythm_flag & 0x80) == 0) return nullptr;
    const uint16_t offset = play.rhythm_map[n];
    if (offset == 0 || offset + rhythm_name_shown > header_size) return nullptr;
    return song_image.block + offset;
}

// Note name and octave in 4 columns: "C 4 ", "B -1", "G 9 ".
void put_note_name(char* out, uint8_t n) {
    out[0] = note_names[2 * (n % 12)];
    out[1] = note_names[2 * (n % 12) + 1];
    const int octave = n / 12 - 1;
    out[2] = octave < 0 ? '-' : char('0' + octave);
    out[3] = octave < 0 ? '1' : ' ';
}

// The 20 text bytes of a Comment: its data bytes and those of the events
// after it (its Continuation events), two an event (d2 and d3) in the 2.0
// layout, five in the 3.0 one. Bytes past the track's last event, and 0
// bytes, show as spaces.
void put_comment(char* out, int track, uint16_t position) {
    char text[event_text_size + 1];
    std::memset(text, ' ', event_text_size);
    size_t at = 0;
    for (uint16_t p = position; at < event_text_size; p = uint16_t(p + event_size())) {
        uint8_t data[event_data_limit];
        const int count = event_data_bytes(track, p, data);
        if (count == 0) break;
        for (int i = 0; i < count && at < event_text_size; ++i) text[at++] = data[i] == 0 ? ' ' : char(data[i]);
    }
    text[event_text_size] = 0;
    repair_sjis_tail(text);
    std::memcpy(out, text, event_text_size);
}

// Columns 10..29 of the event e at the walk's position.
void put_event_text(char* out, const EventWalk& walk, const RcpEvent& e) {
    const uint8_t c = e.command, d3 = e.velocity;
    const int d1 = e.step, d2 = e.gate;   // 16 bits in a 3.0 song; a wide value keeps its lowest digits
    char s[4] = "   ";   // the step, blank when 0
    if (d1 != 0) format_text_n(s, sizeof s, "%3d", d1);
    const size_t room = event_text_size + 1;

    if (c < 0x80) {
        const bool sounding = d2 != 0 && d3 != 0;
        const uint8_t* name = sounding ? rhythm_name(walk.track, c) : nullptr;
        if (name != nullptr) {
            for (size_t i = 0; i < rhythm_name_shown; ++i) out[i] = name[i] == 0 ? ' ' : char(name[i]);
            format_text_n(out + rhythm_name_shown, room - rhythm_name_shown, " %3s %3d ..%1d ", s, d2,
                          velocity_level(d3));
            return;
        }
        if (sounding) put_note_name(out, c);
        else std::memcpy(out, "    ", 4);
        format_text_n(out + 4, room - 4, "%3d %3s %3d %3d ", c, s, d2, d3);
        return;
    }
    if (c >= UserExclusive && c <= UserExclusive + 7) {
        format_text_n(out, room, "UsrExc%1d %3s %3d %3d ", c & 7, s, d2, d3);
        return;
    }
    switch (c) {
    case TrackExclusive: format_text_n(out, room, "Tr.Excl %3s %3d %3d ", s, d2, d3); return;
    case RolandBase: format_text_n(out, room, "RolBase %3s %3d %3d ", s, d2, d3); return;
    case RolandParam: format_text_n(out, room, "RolPara %3s %3d %3d ", s, d2, d3); return;
    case RolandDevice: format_text_n(out, room, "RolDev# %3s %3d %3d ", s, d2, d3); return;
    case BankProgram: format_text_n(out, room, "BankPrg %3s %3d %3d ", s, d2, d3); return;
    case KeyScan: format_text_n(out, room, "KeyScan %3s %3d     ", s, d2); return;
    case MidiChannel:
        format_text_n(out, room, "MIDI CH.%3s ", s);
        // Channels 1..16 on the module's first part (M), 17..32 on the
        // second (R); anything else switches the track's output off.
        if (d2 >= 1 && d2 <= 16) format_text_n(out + 12, room - 12, "M%2d     ", d2);
        else if (d2 >= 17 && d2 <= 32) format_text_n(out + 12, room - 12, "R%2d     ", d2 - 16);
        else format_text_n(out + 12, room - 12, "OFF     ");
        return;
    case Tempo: format_text_n(out, room, "TEMPO   %3s %3d %3d ", s, d2, d3); return;
    case ChannelAftertouch: format_text_n(out, room, "AFTER C.%3s %3d     ", s, d2); return;
    case ControlChange:
        format_text_n(out, room, "%s %3s %3d %3d ", controller_label(uint8_t(d2)), s, d2, d3);
        return;
    case ProgramChange: format_text_n(out, room, "PROGRAM %3s %3d     ", s, d2); return;
    case PolyAftertouch: format_text_n(out, room, "AFTER K.%3s %3d %3d ", s, d2, d3); return;
    case PitchBend: {
        // The sign stands in column 24, before the magnitude's four columns.
        const int v = pitch_bend_value(e);
        if (v >= 0) format_text_n(out, room, "PITCH   %3s    %4d ", s, v);
        else format_text_n(out, room, "PITCH   %3s   -%4d ", s, -v);
        return;
    }
    case MusicKey: {
        const char* name = key_name(uint8_t(d1));
        format_text_n(out, room, "Music Key %c%c%s", name[0], name[1],
                      key_is_minor(uint8_t(d1)) ? "minor   " : "MAJOR   ");
        return;
    }
    case Comment: put_comment(out, walk.track, walk.position); return;
    case LoopEnd: format_text_n(out, room, "     ]  %3d         ", d1); return;
    case LoopStart: format_text_n(out, room, "     [              "); return;
    case SameMeasure: format_text_n(out, room, "========%3d ======= ", same_measure_number(e) + 1); return;
    case MeasureEnd: format_text_n(out, room, "------ %4d ------- ", walk.measure_step); return;
    default: format_text_n(out, room, "*** UNKNOWN ******* "); return;
    }
}

}  // namespace

EventLine format_event_line(const EventWalk& walk, PreviousLine& previous) {
    EventLine line;
    const RcpEvent e = track_event(walk.track, walk.position);
    if (e.command == TrackEnd) {
        std::memset(line.text, ' ', event_line_columns);
        line.text[event_line_columns] = 0;
        return line;
    }
    const bool same_measure = walk.measure == previous.measure;
    if (same_measure) std::memcpy(line.text, "    ", 4);
    else format_text_n(line.text, 5, "%4d", walk.measure);
    if (same_measure && walk.step_number == previous.step_number) std::memcpy(line.text + 4, "     ", 5);
    else format_text_n(line.text + 4, 6, " %4d", walk.step_number);
    line.text[9] = ':';
    previous.measure = walk.measure;
    previous.step_number = walk.step_number;

    put_event_text(line.text + event_text_column, walk, e);
    line.text[event_line_columns] = 0;
    return line;
}

void walk_next(EventWalk& walk) {
    const RcpEvent e = track_event(walk.track, walk.position);
    const uint8_t c = e.command;
    const uint16_t d = e.step;
    if (c >= TrackEnd) return;
    // Outside the track every read is a TrackEnd, so this stops at the
    // track's end at the latest.
    walk.position = uint16_t(walk.position + event_size());
    while (track_event(walk.track, walk.position).command == Continuation) {
        walk.position = uint16_t(walk.position + event_size());
    }
    const uint8_t n = track_event(walk.track, walk.position).command;

    // A SameMeasure is a measure of its own: the measure after a MeasureEnd
    // or a SameMeasure begins, and so does the SameMeasure itself.
    if (c >= SameMeasure || n == SameMeasure) {
        ++walk.measure;
        walk.step_number = 1;
        walk.measure_step = 0;
        return;
    }
    if (has_step(c)) {
        walk.measure_step = uint16_t(walk.measure_step + d);
        // Step 0 shares the next event's time point; a LoopEnd keeps the
        // time point of the event before it.
        if (d != 0 && n != LoopEnd) ++walk.step_number;
        return;
    }
    // Commands without a step share the time point after them, but the one
    // a LoopEnd held back moves on after it.
    if (c == LoopEnd && n < SameMeasure && n != LoopEnd) ++walk.step_number;
}

void walk_back(EventWalk& walk) {
    while (walk.position > first_event_offset()) {
        const uint8_t left = track_event(walk.track, walk.position).command;
        walk.position = uint16_t(walk.position - event_size());
        if (left == SameMeasure) {
            --walk.measure;
            return;
        }
        const uint8_t c = track_event(walk.track, walk.position).command;
        if (c >= SameMeasure) --walk.measure;
        if (c != Continuation) return;
    }
}

void walk_to_measure_start(EventWalk& walk) {
    if (track_event(walk.track, walk.position).command == SameMeasure) return;
    while (walk.position > first_event_offset() &&
           track_event(walk.track, uint16_t(walk.position - event_size())).command < SameMeasure) {
        walk.position = uint16_t(walk.position - event_size());
    }
}

EventWalk walk_to_first_line(int16_t track, uint16_t cursor, int16_t measure, int lines) {
    EventWalk w{track, cursor, measure, 1, 0};
    for (int k = 0; k < lines / 2; ++k) walk_back(w);
    const uint16_t first = w.position;
    // The step numbers count from the measure's start.
    walk_to_measure_start(w);
    w.step_number = 1;
    w.measure_step = 0;
    // Every event between the measure start and the first line is below 0xFC,
    // so this walk always arrives.
    while (w.position < first) walk_next(w);
    return w;
}

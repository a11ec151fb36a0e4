// The program's answers to the host's read-backs.
#include "frame/read_backs.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "sequencer/play_state.h"
#include "sequencer/point_play.h"
#include "sequencer/tempo_clock.h"
#include "sequencer/tick.h"
#include "song/rcp.h"
#include "song/song_image.h"

namespace {

uint32_t current_tick_count() { return play.tick_count.load(); }
uint32_t current_run_ticks() { return play.run_ticks.load(); }

// A message belongs to the track whose event the tick (or a search) is
// playing when it goes out; what the main loop sends itself (the GS reset,
// the note-offs of a stop) belongs to none.
int sending_track() {
    const bool tick_plays = tempo_clock.tick_busy != 0 && play.song_stopped.load() == 0;
    return tick_plays || play.point_play_target.load() != 0 ? int(dispatch.current_track) : -1;
}

uint32_t tick_length() { return uint32_t(tempo_clock.pit_divisor.load()) * tempo_clock.tick_divider.load(); }

// A song text field as the file holds it, without its padding, and as a
// reader of Shift-JIS can take it: a 0 byte is a space, as on the screen, and
// a two-byte character that the field cut after its first byte is left out.
std::string field_text(const uint8_t* bytes, size_t size) {
    std::string text(reinterpret_cast<const char*>(bytes), size);
    std::replace(text.begin(), text.end(), '\0', ' ');
    for (int pass = 0; pass < 2; ++pass) {
        while (!text.empty() && text.back() == ' ') text.pop_back();
        repair_sjis_tail(text.data());
    }
    return text;
}

void song_texts(SongTexts& texts) {
    const SongText title = song_title();
    texts.title = field_text(title.bytes, title.size);
    texts.memo_lines.clear();
    for (size_t k = 0; k < memo_line_count; ++k) {
        const SongText line = song_memo_line(k);
        std::string text = field_text(line.bytes, line.size);
        if (!text.empty()) texts.memo_lines.push_back(text);
    }
    for (int t = 0; t < song_track_count(); ++t)
        texts.track_names[size_t(t)] = field_text(track_comment(t), track_comment_size);
}

}  // namespace

void set_read_backs() {
    machine_set_program_probe(ProgramProbe{
        current_tick_count,
        current_run_ticks,
        sending_track,
        tick_length,
        song_end_time,
        song_texts,
        song_play_timebase,
    });
}

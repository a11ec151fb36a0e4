// --export: the run as a Standard MIDI File.
//
//   MThd  format 1, one track per song track that sent anything plus the
//         tempo track first, 48 ticks a quarter note: one MIDI file tick is
//         one tick of the sequencer, and a message sent at tick_count k
//         stands at tick k.
//   MTrk  the tempo track: the song title as its name, the memo lines as
//         text events, a tempo event wherever the program set a tempo (the
//         tick's real length, PIT count x divider / 1,193,182 s, times 48),
//         and what the main loop sent itself (the GS reset, the note-offs
//         of a stop).
//   MTrk  per song track: its comment as the name (the song's Shift-JIS
//         bytes), then every message its events sent, whole, with its own
//         status (no running status): channel messages, exclusives as F0
//         events. The clock is left out. A piece the wire cut short (an
//         exclusive too: an F0 event without its F7 would be read as the
//         first part of one continued by the F7 events after it) or a stray
//         byte goes in as an F7 event of the bytes as they were sent.
//
// A note that is still sounding when the run ends (one that a status byte
// inside an exclusive started, which the sequencer knows nothing of) is ended
// by the machine's all-notes-off on its channel, at the end, in the tempo
// track; a channel without such a note gets none.
//
// The events are kept in memory, ready encoded, and the file is written at
// the end in one go.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "machine/host/midi_sinks.h"

namespace {

constexpr int song_tracks = 18;
constexpr int smf_tracks = song_tracks + 1;   // the tempo track first
constexpr uint16_t division = 48;
constexpr uint64_t pit_hz = 1193182;
constexpr uint8_t midi_clock = 0xF8;
constexpr uint8_t meta = 0xFF;
constexpr uint8_t meta_text = 0x01;
constexpr uint8_t meta_track_name = 0x03;
constexpr uint8_t meta_end_of_track = 0x2F;
constexpr uint8_t meta_tempo = 0x51;
// The most a tempo event holds: 24 bits of microseconds a quarter note.
constexpr uint32_t tempo_max_us = 0xFFFFFF;
constexpr uint64_t chunk_max = 0xFFFFFFFF;

void put_varlen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int n = 0;
    do {
        groups[n++] = uint8_t(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (n > 1) out.push_back(uint8_t(groups[--n] | 0x80));
    out.push_back(groups[0]);
}

void put_be(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(value >> (8 * i)));
}

struct Track {
    std::vector<uint8_t> events;   // encoded, each with its delta
    uint32_t last_tick = 0;
    bool used = false;

    // The delta to tick; a song time that went back (a search, start
    // again) is taken as no time.
    void at(uint32_t tick) {
        put_varlen(events, tick > last_tick ? tick - last_tick : 0);
        if (tick > last_tick) last_tick = tick;
    }
    void meta_event(uint32_t tick, uint8_t type, const void* data, size_t length) {
        at(tick);
        events.push_back(meta);
        events.push_back(type);
        put_varlen(events, uint32_t(length));
        const uint8_t* p = static_cast<const uint8_t*>(data);
        events.insert(events.end(), p, p + length);
    }
};

class SmfExport final : public FileSink {
public:
    SmfExport(OutputFile file, const HostSettings& settings)
        : file_(std::move(file)), read_sending_track_(settings.read_sending_track),
          read_song_texts_(settings.read_song_texts) {}
    ~SmfExport() override { output_file_discard(file_); }

    void piece(const MidiStreamEvent& event) override {
        const MidiMessage& m = event.message;
        if (m.length == 0) return;
        if (event.piece == MidiPiece::realtime && m.bytes[0] == midi_clock) return;
        const int sender = read_sending_track_ ? read_sending_track_() : -1;
        put(tracks_[sender >= 0 && sender < song_tracks ? sender + 1 : 0], event);
    }

    void all_notes_off(const MidiStreamEvent& event) override {
        const MidiMessage& m = event.message;
        if (m.length == 3 && sounding_[m.bytes[0] & 0x0F].any()) put(tracks_[0], event);
    }

    void put(Track& track, const MidiStreamEvent& event) {
        const MidiMessage& m = event.message;
        flush_tempo_before(m.tick_count);
        track.used = true;
        track.at(m.tick_count);
        const uint8_t status = m.bytes[0];
        if (status == 0xF0 && event.piece == MidiPiece::message) {
            // The F0 event holds what follows the F0, its F7 included.
            track.events.push_back(0xF0);
            put_varlen(track.events, uint32_t(m.length - 1));
            track.events.insert(track.events.end(), m.bytes + 1, m.bytes + m.length);
        } else if (event.piece == MidiPiece::message && status >= 0x80 && status < 0xF0) {
            track.events.insert(track.events.end(), m.bytes, m.bytes + m.length);
            note_state(m);
        } else {
            // The bytes as they went out, whatever they are.
            const uint8_t* bytes = m.bytes + event.restored;
            const size_t length = m.length - event.restored;
            track.events.push_back(0xF7);
            put_varlen(track.events, uint32_t(length));
            track.events.insert(track.events.end(), bytes, bytes + length);
        }
        last_message_tick_ = std::max(last_message_tick_, m.tick_count);
    }

    void tempo(uint32_t tick_count, uint32_t tick_length) override {
        if (tick_length == 0) return;
        flush_tempo_before(tick_count);
        // Several tempos at one song time: only the last one lasts.
        pending_ = true;
        pending_tick_ = tick_count;
        pending_us_ = smf_tempo_us(tick_length);
    }

    bool finish(bool write, uint32_t end_tick, int64_t) override {
        if (!write || file_.fd < 0) {
            output_file_discard(file_);
            return !write;
        }
        // A tempo set when the song has ended (the way out sets 120 again)
        // lasts no time; the first one stays, so the file has a tempo.
        if (pending_ && (pending_tick_ < end_tick || !tempo_written_)) flush_tempo_before(pending_tick_ + 1);
        end_tick_ = std::max(end_tick, last_message_tick_);
        seconds_ += double(end_tick_ - std::min(end_tick_, seconds_tick_)) * us_per_tick_ / 1e6;

        SongTexts texts;
        if (read_song_texts_) read_song_texts_(texts);
        std::vector<uint8_t> out;
        put_be(out, 0x4D546864, 4);   // MThd
        put_be(out, 6, 4);
        put_be(out, 1, 2);            // format 1
        size_t count_at = out.size();
        put_be(out, 0, 2);
        put_be(out, division, 2);
        for (int t = 0; t < smf_tracks; ++t) {
            if (t > 0 && !tracks_[t].used) continue;
            Track head;
            const std::string& name = t == 0 ? texts.title : texts.track_names[size_t(t - 1)];
            head.meta_event(0, meta_track_name, name.data(), name.size());
            if (t == 0)
                for (const std::string& line : texts.memo_lines)
                    head.meta_event(0, meta_text, line.data(), line.size());
            Track& body = tracks_[t];
            body.meta_event(end_tick_, meta_end_of_track, nullptr, 0);
            // A track chunk's length is 32-bit.
            if (head.events.size() + body.events.size() > chunk_max) {
                host_midi_warn("%s: more than a MIDI file can hold; cut it with --until or --max-passes",
                               file_.path.c_str());
                output_file_discard(file_);
                return false;
            }
            put_be(out, 0x4D54726B, 4);   // MTrk
            put_be(out, uint32_t(head.events.size() + body.events.size()), 4);
            out.insert(out.end(), head.events.begin(), head.events.end());
            out.insert(out.end(), body.events.begin(), body.events.end());
            ++track_count_;
        }
        out[count_at] = uint8_t(track_count_ >> 8);
        out[count_at + 1] = uint8_t(track_count_);
        return output_file_write(file_, out.data(), out.size()) && output_file_commit(file_);
    }

    const OutputFile& file() const override { return file_; }

    std::string summary() const override {
        char line[160];
        const int tenths = int(seconds_ * 10 + 0.5);
        std::snprintf(line, sizeof line, "%d:%02d.%d, %u ticks, %d tracks", tenths / 600, tenths / 10 % 60,
                      tenths % 10, end_tick_, track_count_);
        return line;
    }

private:
    // Which keys of each channel a note-on has left sounding.
    void note_state(const MidiMessage& m) {
        const uint8_t kind = m.bytes[0] & 0xF0;
        std::bitset<128>& keys = sounding_[m.bytes[0] & 0x0F];
        if (kind == 0x90 || kind == 0x80) keys.set(m.bytes[1], kind == 0x90 && m.bytes[2] != 0);
        // All sound off, all notes off and the mode changes that end the notes.
        if (kind == 0xB0 && (m.bytes[1] == 120 || m.bytes[1] >= 123)) keys.reset();
    }

    // The tempo waiting to be written goes into the tempo track once song
    // time has moved past it.
    void flush_tempo_before(uint32_t tick) {
        if (!pending_ || tick <= pending_tick_) return;
        pending_ = false;
        tempo_written_ = true;
        const uint8_t data[3] = {uint8_t(pending_us_ >> 16), uint8_t(pending_us_ >> 8), uint8_t(pending_us_)};
        tracks_[0].meta_event(pending_tick_, meta_tempo, data, 3);
        if (pending_tick_ > seconds_tick_) {
            seconds_ += double(pending_tick_ - seconds_tick_) * us_per_tick_ / 1e6;
            seconds_tick_ = pending_tick_;
        }
        us_per_tick_ = double(pending_us_) / division;
    }

    OutputFile file_;
    int (*read_sending_track_)();
    void (*read_song_texts_)(SongTexts&);
    Track tracks_[smf_tracks];
    std::bitset<128> sounding_[16];
    bool pending_ = false;
    uint32_t pending_tick_ = 0;
    uint32_t pending_us_ = 0;
    bool tempo_written_ = false;
    uint32_t last_message_tick_ = 0;
    uint32_t end_tick_ = 0;
    int track_count_ = 0;
    // The length in seconds, summed over the tempo map (120 until a tempo).
    double seconds_ = 0;
    uint32_t seconds_tick_ = 0;
    double us_per_tick_ = 500000.0 / division;
};

}  // namespace

uint32_t smf_tempo_us(uint32_t tick_length) {
    const uint64_t us = (uint64_t(tick_length) * division * 1000000 + pit_hz / 2) / pit_hz;
    return us > tempo_max_us ? tempo_max_us : uint32_t(us);
}

std::unique_ptr<FileSink> make_smf_export(const std::string& path, const HostSettings& settings) {
    OutputFile file;
    if (!output_file_open(file, path)) return nullptr;
    return std::make_unique<SmfExport>(std::move(file), settings);
}

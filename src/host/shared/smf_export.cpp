// --export: the run as a Standard MIDI File.
//
//   MThd  format 1, one track per song track that sent anything plus the
//         tempo track first, the song's timebase as the division (fewer
//         ticks a quarter note only where a tick is longer than a tempo
//         event can say at it): one MIDI file tick is one tick of the
//         run. The file's clock is the run's (run_ticks): it starts at the
//         song's first tick and counts every tick after it, while the song
//         plays, stands stopped or a search runs, and never goes back; so a
//         restart, a point play or a stop is written as it sounded, and
//         until the first of them a message sent at tick_count k stands at
//         tick k. A song with control files starts with their set-up
//         instead: its ticks at tempo 120, each message at the tick it went
//         out, the song's tick k at the set-up's length + k.
//   MTrk  the tempo track: the song title as its name, the memo lines as
//         text events, a tempo event wherever the program set a tempo (the
//         tick's real length, PIT count x divider / 1,193,182 s, times the
//         division), and what the main loop sent itself (the GS reset, the
//         control files).
//   MTrk  per song track (up to 36): its comment as the name (the song's
//         Shift-JIS bytes), then every message its events sent, whole, with
//         its own status (no running status): channel messages, exclusives
//         as F0 events. A message that went out on port B stands on its
//         channel 1-16 behind a port event (meta 0x21, 1), and one on port A
//         after port B's behind a port event of 0; a song on port A alone
//         has none. A note-off goes into the track whose note it ends, after
//         that track's events of the same tick, whoever sent it (the stop's
//         and the search's note-offs come from the main loop).
//
// The file holds what a receiver hears of the wire. An exclusive runs up to
// the byte that ends it there: its F7, or any other status byte, after which
// it is written with an F7 of its own; what that byte starts (a channel
// message under its running status) is written as those messages. Real-time
// bytes (the clock above all) are left out, so an exclusive that had one
// inside goes on around it. What a receiver ignores, and a file has no event
// for, is left out too: system common messages, a lone F7, a message that a
// status byte cut short, data bytes with no status.
//
// A note that is still sounding when the run ends (one that a status byte
// inside an exclusive started, which the sequencer knows nothing of) is ended
// by the machine's all-notes-off on its channel, at the end, in the track
// that started it; a channel without such a note gets none.
//
// The events are kept in memory, ready encoded, each track's in blocks of
// its own that never move (a vector doubling towards the file's size would
// hold up to twice it, and a copy of the whole file once more); at the end
// each track's chunk goes straight from its blocks into the file.
#include <algorithm>
#include <bitset>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/shared/host_log.h"
#include "host/shared/midi_out.h"
#include "host/shared/output_file.h"
#include "host/shared/smf_export.h"
#include "machine/settings.h"

namespace {

constexpr int song_tracks = 36;
constexpr int smf_tracks = song_tracks + 1;   // the tempo track first
constexpr uint16_t standard_division = 48;
constexpr uint64_t pit_hz = 1193182;
constexpr uint8_t meta = 0xFF;
constexpr uint8_t meta_text = 0x01;
constexpr uint8_t meta_track_name = 0x03;
constexpr uint8_t meta_port = 0x21;
// Port A's 16 channels, then port B's.
constexpr int port_channels = 16;
constexpr int channels = 2 * port_channels;
constexpr uint8_t meta_end_of_track = 0x2F;
constexpr uint8_t meta_tempo = 0x51;
// The most a tempo event holds: 24 bits of microseconds a quarter note.
constexpr uint32_t tempo_max_us = 0xFFFFFF;
constexpr uint64_t chunk_max = 0xFFFFFFFF;

// Bytes appended in blocks of block_bytes: what they hold beyond their
// bytes is less than a block.
class EventBytes {
public:
    static constexpr size_t block_bytes = 16384;

    void push_back(uint8_t byte) {
        if (used_ == block_bytes || blocks_.empty()) grow();
        blocks_.back()[used_++] = byte;
        ++size_;
    }
    void insert(const uint8_t* bytes, size_t length) {
        while (length > 0) {
            if (used_ == block_bytes || blocks_.empty()) grow();
            const size_t n = std::min(length, block_bytes - used_);
            std::memcpy(blocks_.back().get() + used_, bytes, n);
            used_ += n;
            size_ += n;
            bytes += n;
            length -= n;
        }
    }
    size_t size() const { return size_; }
    // Bytes already appended, written anew at offset at.
    void overwrite(size_t at, const uint8_t* bytes, size_t length) {
        for (size_t i = 0; i < length; ++i, ++at) blocks_[at / block_bytes][at % block_bytes] = bytes[i];
    }
    // Every byte into the file, block by block; false after the file's line.
    bool write_to(OutputFile& file) const {
        for (size_t b = 0; b < blocks_.size(); ++b)
            if (!output_file_write(file, blocks_[b].get(), b + 1 < blocks_.size() ? block_bytes : used_)) return false;
        return true;
    }

private:
    void grow() {
        blocks_.push_back(std::make_unique<uint8_t[]>(block_bytes));
        used_ = 0;
    }
    std::vector<std::unique_ptr<uint8_t[]>> blocks_;
    size_t used_ = 0;   // of the last block
    size_t size_ = 0;
};

template <typename Bytes>
void put_varlen(Bytes& out, uint32_t value) {
    // Most deltas of a busy song are a byte.
    if (value < 0x80) {
        out.push_back(uint8_t(value));
        return;
    }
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
    EventBytes events;             // encoded, each with its delta
    uint32_t last_tick = 0;
    bool used = false;
    uint8_t port = 0;              // of its messages so far: 0 A, 1 B

    // The delta to tick (the run's time never goes back; a tick before the
    // last is taken as no time all the same).
    void at(uint32_t tick) {
        put_varlen(events, tick > last_tick ? tick - last_tick : 0);
        if (tick > last_tick) last_tick = tick;
    }
    void meta_event(uint32_t tick, uint8_t type, const void* data, size_t length) {
        at(tick);
        events.push_back(meta);
        events.push_back(type);
        put_varlen(events, uint32_t(length));
        events.insert(static_cast<const uint8_t*>(data), length);
    }
};

class SmfExport final : public FileSink {
public:
    explicit SmfExport(OutputFile file) : file_(std::move(file)) {
        std::memset(last_played_, none_played, sizeof last_played_);
    }
    ~SmfExport() override { output_file_discard(file_); }

    void piece(const MidiStreamEvent& event) override {
        const MidiMessage& m = event.message;
        if (m.length == 0 || event.piece == MidiPiece::realtime || event.piece == MidiPiece::stray) return;
        const uint8_t status = m.bytes[0];
        const bool exclusive = status == 0xF0;
        // Only an exclusive outlives a cut: the byte that cut it ended it.
        if (event.piece == MidiPiece::cut && !exclusive) return;
        if (!exclusive && status >= 0xF0) return;
        const ProgramProbe& probe = program_probe();
        const int sender = probe.sending_track ? probe.sending_track() : -1;
        const int track = sender >= 0 && sender < song_tracks ? sender + 1 : 0;
        const uint32_t tick = probe.run_ticks ? probe.run_ticks() : m.tick_count;
        if (exclusive) put_exclusive(tracks_[track], tick, m);
        else put_channel(track, tick, m);
    }

    void all_notes_off(const MidiStreamEvent& event) override {
        const MidiMessage& m = event.message;
        if (m.length != 3) return;
        const int channel = channel_of(m);
        const uint32_t tick = now(m);
        for (int t = 0; t < smf_tracks; ++t)
            if (sounding_[t][channel].any()) put_channel(t, tick, m);
    }

    void tempo(uint32_t tick_count, uint32_t tick_length) override {
        if (tick_length == 0) return;
        // The first tempo comes with the song loaded, before any message.
        if (!division_known_) {
            division_known_ = true;
            division_ = program_probe().timebase ? program_probe().timebase() : standard_division;
            us_per_tick_ = 500000.0 / division_;
        }
        const uint32_t tick = program_probe().run_ticks ? program_probe().run_ticks() : tick_count;
        flush_tempo_before(tick);
        // Several tempos at one tick: only the last one lasts.
        pending_ = true;
        pending_tick_ = tick;
        pending_length_ = tick_length;
    }

    bool finish(bool write, uint32_t end_tick, int64_t) override {
        if (!write || file_.fd < 0) {
            output_file_discard(file_);
            return !write;
        }
        // A tempo set when the song has ended (the way out sets 120 again)
        // lasts no time; the first one stays, so the file has a tempo.
        if (program_probe().run_ticks) end_tick = program_probe().run_ticks();
        if (pending_ && (pending_tick_ < end_tick || !tempo_written_)) flush_tempo_before(pending_tick_ + 1);
        end_tick_ = std::max(end_tick, last_message_tick_);
        seconds_ += double(end_tick_ - std::min(end_tick_, seconds_tick_)) * us_per_tick_ / 1e6;
        fit_division();

        SongTexts texts;
        if (program_probe().song_texts) program_probe().song_texts(texts);
        // Each track's name (and the memo lines) before its events, and its
        // end after them; a track chunk's length is 32-bit.
        Track heads[smf_tracks];
        for (int t = 0; t < smf_tracks; ++t) {
            if (t > 0 && !tracks_[t].used) continue;
            const std::string& name = t == 0 ? texts.title : texts.track_names[size_t(t - 1)];
            heads[t].meta_event(0, meta_track_name, name.data(), name.size());
            if (t == 0)
                for (const std::string& line : texts.memo_lines)
                    heads[t].meta_event(0, meta_text, line.data(), line.size());
            tracks_[t].meta_event(end_tick_, meta_end_of_track, nullptr, 0);
            if (heads[t].events.size() + tracks_[t].events.size() > chunk_max) {
                host_midi_warn("%s: more than a MIDI file can hold; cut it with --until or --max-passes",
                               file_.path.c_str());
                output_file_discard(file_);
                return false;
            }
            ++track_count_;
        }
        std::vector<uint8_t> header;
        put_be(header, 0x4D546864, 4);   // MThd
        put_be(header, 6, 4);
        put_be(header, 1, 2);            // format 1
        put_be(header, uint32_t(track_count_), 2);
        put_be(header, division_, 2);
        if (!output_file_write(file_, header.data(), header.size())) return false;
        for (int t = 0; t < smf_tracks; ++t) {
            if (t > 0 && !tracks_[t].used) continue;
            header.clear();
            put_be(header, 0x4D54726B, 4);   // MTrk
            put_be(header, uint32_t(heads[t].events.size() + tracks_[t].events.size()), 4);
            if (!output_file_write(file_, header.data(), header.size()) || !heads[t].events.write_to(file_) ||
                !tracks_[t].events.write_to(file_))
                return false;
        }
        return output_file_commit(file_);
    }

    const OutputFile& file() const override { return file_; }

    std::string summary() const override {
        char line[160];
        const int tenths = int(seconds_ * 10 + 0.5);
        std::snprintf(line, sizeof line, "%d:%02d.%d, %u tick%s, %d track%s", tenths / 600, tenths / 10 % 60,
                      tenths % 10, end_tick_, end_tick_ == 1 ? "" : "s", track_count_, track_count_ == 1 ? "" : "s");
        return line;
    }

private:
    // The run's tick now: the file's time.
    uint32_t now(const MidiMessage& m) const { return program_probe().run_ticks ? program_probe().run_ticks() : m.tick_count; }

    static int channel_of(const MidiMessage& m) { return (m.bytes[0] & 0x0F) + (m.port != 0 ? port_channels : 0); }

    void begin_event(Track& track, uint32_t tick, uint8_t port) {
        flush_tempo_before(tick);
        track.used = true;
        if (port != track.port) {
            track.port = port;
            track.meta_event(tick, meta_port, &port, 1);
        }
        track.at(tick);
        last_message_tick_ = std::max(last_message_tick_, tick);
    }

    // The F0 event holds what follows the F0, its F7 included; an exclusive
    // that another status byte ended (or the run did) gets its F7 here. The
    // parser keeps no real-time byte inside, so every byte is a data byte.
    void put_exclusive(Track& track, uint32_t tick, const MidiMessage& m) {
        const bool ended = m.length > 1 && m.bytes[m.length - 1] == 0xF7;
        const size_t body = m.length - 1 - (ended ? 1 : 0);
        begin_event(track, tick, m.port);
        track.events.push_back(0xF0);
        put_varlen(track.events, uint32_t(body + 1));
        track.events.insert(m.bytes + 1, body);
        track.events.push_back(0xF7);
    }

    // A channel message, with its status; a note-off goes where its note
    // sounds.
    void put_channel(int track, uint32_t tick, const MidiMessage& m) {
        const uint8_t kind = m.bytes[0] & 0xF0;
        const int channel = channel_of(m);
        const bool note_off = m.length == 3 && (kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0));
        if (note_off && !sounding_[track][channel][m.bytes[1]]) {
            // The track where it sounds, else the one that played it last (a
            // stop may end a note twice).
            if (last_played_[channel][m.bytes[1]] != none_played) track = last_played_[channel][m.bytes[1]];
            for (int t = 1; t < smf_tracks; ++t) {
                if (!sounding_[t][channel][m.bytes[1]]) continue;
                track = t;
                break;
            }
        }
        Track& out = tracks_[track];
        begin_event(out, tick, m.port);
        // At most three bytes: a push each costs less than a range insert.
        for (size_t i = 0; i < m.length; ++i) out.events.push_back(m.bytes[i]);
        std::bitset<128>& keys = sounding_[track][channel];
        if (m.length == 3 && (kind == 0x90 || kind == 0x80)) keys.set(m.bytes[1], !note_off);
        if (m.length == 3 && kind == 0x90 && !note_off) last_played_[channel][m.bytes[1]] = uint8_t(track);
        // All sound off, all notes off and the mode changes end every note
        // of the channel, whichever track started it.
        if (m.length == 3 && kind == 0xB0 && (m.bytes[1] == 120 || m.bytes[1] >= 123))
            for (auto& track_keys : sounding_) track_keys[channel].reset();
    }

    // The tempo waiting to be written goes into the tempo track once song
    // time has moved past it.
    void flush_tempo_before(uint32_t tick) {
        if (!pending_ || tick <= pending_tick_) return;
        pending_ = false;
        tempo_written_ = true;
        const uint32_t us = smf_tempo_us(pending_length_, division_);
        const uint8_t data[3] = {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
        tracks_[0].meta_event(pending_tick_, meta_tempo, data, 3);
        tempos_.push_back({tracks_[0].events.size() - 3, pending_length_});
        longest_tick_ = std::max(longest_tick_, pending_length_);
        if (pending_tick_ > seconds_tick_) {
            seconds_ += double(pending_tick_ - seconds_tick_) * us_per_tick_ / 1e6;
            seconds_tick_ = pending_tick_;
        }
        us_per_tick_ = double(pending_length_) * 1e6 / double(pit_hz);
    }

    // A tick longer than a tempo event can say at the song's timebase (a
    // quarter note of more than 16.7 s: a rate of 3 or less) is said at the
    // largest division that holds it; the file's ticks stay the run's, so
    // every message keeps its time, and its tempos are written anew.
    void fit_division() {
        uint16_t division = division_;
        for (uint64_t us; division > 1 && (us = exact_tempo_us(longest_tick_, division)) > tempo_max_us;)
            division = uint16_t(std::max<uint64_t>(1, uint64_t(tempo_max_us) * division / us));
        if (division == division_) return;
        host_midi_warn("%s: a tick of %.0f ms is more than a MIDI file's tempo holds at %u ticks a quarter note; "
                       "written at %u", file_.path.c_str(), double(longest_tick_) * 1e3 / double(pit_hz),
                       unsigned(division_), unsigned(division));
        division_ = division;
        for (const WrittenTempo& t : tempos_) {
            const uint32_t us = smf_tempo_us(t.tick_length, division_);
            const uint8_t data[3] = {uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)};
            tracks_[0].events.overwrite(t.at, data, 3);
        }
    }
    static uint64_t exact_tempo_us(uint32_t tick_length, uint16_t division) {
        return (uint64_t(tick_length) * division * 1000000 + pit_hz / 2) / pit_hz;
    }

    OutputFile file_;
    // The song's ticks per quarter note: the file's time unit, so that the
    // tempo events read as the song's own tempos.
    bool division_known_ = false;
    uint16_t division_ = standard_division;
    Track tracks_[smf_tracks];
    // Which keys of each channel a note-on in each track has left sounding.
    std::bitset<128> sounding_[smf_tracks][channels];
    static constexpr uint8_t none_played = 0xFF;
    uint8_t last_played_[channels][128];   // the track of each key's last note-on, or none_played
    bool pending_ = false;
    uint32_t pending_tick_ = 0;
    uint32_t pending_length_ = 0;   // PIT input clocks a tick lasts
    // Each tempo event written: where its three bytes are, and its tick.
    struct WrittenTempo {
        size_t at;
        uint32_t tick_length;
    };
    std::vector<WrittenTempo> tempos_;
    uint32_t longest_tick_ = 0;
    bool tempo_written_ = false;
    uint32_t last_message_tick_ = 0;
    uint32_t end_tick_ = 0;
    int track_count_ = 0;
    // The length in seconds, summed over the tempo map (120 until a tempo).
    double seconds_ = 0;
    uint32_t seconds_tick_ = 0;
    double us_per_tick_ = 500000.0 / standard_division;
};

}  // namespace

uint32_t smf_tempo_us(uint32_t tick_length, uint16_t division) {
    const uint64_t us = (uint64_t(tick_length) * division * 1000000 + pit_hz / 2) / pit_hz;
    return us > tempo_max_us ? tempo_max_us : uint32_t(us);
}

std::unique_ptr<FileSink> make_smf_export(const std::string& path) {
    OutputFile file;
    if (!output_file_open(file, path)) return nullptr;
    return std::make_unique<SmfExport>(std::move(file));
}

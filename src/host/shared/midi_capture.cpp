// The capture file: every MIDI message the interfaces sent, one a line, as
// `<time_us> <tick_count> <bytes>`, or `<time_us> <tick_count> <port> <bytes>`
// once the song has opened port B. Written through stdio's buffer so that a
// line costs the tick a memory copy; flushed when the sinks stop.
//
// A file of the capture's name is not emptied when it is opened, at the
// start, but once the song has been opened and is another file (or at the
// first line, or at the close): a capture named as the song must leave it as
// it is.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "host/shared/host_log.h"
#include "host/shared/midi_capture.h"
#include "host/shared/midi_out.h"
#include "machine/settings.h"

namespace {

constexpr size_t capture_buffer_bytes = 1 << 16;

struct Capture {
    std::FILE* file = nullptr;
    bool is_stdout = false;
    bool failed = false;          // a write failed: said once, nothing more written
    bool emptied = false;         // what the file held before is gone
    bool show_ports = false;      // the song uses port B: a port column
    std::string path;
};
Capture capture;

// A write to the capture failed (errno says why): said once, nothing more written.
void capture_failed() {
    if (capture.failed) return;
    capture.failed = true;
    host_midi_warn("cannot write the capture file %s: %s", capture.path.c_str(), std::strerror(errno));
    machine_output_failed();
}

void empty_capture_file() {
    if (capture.emptied) return;
    capture.emptied = true;
    struct stat st {};
    const int fd = ::fileno(capture.file);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::ftruncate(fd, 0) != 0) capture_failed();
}

// Writes one capture line for bytes[0..length) to file; false on a write error.
// port: 'A' or 'B', or 0 for none.
bool capture_write_line(std::FILE* file, int64_t time_us, uint32_t tick_count, char port,
                        const uint8_t* bytes, size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    char chunk[48 + 3 * 256];
    // The two numbers by hand rather than by printf, whose parsing of the
    // format would be most of what a line costs the tick.
    char* end = std::to_chars(chunk, chunk + 24, time_us).ptr;
    *end++ = ' ';
    end = std::to_chars(end, end + 12, tick_count).ptr;
    size_t used = size_t(end - chunk);
    if (port != 0) {
        chunk[used++] = ' ';
        chunk[used++] = port;
    }
    for (size_t i = 0; i < length; ++i) {
        chunk[used++] = ' ';
        chunk[used++] = hex[bytes[i] >> 4];
        chunk[used++] = hex[bytes[i] & 15];
        if (used + 3 > sizeof chunk) {
            if (std::fwrite(chunk, 1, used, file) != used) return false;
            used = 0;
        }
    }
    chunk[used++] = '\n';
    return std::fwrite(chunk, 1, used, file) == used;
}

void write_line(int64_t time_us, uint32_t tick_count, uint8_t port, const uint8_t* bytes, size_t length) {
    if (capture.file == nullptr || capture.failed) return;
    empty_capture_file();
    if (capture.failed) return;
    const char port_letter = capture.show_ports ? char('A' + port) : 0;
    if (!capture_write_line(capture.file, time_us, tick_count, port_letter, bytes, length)) capture_failed();
}

}  // namespace

bool capture_open(const std::string& path) {
    capture_close();
    capture = {};
    capture.path = path;
    if (path == "-") {
        capture.file = stdout;
        capture.is_stdout = true;
        capture.emptied = true;
        return true;
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    capture.file = fd >= 0 ? ::fdopen(fd, "w") : nullptr;
    if (capture.file == nullptr) {
        host_midi_warn("cannot make the capture file %s: %s", path.c_str(), std::strerror(errno));
        if (fd >= 0) ::close(fd);
        machine_output_failed();
        return false;
    }
    std::setvbuf(capture.file, nullptr, _IOFBF, capture_buffer_bytes);
    return true;
}

bool capture_is_open() { return capture.file != nullptr; }

bool capture_is_the_song(int song_fd) {
    if (capture.file == nullptr || capture.emptied) return false;
    struct stat song {}, out {};
    if (::fstat(song_fd, &song) != 0 || ::fstat(::fileno(capture.file), &out) != 0 || song.st_dev != out.st_dev ||
        song.st_ino != out.st_ino) {
        empty_capture_file();
        return false;
    }
    host_midi_warn("%s is the song itself; it is not overwritten", capture.path.c_str());
    std::fclose(capture.file);   // nothing has been written to it
    capture.file = nullptr;
    return true;
}

void capture_show_ports() { capture.show_ports = true; }

void capture_piece(CaptureHold& hold, const MidiStreamEvent& event, bool message_open, uint8_t port) {
    const MidiMessage& m = event.message;
    if (event.piece == MidiPiece::realtime && message_open) {
        if (hold.count < capture_hold_max) {
            hold.held[hold.count++] = {m.time_us, m.tick_count, m.bytes[0]};
            return;
        }
        // Held back as many as there is room for: this one goes out of turn.
    }
    write_line(m.time_us, m.tick_count, port, m.bytes + event.restored, m.length - event.restored);
    if (!message_open) capture_release_held(hold, port);
}

void capture_release_held(CaptureHold& hold, uint8_t port) {
    for (size_t i = 0; i < hold.count; ++i)
        write_line(hold.held[i].time_us, hold.held[i].tick_count, port, &hold.held[i].byte, 1);
    hold.count = 0;
}

void capture_close() {
    if (capture.file == nullptr) return;
    empty_capture_file();
    bool ok = std::fflush(capture.file) == 0;
    if (!capture.is_stdout) ok = std::fclose(capture.file) == 0 && ok;
    if (!ok) capture_failed();
    capture.file = nullptr;
}

// The DOS part of the machine: the machine check, the console, the song file
// and memory in paragraphs.
//
// DOS looked names up without regard to case and printed Shift-JIS to a
// Shift-JIS console. Here a name is looked up as typed first and then again,
// blind to case, in its folder; and the console text is turned into UTF-8
// when the terminal speaks UTF-8. The files and the console are the host's
// (HostSystem, host_system.h).
#include <strings.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/cp932.h"
#include "machine/dos.h"
#include "machine/host_output.h"
#include "machine/host_system.h"
#include "machine/services.h"

namespace {

int song_fd = -1;   // the one file the program opens, or -1

// The blocks handed out since power-on (the program asks for one, tests that
// load song after song for more).
std::vector<uint8_t*> memory_blocks;

// The console's encoding is settled once, at the first line printed.
enum class Console { unknown, shift_jis, utf8 };
Console console = Console::unknown;

// Shift-JIS goes out as it is only where the locale's code set is Shift-JIS
// (the console of a Japanese DOS); everywhere else, the C locale included, as
// UTF-8, which today's terminals show.
void settle_console() {
    if (console != Console::unknown) return;
    console = platform_system.console_shift_jis() ? Console::shift_jis : Console::utf8;
}

bool console_on_stderr = false;

void write_all(const char* bytes, size_t length) { platform_system.console_write(console_on_stderr, bytes, length); }

// Writes text in UTF-8, piece by piece; a byte that is no Shift-JIS is passed
// on as it is, so that nothing of the message is lost.
void write_utf8(const char* text, size_t length) {
    char out[512];
    size_t n = 0;
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    while (length > 0) {
        char32_t code = 0;
        size_t used = cp932_decode(in, length, code);
        if (used == 0) {
            out[n++] = char(*in);   // not a character of code page 932
            used = 1;
        } else {
            n += utf8_put(code, out + n);
        }
        in += used;
        length -= used;
        if (n + 3 > sizeof out) {
            write_all(out, n);
            n = 0;
        }
    }
    write_all(out, n);
}

// Appends one character of text (its bytes used) to out, as the console
// shows it: false when it does not fit in the room left.
bool put_console_character(const uint8_t*& in, size_t& length, char*& out, size_t& room) {
    char32_t code = 0;
    size_t used = cp932_decode(in, length, code);
    const bool converted = used != 0 && console == Console::utf8;
    if (used == 0) used = 1;   // not a character of code page 932: passed on
    char bytes[4];
    size_t n = used;
    if (converted) n = utf8_put(code, bytes);
    else std::memcpy(bytes, in, used);
    if (n > room) return false;
    std::memcpy(out, bytes, n);
    out += n;
    room -= n;
    in += used;
    length -= used;
    return true;
}

// Opens name for reading if it is a plain file (a pipe or a device named as
// the song is turned away rather than waited on).
int open_plain(const char* name) { return platform_system.open_plain(name); }

struct CaseBlindSearch {
    const char* folder;
    size_t folder_length;
    const char* base;
    const char* base_utf8;   // "" when the name is no Shift-JIS
    int fd = -1;
};

// One entry of the folder: opened when it is the name, either case.
bool take_if_named(const char* entry, void* context) {
    CaseBlindSearch& search = *static_cast<CaseBlindSearch*>(context);
    if (strcasecmp(entry, search.base) != 0 && (search.base_utf8[0] == 0 || strcasecmp(entry, search.base_utf8) != 0))
        return false;
    char path[PATH_MAX + 1];
    if (search.folder_length + std::strlen(entry) + 1 > sizeof path) return false;
    std::memcpy(path, search.folder, search.folder_length);
    std::strcpy(path + search.folder_length, entry);
    search.fd = open_plain(path);
    return search.fd >= 0;
}

// DOS knew no case in names: looks through the name's folder for an entry that
// matches without regard to case. The folder itself is taken as typed. DOS
// names are Shift-JIS, while the host writes its names in UTF-8: an entry
// also matches the name read as Shift-JIS (a name a song gives), the case
// of its letters A..Z aside, as DOS compared them.
int open_blind_to_case(const char* name) {
    char folder[PATH_MAX + 1];
    const char* slash = std::strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    size_t folder_length = slash ? size_t(slash - name) + 1 : 0;
    if (*base == 0 || folder_length + 2 > sizeof folder) return -1;
    if (folder_length == 0) {
        std::strcpy(folder, "./");
        folder_length = 2;
    } else {
        std::memcpy(folder, name, folder_length);
        folder[folder_length] = 0;
    }
    char base_utf8[PATH_MAX + 1];
    const size_t base_length = std::strlen(base);
    const size_t utf8_length = cp932_to_utf8(reinterpret_cast<const uint8_t*>(base), base_length, base_utf8,
                                             sizeof base_utf8 - 1);
    base_utf8[utf8_length] = 0;
    CaseBlindSearch search{folder, folder_length, base, base_utf8};
    if (!platform_system.each_name(folder, take_if_named, &search)) return -1;
    return search.fd;
}

}  // namespace

// Every host is a PC/AT: the board it runs on is one.
bool detect_machine() { return true; }

void print_line(const char* text) {
    settle_console();
    const size_t length = std::strlen(text);
    if (console == Console::utf8) {
        write_utf8(text, length);
    } else {
        write_all(text, length);
    }
    write_all("\n", 1);
}

void console_text(const char* text, char* out, size_t out_size) {
    if (out_size == 0) return;
    settle_console();
    const uint8_t* in = reinterpret_cast<const uint8_t*>(text);
    size_t length = std::strlen(text);
    size_t room = out_size - 1;
    while (length > 0 && put_console_character(in, length, out, room)) {
    }
    *out = 0;
}

int open_song_file(const char* name) {
    close_song_file();
    song_fd = open_plain(name);
    if (song_fd < 0 && errno == ENOENT) song_fd = open_blind_to_case(name);
    if (song_fd >= 0) host_output().song_opened(song_fd);
    return song_fd >= 0 ? 1 : 0;
}

uint32_t song_file_size() {
    const int64_t size = song_fd < 0 ? -1 : platform_system.file_size(song_fd);
    if (size < 0) return 0;
    // DOS sizes are 32-bit; a larger file reports the most it can.
    return uint64_t(size) > UINT32_MAX ? UINT32_MAX : uint32_t(size);
}

uint32_t read_song_file(uint8_t* address, uint32_t count) {
    return song_fd < 0 ? 0 : platform_system.read(song_fd, address, count);
}

void close_song_file() {
    if (song_fd >= 0) platform_system.close(song_fd);
    song_fd = -1;
}

// The block comes zeroed: what the file does not fill reads as 0, not as
// whatever the memory held before. The program never gives it back; the
// machine's reset does, as a PC's memory is empty again after a reboot.
uint8_t* alloc_paragraphs(uint16_t n) {
    if (n == 0) return nullptr;
    uint8_t* block = static_cast<uint8_t*>(std::calloc(n, 16));
    if (block != nullptr) memory_blocks.push_back(block);
    return block;
}

void dos_console_on_stderr(bool on) { console_on_stderr = on; }

void dos_reset() {
    close_song_file();
    for (uint8_t* block : memory_blocks) std::free(block);
    memory_blocks.clear();
}

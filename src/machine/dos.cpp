// The DOS part of the machine: the machine check, the console, the song file
// and memory in paragraphs.
//
// DOS looked names up without regard to case and printed Shift-JIS to a
// Shift-JIS console. Here a name is looked up as typed first and then again,
// blind to case, in its folder; and the console text is turned into UTF-8
// when the terminal speaks UTF-8.
#include <dirent.h>
#include <fcntl.h>
#include <langinfo.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "machine/cp932.h"
#include "machine/dos.h"
#include "machine/host_output.h"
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
    console = Console::utf8;
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    static const char* const shift_jis_names[] = {"SHIFT_JIS", "SHIFT-JIS", "SJIS", "CP932", "WINDOWS-31J", "MS_KANJI"};
    for (const char* name : shift_jis_names)
        if (codeset != nullptr && strcasecmp(codeset, name) == 0) console = Console::shift_jis;
}

int console_fd = STDOUT_FILENO;

void write_all(const char* bytes, size_t length) {
    while (length > 0) {
        ssize_t n = ::write(console_fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= size_t(n);
    }
}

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

// Opens name for reading if it is a plain file. The open does not block, so
// that a pipe or a device named as the song is turned away rather than waited
// on; a plain file reads the same either way.
int open_plain(const char* name) {
    int fd = ::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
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
    DIR* dir = ::opendir(folder);
    if (dir == nullptr) return -1;
    int fd = -1;
    while (const dirent* entry = ::readdir(dir)) {
        if (strcasecmp(entry->d_name, base) != 0 && (utf8_length == 0 || strcasecmp(entry->d_name, base_utf8) != 0))
            continue;
        char path[PATH_MAX + 1];
        if (folder_length + std::strlen(entry->d_name) + 1 > sizeof path) continue;
        std::memcpy(path, folder, folder_length);
        std::strcpy(path + folder_length, entry->d_name);
        fd = open_plain(path);
        if (fd >= 0) break;
    }
    ::closedir(dir);
    return fd;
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

int open_song_file(const char* name) {
    close_song_file();
    song_fd = open_plain(name);
    if (song_fd < 0 && errno == ENOENT) song_fd = open_blind_to_case(name);
    if (song_fd >= 0) host_output().song_opened(song_fd);
    return song_fd >= 0 ? 1 : 0;
}

uint32_t song_file_size() {
    struct stat st {};
    if (song_fd < 0 || ::fstat(song_fd, &st) != 0 || st.st_size < 0) return 0;
    // DOS sizes are 32-bit; a larger file reports the most it can.
    return uint64_t(st.st_size) > UINT32_MAX ? UINT32_MAX : uint32_t(st.st_size);
}

uint32_t read_song_file(uint8_t* address, uint32_t count) {
    uint32_t done = 0;
    while (song_fd >= 0 && done < count) {
        ssize_t n = ::read(song_fd, address + done, count - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += uint32_t(n);
    }
    return done;
}

void close_song_file() {
    if (song_fd >= 0) ::close(song_fd);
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

void dos_console_on_stderr(bool on) { console_fd = on ? STDERR_FILENO : STDOUT_FILENO; }

void dos_reset() {
    close_song_file();
    for (uint8_t* block : memory_blocks) std::free(block);
    memory_blocks.clear();
}

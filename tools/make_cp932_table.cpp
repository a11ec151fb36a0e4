// Writes code page 932 (Shift-JIS with the extensions of the Japanese DOS and
// Windows: NEC's row 13, the IBM rows, the user area) as a C++ table at build
// time, read from the host's iconv, so that the program converts its texts
// without an iconv of its own at run time (musl's and the browser's have no
// CP932).
//
//   make_cp932_table OUT.cpp
//
// Every single byte and every lead byte with every trail byte is put through
// iconv("UTF-32LE", "CP932") alone; what converts whole to one character is
// in the table, anything else is no character.
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "machine/cp932.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "make_cp932_table: %s\n", what.c_str());
    std::exit(1);
}

iconv_t converter;

// The one character that bytes convert to, whole; -1: none; -2: the bytes are
// the start of a longer character.
long convert(const uint8_t* bytes, size_t count) {
    iconv(converter, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t in_left = count;
    unsigned char out[16];
    char* o = reinterpret_cast<char*>(out);
    size_t out_left = sizeof out;
    if (iconv(converter, &in, &in_left, &o, &out_left) == size_t(-1))
        return errno == EINVAL ? -2 : -1;
    if (in_left != 0 || sizeof out - out_left != 4) return -1;
    long code = long(out[0]) | long(out[1]) << 8 | long(out[2]) << 16 | long(out[3]) << 24;
    return code > 0xFFFF ? -1 : code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) fail("usage: make_cp932_table OUT.cpp");
    converter = iconv_open("UTF-32LE", "CP932");
    if (converter == iconv_t(-1)) fail("the host's iconv has no CP932");

    std::string text =
        "// Made at build time by tools/make_cp932_table.cpp from the host's iconv.\n"
        "#include \"machine/cp932.h\"\n\n"
        "const uint16_t cp932_single[256] = {\n";
    char item[32];
    for (int byte = 0; byte < 256; ++byte) {
        uint8_t b = uint8_t(byte);
        long code = convert(&b, 1);
        bool lead = code == -2;
        if (lead != cp932_lead_byte(b)) fail("lead byte " + std::to_string(byte) + " is not where code page 932 has one");
        std::snprintf(item, sizeof item, "0x%04lX,%s", lead || code < 0 ? 0xFFFFL : code, byte % 12 == 11 ? "\n" : "");
        text += item;
    }
    text += "};\n\nconst uint16_t cp932_double[cp932_lead_count][cp932_trail_count] = {\n";
    for (int lead = 0; lead < 256; ++lead) {
        if (!cp932_lead_byte(uint8_t(lead))) continue;
        text += "{";
        for (int trail = cp932_trail_first; trail <= cp932_trail_last; ++trail) {
            uint8_t pair[2] = {uint8_t(lead), uint8_t(trail)};
            long code = convert(pair, 2);
            std::snprintf(item, sizeof item, "0x%04lX,%s", code < 0 ? 0L : code, trail % 12 == 11 ? "\n" : "");
            text += item;
        }
        text += "},\n";
    }
    text += "};\n";
    // A trail byte outside the range must never make a character.
    for (int lead = 0; lead < 256; ++lead) {
        if (!cp932_lead_byte(uint8_t(lead))) continue;
        for (int trail = 0; trail < 256; ++trail) {
            if (trail >= cp932_trail_first && trail <= cp932_trail_last) continue;
            uint8_t pair[2] = {uint8_t(lead), uint8_t(trail)};
            if (convert(pair, 2) >= 0) fail("a trail byte outside the table converts");
        }
    }

    FILE* out = std::fopen(argv[1], "w");
    if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0)
        fail(std::string("cannot write ") + argv[1]);
    return 0;
}

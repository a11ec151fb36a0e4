// The code page 932 table against the host's iconv, on every single byte and
// every pair of bytes.
#include <iconv.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "machine/cp932.h"

namespace {

// iconv's UTF-8 of bytes when they are exactly one character, else "".
std::string iconv_char(iconv_t cd, const uint8_t* bytes, size_t count) {
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(reinterpret_cast<const char*>(bytes));
    size_t in_left = count;
    char out[16];
    char* o = out;
    size_t out_left = sizeof out;
    if (iconv(cd, &in, &in_left, &o, &out_left) == size_t(-1) || in_left != 0) return "";
    return std::string(out, sizeof out - out_left);
}

std::string table_char(const uint8_t* bytes, size_t count) {
    char32_t code = 0;
    if (cp932_decode(bytes, count, code) != count) return "";
    char out[8];
    return std::string(out, utf8_put(code, out));
}

}  // namespace

TEST(Cp932, EveryCodeIsIconvs) {
    iconv_t cd = iconv_open("UTF-8", "CP932");
    ASSERT_NE(cd, iconv_t(-1)) << "the host's iconv has no CP932";
    int characters = 0;
    for (int lead = 0; lead < 256; ++lead) {
        uint8_t one = uint8_t(lead);
        ASSERT_EQ(table_char(&one, 1), iconv_char(cd, &one, 1)) << "byte " << std::hex << lead;
        for (int trail = 0; trail < 256; ++trail) {
            uint8_t pair[2] = {uint8_t(lead), uint8_t(trail)};
            std::string expected = cp932_lead_byte(one) ? iconv_char(cd, pair, 2) : "";
            ASSERT_EQ(table_char(pair, 2), expected) << "bytes " << std::hex << lead << " " << trail;
            characters += !expected.empty();
        }
    }
    iconv_close(cd);
    // JIS X 0208 and the extensions of the code page are all there.
    EXPECT_GT(characters, 7000);
}

TEST(Cp932, TextsConvertWholeOrNotAtAll) {
    const uint8_t title[] = {0x96, 0xE9, 0x96, 0xBE, 'A', 0xB1, 0x87, 0x40};   // 夜明Aｱ①
    char out[32];
    size_t n = cp932_to_utf8(title, sizeof title, out, sizeof out);
    EXPECT_EQ(std::string(out, n), "\u591C\u660EA\uFF71\u2460");
    const uint8_t cut[] = {'A', 0x96};   // a lead byte at the end
    EXPECT_EQ(cp932_to_utf8(cut, sizeof cut, out, sizeof out), 0u);
    EXPECT_EQ(cp932_to_utf8(title, sizeof title, out, 4), 0u);   // does not fit
}

// The song's texts count more bytes as lead bytes than the code page does:
// 0x80 and 0xFD..0xFF, and only those.
TEST(ShiftJis, TheSongTextsLeadBytesAreTheCodePagesAndFourMore) {
    std::string more;
    for (int b = 0; b < 256; ++b) {
        if (cp932_lead_byte(uint8_t(b))) EXPECT_TRUE(song_text_lead_byte(uint8_t(b))) << std::hex << b;
        else if (song_text_lead_byte(uint8_t(b))) more += char(b);
    }
    EXPECT_EQ(more, "\x80\xFD\xFE\xFF");
    for (int b : {0x81, 0x9F, 0xE0, 0xFC}) EXPECT_TRUE(cp932_lead_byte(uint8_t(b))) << std::hex << b;
    for (int b : {0x7F, 0xA0, 0xDF}) EXPECT_FALSE(song_text_lead_byte(uint8_t(b))) << std::hex << b;
    for (int b : {0x40, 0x7E, 0x80, 0xFC}) EXPECT_TRUE(cp932_trail_byte(uint8_t(b))) << std::hex << b;
    for (int b : {0x3F, 0x7F, 0xFD}) EXPECT_FALSE(cp932_trail_byte(uint8_t(b))) << std::hex << b;
}

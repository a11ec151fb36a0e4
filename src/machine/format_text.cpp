// format_text: the library's printf for screen texts, where every field has a
// fixed width.
//
//   %Nd %Nu %Nx %NX  exactly N columns, right-aligned, padded with spaces
//                    ("%0Nd": zeros); a wider number keeps its lowest digits.
//                    A negative number takes the sign in the first of its N
//                    columns and keeps its lowest N - 1 digits ("%3d" of -1234
//                    is "-34"). Without N the number is written whole.
//   %Ns %-Ns         padded with spaces to N (right- or left-aligned); a longer
//                    string is written whole; "%.Ms" writes at most M bytes
//   %c %%            a character, a percent sign
// Nothing is allocated; the result always ends with a 0 byte.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "machine/services.h"

namespace {

struct Output {
    char* buffer;
    size_t size;   // room including the terminating 0
    size_t n = 0;
    void put(char c) {
        if (n + 1 < size) buffer[n++] = c;
    }
    void pad(char c, int count) {
        for (int i = 0; i < count; ++i) put(c);
    }
};

void put_number(Output& out, uint64_t magnitude, bool negative, unsigned base, bool upper,
                int width, bool left, bool zeros) {
    const char* digit_chars = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    char digits[24];
    int count = 0;
    do {
        digits[count++] = digit_chars[magnitude % base];
        magnitude /= base;
    } while (magnitude != 0);
    int sign = negative ? 1 : 0;
    if (width > 0 && count + sign > width) count = width - sign > 0 ? width - sign : 0;
    int fill = width - count - sign;
    if (!left && !zeros) out.pad(' ', fill);
    if (negative) out.put('-');
    if (!left && zeros) out.pad('0', fill);
    for (int i = count - 1; i >= 0; --i) out.put(digits[i]);
    if (left) out.pad(' ', fill);
}

void format_into(Output& out, const char* format, va_list values) {
    for (const char* f = format; *f; ++f) {
        if (*f != '%') {
            out.put(*f);
            continue;
        }
        const char* start = f++;
        bool left = false, zeros = false;
        for (;; ++f) {
            if (*f == '-') left = true;
            else if (*f == '0') zeros = true;
            else break;
        }
        int width = 0;
        while (*f >= '0' && *f <= '9') width = width * 10 + (*f++ - '0');
        int precision = -1;
        if (*f == '.') {
            precision = 0;
            for (++f; *f >= '0' && *f <= '9'; ++f) precision = precision * 10 + (*f - '0');
        }
        bool is_long = false;
        while (*f == 'l' || *f == 'h') is_long |= *f++ == 'l';
        switch (*f) {
        case 'd':
        case 'i': {
            int64_t v = is_long ? int64_t(va_arg(values, long)) : int64_t(va_arg(values, int));
            uint64_t magnitude = v < 0 ? uint64_t(0) - uint64_t(v) : uint64_t(v);
            put_number(out, magnitude, v < 0, 10, false, width, left, zeros);
            break;
        }
        case 'u':
        case 'x':
        case 'X': {
            uint64_t v = is_long ? uint64_t(va_arg(values, unsigned long))
                                 : uint64_t(va_arg(values, unsigned));
            put_number(out, v, false, *f == 'u' ? 10 : 16, *f == 'X', width, left, zeros);
            break;
        }
        case 'c': {
            char c = char(va_arg(values, int));
            if (!left) out.pad(' ', width - 1);
            out.put(c);
            if (left) out.pad(' ', width - 1);
            break;
        }
        case 's': {
            const char* s = va_arg(values, const char*);
            if (!s) s = "";
            int length = int(std::strlen(s));
            if (precision >= 0 && length > precision) length = precision;
            if (!left) out.pad(' ', width - length);
            for (int i = 0; i < length; ++i) out.put(s[i]);
            if (left) out.pad(' ', width - length);
            break;
        }
        case '%':
            out.put('%');
            break;
        default:
            // Not a conversion this library knows: written as it stands.
            for (const char* p = start; p <= f && *p; ++p) out.put(*p);
            if (!*f) --f;
            break;
        }
    }
    out.buffer[out.n] = 0;
}

}  // namespace

void format_text(char* buffer, const char* format, ...) {
    va_list values;
    va_start(values, format);
    Output out{buffer, SIZE_MAX};
    format_into(out, format, values);
    va_end(values);
}

size_t format_text_n(char* buffer, size_t size, const char* format, ...) {
    if (!buffer || size == 0) return 0;
    va_list values;
    va_start(values, format);
    Output out{buffer, size};
    format_into(out, format, values);
    va_end(values);
    return out.n;
}

/*
 * Formats printf-style text for both character widths without the C library, except for
 * floating-point digits. FormatCore walks the format, parses each directive into a Field and
 * passes the argument to an Emit function, which writes through a Sink. The Sink goes on counting
 * after the buffer is full, and the callers rely on that length: PrintfV uses it to detect a cut
 * text, ArrayPrintfV to choose a larger window and try again. FormatCore writes no terminator, so
 * both callers add it.
 */
#include <clocale>
#include <cstdio>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

// The size prefix of a directive. For integers it selects the type read from the argument list;
// for strings and characters SHORT forces narrow and LONG forces wide.
enum ArgSize { ARG_SIZE_DEFAULT, ARG_SIZE_SHORT, ARG_SIZE_LONG, ARG_SIZE_64, ARG_SIZE_PTR };

struct Field {
    bool left, plus, space, alt, zero;
    unsigned width;
    int precision; // -1: none
};

// Counts every character of the text but stores only what fits.
template <typename C> struct Sink {
    C* buffer;
    unsigned chars;
    // May exceed chars; it is then the length the whole text would have had.
    unsigned length;

    void Put(C ch) {
        if (length < chars) buffer[length] = ch;
        ++length;
    }
    void Repeat(C ch, unsigned count) {
        for (; count && length < chars; --count)
            buffer[length++] = ch;
        // What did not fit is added in one step, so a huge width costs no more than filling the
        // buffer.
        length += count;
    }
};

// One character of a string of the other width, through the eight-bit code page; returns the units read.
unsigned Transcode(const char* source, unsigned units, char16_t* out, unsigned* outUnits) {
    char32_t ch;
    unsigned used = StrAnsiCharDecode(source, units, &ch);
    *outUnits = StrUnicodeCharEncode(ch, out);
    return used;
}

unsigned Transcode(const char16_t* source, unsigned units, char* out, unsigned* outUnits) {
    char32_t ch;
    unsigned used = StrUnicodeCharDecode(source, units, &ch);
    *outUnits = StrAnsiCharEncode(ch, out);
    return used;
}

// Text of the same width is copied unit by unit, lone surrogates included.
template <typename C, typename S, typename Emit> void ForEachUnit(const S* source, unsigned length, Emit emit) {
    if constexpr (sizeof(C) == sizeof(S)) {
        for (unsigned i = 0; i < length; ++i)
            emit((C)source[i]);
    } else {
        // Crossing widths, one source character may take several units and give a different number
        // of them. The loop relies on used being from 1 to the units offered: 0 would never end
        // it, and more would wrap length.
        while (length) {
            C units[4];
            unsigned count;
            unsigned used = Transcode(source, length < 4 ? length : 4, units, &count);
            for (unsigned i = 0; i < count; ++i)
                emit(units[i]);
            source += used;
            length -= used;
        }
    }
}

template <typename C> void Pad(Sink<C>& out, const Field& field, unsigned length, bool before) {
    // Called once before and once after the text, and at most one call pads: the first when
    // right-aligned, the second when left-aligned.
    if (field.left != before && field.width > length) out.Repeat(' ', field.width - length);
}

// length is in units of the source; a precision has already been applied to it.
template <typename C, typename S> void EmitText(Sink<C>& out, const Field& field, const S* source, unsigned length) {
    unsigned outLength = 0;
    // The width counts units written, which are known only after conversion, so the text is run
    // through once just to count. Without a width that pass is skipped.
    if (field.width) ForEachUnit<C>(source, length, [&](C) { ++outLength; });
    Pad(out, field, outLength, true);
    ForEachUnit<C>(source, length, [&](C ch) { out.Put(ch); });
    Pad(out, field, outLength, false);
}

template <typename C, typename S> void EmitString(Sink<C>& out, const Field& field, const S* str) {
    static const S s_null[] = {'(', 'n', 'u', 'l', 'l', ')', 0};
    // A null string prints as "(null)" and still obeys the precision, so %.3s gives "(nu".
    if (!str) str = s_null;
    unsigned max = field.precision < 0 ? (unsigned)-1 : (unsigned)field.precision;
    unsigned length = 0; // never reads past the precision: the text may be a counted one
    while (length < max && str[length])
        ++length;
    EmitText(out, field, str, length);
}

template <typename C> void EmitAscii(Sink<C>& out, const char* text, unsigned length) {
    for (unsigned i = 0; i < length; ++i)
        out.Put((C)text[i]);
}

template <typename C>
void EmitInteger(Sink<C>& out, const Field& field, uint64_t magnitude, bool negative, bool isSigned, unsigned base,
                 bool upper) {
    const char* digitSet = upper ? "0123456789ABCDEF" : "0123456789abcdef";
    // A 64-bit value needs at most 22 digits, in octal. They are stored lowest first and written
    // out backwards.
    char digits[24];
    unsigned count = 0;
    // Zero produces no digits here; the default precision of 1 supplies its "0" below, and an
    // explicit precision of 0 prints nothing.
    for (uint64_t v = magnitude; v; v /= base)
        digits[count++] = digitSet[v % base];
    unsigned precision = field.precision < 0 ? 1 : (unsigned)field.precision;
    // For 8 the digits are "10", so precision becomes 3 and the result is "010". An ordinary 0
    // already shows its zero and gets no second one.
    if (field.alt && base == 8 && precision <= count) precision = count + 1; // octal shows a leading 0

    char prefix[3];
    unsigned prefixLength = 0;
    if (isSigned && negative)
        prefix[prefixLength++] = '-';
    else if (isSigned && field.plus)
        prefix[prefixLength++] = '+';
    else if (isSigned && field.space)
        prefix[prefixLength++] = ' ';
    if (field.alt && base == 16 && magnitude) {
        prefix[prefixLength++] = '0';
        prefix[prefixLength++] = upper ? 'X' : 'x';
    }
    unsigned zeros = precision > count ? precision - count : 0;
    unsigned length = prefixLength + zeros + count;
    // The zero flag counts only without left alignment and without a precision. For %05d and -42,
    // length is 3, so two zeros go between sign and digits: "-0042". Length then equals the width,
    // and Pad adds nothing.
    if (field.zero && !field.left && field.precision < 0 && field.width > length) {
        zeros += field.width - length;
        length = field.width;
    }
    Pad(out, field, length, true);
    EmitAscii(out, prefix, prefixLength);
    out.Repeat('0', zeros);
    while (count)
        out.Put((C)digits[--count]);
    Pad(out, field, length, false);
}

// The digits come from the runtime library in the C locale, whatever locale the process runs in.
template <typename C> void EmitFloat(Sink<C>& out, const Field& field, char conversion, double value) {
    static const locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    // Rebuilds the directive as a narrow format. Percent sign, five flags, "*.*", conversion and
    // terminator take at most 11 characters. Width and precision travel as arguments, so their
    // size does not matter here.
    char format[16];
    unsigned f = 0;
    format[f++] = '%';
    if (field.left) format[f++] = '-';
    if (field.plus) format[f++] = '+';
    if (field.space) format[f++] = ' ';
    if (field.alt) format[f++] = '#';
    if (field.zero) format[f++] = '0';
    format[f++] = '*';
    format[f++] = '.';
    format[f++] = '*';
    format[f++] = conversion;
    format[f] = 0;
    int width = (int)field.width;
    int precision = field.precision < 0 ? 6 : field.precision;

    // Switches the locale of the calling thread only; it must be put back before returning,
    // whichever branch runs.
    locale_t previous = uselocale(s_cLocale);
    char small[128];
    int length = std::snprintf(small, sizeof small, format, width, precision, value);
    // snprintf returns the full length without the terminator, so 128 or more means small was cut.
    // %f of 1e300 needs 308 characters and is formatted again on the heap. A negative result, an
    // error, writes nothing.
    if (length >= (int)sizeof small) {
        char* large = (char*)ALLOC((unsigned)length + 1);
        std::snprintf(large, (size_t)length + 1, format, width, precision, value);
        EmitAscii(out, large, (unsigned)length);
        FREE(large);
    } else if (length > 0) {
        EmitAscii(out, small, (unsigned)length);
    }
    uselocale(previous);
}

unsigned ReadNumber(const auto*& p) {
    unsigned value = 0;
    // Stops adding digits once the value reaches 100000000 but still consumes them, so the result
    // stays below 10^9 and fits an int: "12345678901" reads as 123456789. Without digits it
    // returns 0, which makes "%.f" a precision of 0.
    for (; *p >= '0' && *p <= '9'; ++p)
        value = value < 100000000 ? value * 10 + (unsigned)(*p - '0') : value;
    return value;
}

template <typename C> unsigned FormatCore(C* buffer, unsigned chars, const C* format, va_list args) {
    Sink<C> out = {buffer, chars, 0};
    va_list ap;
    // Works on a copy, so the caller's list is not advanced.
    va_copy(ap, args);
    for (const C* p = format; *p;) {
        if (*p != '%') {
            out.Put(*p++);
            continue;
        }
        // Remembered so that an unknown directive can be written out unchanged.
        const C* directive = p++;
        Field field = {false, false, false, false, false, 0, -1};
        // Flags may come in any order and repeat. A leading 0 is taken here as a flag, so it never
        // becomes part of the width.
        for (;; ++p) {
            if (*p == '-')
                field.left = true;
            else if (*p == '+')
                field.plus = true;
            else if (*p == ' ')
                field.space = true;
            else if (*p == '#')
                field.alt = true;
            else if (*p == '0')
                field.zero = true;
            else
                break;
        }
        if (*p == '*') {
            ++p;
            int width = va_arg(ap, int);
            // A negative width argument means left alignment with its absolute value; negating as
            // unsigned also covers the smallest int.
            if (width < 0) field.left = true;
            field.width = width < 0 ? 0u - (unsigned)width : (unsigned)width;
        } else {
            field.width = ReadNumber(p);
        }
        if (*p == '.') {
            ++p;
            if (*p == '*') {
                ++p;
                int precision = va_arg(ap, int);
                // A negative precision argument counts as none given, unlike an explicit 0.
                field.precision = precision < 0 ? -1 : precision;
            } else {
                field.precision = (int)ReadNumber(p);
            }
        }
        ArgSize size = ARG_SIZE_DEFAULT;
        if (*p == 'h') {
            size = ARG_SIZE_SHORT;
            ++p;
        } else if (*p == 'l' && p[1] == 'l') {
            size = ARG_SIZE_64;
            p += 2;
        } else if (*p == 'l') {
            size = ARG_SIZE_LONG;
            ++p;
        } else if (*p == 'I' && p[1] == '6' && p[2] == '4') {
            size = ARG_SIZE_64;
            p += 3;
        } else if (*p == 'z') {
            size = ARG_SIZE_PTR;
            ++p;
        }
        C conversion = *p;
        // A format ending inside a directive leaves p on the terminator, so the outer loop ends;
        // the default case then prints the piece, and "100%" stays "100%".
        if (conversion) ++p;
        switch (conversion) {
        case 'd':
        case 'i': {
            // long is 32-bit in these formats, as on the platform they were written for.
            int64_t value;
            switch (size) {
            // A short arrives promoted to int and is cut back here: 70000 under %hd prints 4464.
            case ARG_SIZE_SHORT: value = (short)va_arg(ap, int); break;
            case ARG_SIZE_64: value = va_arg(ap, long long); break;
            case ARG_SIZE_PTR: value = (int64_t)va_arg(ap, ptrdiff_t); break;
            default: value = va_arg(ap, int); break;
            }
            // Subtracting in unsigned arithmetic gives the right magnitude for the smallest
            // int64_t too.
            uint64_t magnitude = value < 0 ? 0 - (uint64_t)value : (uint64_t)value;
            EmitInteger(out, field, magnitude, value < 0, true, 10, false);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            uint64_t value;
            switch (size) {
            case ARG_SIZE_SHORT: value = (unsigned short)va_arg(ap, unsigned); break;
            case ARG_SIZE_64: value = va_arg(ap, unsigned long long); break;
            case ARG_SIZE_PTR: value = va_arg(ap, size_t); break;
            default: value = va_arg(ap, unsigned); break;
            }
            unsigned base = conversion == 'u' ? 10 : conversion == 'o' ? 8 : 16;
            EmitInteger(out, field, value, false, false, base, conversion == 'X');
            break;
        }
        case 'p': {
            Field pointer = field;
            pointer.alt = false;
            // Pads with zeros up to 16 digits, so a null pointer prints as sixteen zeros. A
            // precision also disables the zero flag in EmitInteger.
            pointer.precision = 16;
            EmitInteger(out, pointer, (uint64_t)(uintptr_t)va_arg(ap, void*), false, false, 16, true);
            break;
        }
        case 'c':
        case 'C':
        case 's':
        case 'S': {
            // Lower case takes the format's own width, upper case the other one; h and l force narrow and wide.
            bool ownWidth = conversion == 'c' || conversion == 's';
            // Without h or l, %s in a wide format is wide and %S narrow; in a narrow format %s is
            // narrow and %S wide.
            bool wide = size == ARG_SIZE_SHORT  ? false
                        : size == ARG_SIZE_LONG ? true
                                                : (sizeof(C) == sizeof(char16_t)) == ownWidth;
            bool isChar = conversion == 'c' || conversion == 'C';
            if (isChar && wide) {
                char16_t ch = (char16_t)va_arg(ap, int);
                // Passed with length 1 rather than as a string, so a zero character is output too
                // and the precision has no effect.
                EmitText(out, field, &ch, 1);
            } else if (isChar) {
                char ch = (char)va_arg(ap, int);
                EmitText(out, field, &ch, 1);
            } else if (wide) {
                EmitString(out, field, va_arg(ap, const char16_t*));
            } else {
                EmitString(out, field, va_arg(ap, const char*));
            }
            break;
        }
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G': EmitFloat(out, field, (char)conversion, va_arg(ap, double)); break;
        case '%': out.Put('%'); break;
        // Takes no argument of its own, so the following directives read on from the same place in
        // the list.
        default:
            // Unknown directives (%n included) are shown as written.
            for (const C* q = directive; q != p; ++q)
                out.Put(*q);
            break;
        }
    }
    va_end(ap);
    return out.length;
}

template <typename C> unsigned PrintfV(C* buffer, unsigned chars, const C* format, va_list args) {
    if (!chars) return 0;
    unsigned length = FormatCore(buffer, chars, format, args);
    // The Sink may have filled the last place, which the terminator now overwrites: "hello" into 4
    // characters stores "hell", becomes "hel" and returns 3. A length equal to chars is cut as
    // well.
    if (length >= chars) {
        buffer[chars - 1] = 0;
        return chars - 1;
    }
    buffer[length] = 0;
    return length;
}

// Formats straight into the array's free space, in windows of 128 characters doubled until the text fits.
template <typename C> void ArrayPrintfV(TArray<C>* dest, const C* format, va_list args) {
    unsigned base = dest->Count();
    // Dropped so that the new text joins the old directly; an array that does not end in 0 keeps
    // its last element.
    if (base && !dest->Top()) --base; // the old terminator
    for (unsigned window = 128;; window *= 2) {
        dest->SetCount(base + window);
        va_list attempt;
        // An argument list can be walked only once, so each attempt gets its own copy.
        va_copy(attempt, args);
        unsigned length = FormatCore(dest->Ptr() + base, window, format, attempt);
        va_end(attempt);
        if (length < window) {
            dest->Ptr()[base + length] = 0;
            // Gives back the unused part of the window, leaving the text and one terminator.
            dest->Trunc(base + length + 1);
            return;
        }
        // Together with the loop's own doubling this skips windows that are too small: length 300
        // raises 128 to 256 here, and the next attempt has 512.
        while (window <= length / 2)
            window *= 2; // the next window holds the whole text
    }
}

} // namespace

unsigned StrPrintf(char16_t* buffer, unsigned chars, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    unsigned result = PrintfV(buffer, chars, format, args);
    va_end(args);
    return result;
}

unsigned StrPrintfA(char* buffer, unsigned chars, const char* format, ...) {
    va_list args;
    va_start(args, format);
    unsigned result = PrintfV(buffer, chars, format, args);
    va_end(args);
    return result;
}

unsigned StrPrintfV(char16_t* buffer, unsigned chars, const char16_t* format, va_list args) {
    return PrintfV(buffer, chars, format, args);
}

unsigned StrPrintfVA(char* buffer, unsigned chars, const char* format, va_list args) {
    return PrintfV(buffer, chars, format, args);
}

void StrArrayPrintf(TArray<char16_t>* dest, const char16_t* format, ...) {
    va_list args;
    va_start(args, format);
    ArrayPrintfV(dest, format, args);
    va_end(args);
}

void StrArrayPrintfA(TArray<char>* dest, const char* format, ...) {
    va_list args;
    va_start(args, format);
    ArrayPrintfV(dest, format, args);
    va_end(args);
}

void StrArrayPrintfVA(TArray<char>* dest, const char* format, va_list args) {
    ArrayPrintfV(dest, format, args);
}

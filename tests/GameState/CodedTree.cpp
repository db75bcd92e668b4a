/*
 * Prints a coded text by recursive descent: each reference is a string id plus parameters, whose
 * type picks a literal, a nested text or a number. The readers advance one shared cursor with no
 * length to check, so the text must be well formed.
 */
#include "GameState/CodedTree.h"

namespace {

constexpr CodedString TERM_FINAL = 0, TERM_INTERMEDIATE = 1, CONCAT_CODED = 2;
constexpr CodedString VALUE_BASE = 0x100, VALUE_MORE = 0x8000;
constexpr uint32_t VALUE_RADIX = 0x7F00;

uint32_t ReadValue(const CodedString** at) {
    uint32_t value = 0;
    for (;;) {
        CodedString word = *(*at)++;
        // Digits come most significant first, each stored plus 0x100: 0x8101, 0x0105 reads as 1 *
        // 0x7F00 + 5 = 32517.
        value = value * VALUE_RADIX + ((word & ~VALUE_MORE) - VALUE_BASE);
        if (!(word & VALUE_MORE)) return value;
    }
}

std::string ReadLiteral(const CodedString** at) {
    std::string out;
    for (; **at != TERM_INTERMEDIATE && **at != TERM_FINAL; ++*at) {
        if (**at == u'\\') ++*at;
        out += **at < 0x80 ? (char)**at : '?';
    }
    ++*at;
    return out;
}

// References joined by CONCAT_CODED, up to the end of a segment.
std::string ReadText(const CodedString** at) {
    std::string out;
    for (;;) {
        out += std::to_string(ReadValue(at));
        std::string params;
        while (**at > VALUE_BASE && **at <= VALUE_BASE + 15) {
            unsigned type = *(*at)++ - VALUE_BASE;
            params += (params.empty() ? "" : ",") + std::to_string(type) + ":";
            if (type >= 7 && type <= 9) {
                params += "'" + ReadLiteral(at) + "'";
            } else if (type >= 10 && type <= 12) {
                params += "[" + ReadText(at) + "]";
                // ReadText stops on its terminator without consuming it, unlike ReadLiteral, so
                // the nested text's end is skipped here.
                ++*at;
            } else {
                params += std::to_string(ReadValue(at));
            }
        }
        if (!params.empty()) out += "(" + params + ")";
        if (**at != CONCAT_CODED) return out;
        ++*at;
        out += "+";
    }
}

} // namespace

std::string CodedTree(const CodedString* text) {
    if (!text) return "";
    return ReadText(&text);
}

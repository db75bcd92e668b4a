// The message servers' packing, written apart from the client's from the wire format alone: one message is a
// u16 id, then each field of its definition in order (32-bit values as 4 bytes, integers as their low count
// bytes, blocks as raw bytes, strings as a u16 character count and the UTF-16LE characters, array lengths as
// u16, repeat counts as one byte and then each item's fields). The client sets bit 15 of the ids it sends;
// the peer sends ids without it and strips it from what it receives.
//
// A message here is its id and one value per field: a word for the 32-bit values (two or three for types 2
// and 3), integers, array lengths and repeat counts; bytes for blocks and variable blocks; a text for strings.
// A repeat count is followed by its items' values. The definitions are the client's tables, mirrored: what the
// client sends the peer receives (PeerChannel), so the two sides read one source of truth for the layout and
// nothing else.
#pragma once
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "Net/Msg/Msg.h"

struct PeerValue {
    enum Kind { WORD, BYTES, TEXT };
    Kind kind = WORD;
    uint32_t word = 0;
    std::vector<uint8_t> bytes;
    std::u16string text;

    bool operator==(const PeerValue&) const = default;
};
// How a failed comparison shows a value: the word, the bytes in hex, or the text.
void PrintTo(const PeerValue& value, std::ostream* out);
inline PeerValue PeerWord(uint32_t word) {
    return {PeerValue::WORD, word, {}, {}};
}
inline PeerValue PeerBytes(std::vector<uint8_t> bytes) {
    return {PeerValue::BYTES, 0, std::move(bytes), {}};
}
inline PeerValue PeerText(std::u16string text) {
    return {PeerValue::TEXT, 0, {}, std::move(text)};
}
inline std::vector<PeerValue> PeerWords(std::initializer_list<uint32_t> words) {
    std::vector<PeerValue> values;
    for (uint32_t word : words)
        values.push_back(PeerWord(word));
    return values;
}
// A float's bits as a word of a message, and back.
inline uint32_t PeerFloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}
inline float PeerBitsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

struct PeerMsg {
    uint32_t id = 0;
    std::vector<PeerValue> fields;
    std::vector<uint8_t> wire; // as it arrived, plain: filled by PeerReadMsg
};

// Field commands as the definitions encode them (type | size index << 4 | count << 8), for the servers' own tables.
namespace PeerField {
constexpr uint32_t W = 0;  // a 32-bit word
constexpr uint32_t W2 = 2; // two words
constexpr uint32_t Int(unsigned bytes) {
    return 4 | bytes << 8;
}
constexpr uint32_t Block(unsigned bytes) {
    return 5 | bytes << 8;
}
constexpr uint32_t Text(unsigned chars) {
    return 7 | 1 << 4 | chars << 8;
}
constexpr uint32_t ArrayOf(unsigned sizeIndex, unsigned count) {
    return 11 | sizeIndex << 4 | count << 8;
}
constexpr uint32_t VAR = 6;
constexpr uint32_t Repeat(unsigned count) {
    return 12 | count << 8;
}
} // namespace PeerField

// A definition written as the servers' tables write it: the id, then fields separated by commas: u8, u16, u32;
// word (also agent); point (two words); bytes[n]; text<n; bytes<=n, halves<=n and words<=n (a u16 count of bytes,
// 16-bit or 32-bit values, then the data); repeat<=n (a byte count; every later field is the repeated group). A field
// it does not know is a fault of the table it was given: fatal.
std::vector<uint32_t> PeerLayout(uint32_t id, const char* fields);

// Definitions of one direction by message id.
using PeerDefs = std::map<uint32_t, std::vector<uint32_t>>;
struct PeerChannel {
    PeerDefs fromClient;
    PeerDefs toClient;
};
// Rows with a zero word count (the gaps of a channel's tables) are skipped.
PeerChannel PeerMirror(const MsgSendEntry* send, unsigned sendCount, const MsgHandlerEntry* handlers,
                       unsigned handlerCount);

// The plain wire bytes of a message to the client; empty with *error set when the values do not fit.
std::vector<uint8_t> PeerPack(const PeerDefs& defs, const PeerMsg& msg, std::string* error);

// Reads exactly the bytes asked for; false when they cannot be had.
using PeerRead = std::function<bool(void* data, size_t bytes)>;
// One message from the client; false with *error set for an unknown id, a count above its definition's, or
// data that ends first.
bool PeerReadMsg(const PeerDefs& defs, const PeerRead& read, PeerMsg* msg, std::string* error);

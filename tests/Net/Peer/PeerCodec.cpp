/*
 * Turns messages into wire bytes and back, driven by tables of field commands rather than by code
 * per message. A definition is a vector holding the id and then its commands; PeerMirror copies
 * such vectors from the client's tables and PeerLayout builds one from text. PeerPack and
 * PeerReadMsg look the id up and give Walk a callback that handles one command, so both follow the
 * same field order. An array count leaves its byte size in varBytes for the data command after it,
 * and a negative result from the callback ends the walk.
 */
#include "Net/Peer/PeerCodec.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr uint16_t PEER_CLIENT_ID_BIT = 0x8000;

// Bits 0 to 3 hold the type, bits 4 to 7 the size index and the rest the count: 0x1417 is type 7,
// size index 1, count 20.
unsigned Type(uint32_t cmd) {
    return cmd & 0xF;
}
unsigned SizeIndex(uint32_t cmd) {
    return (cmd >> 4) & 0xF;
}
unsigned Count(uint32_t cmd) {
    return cmd >> 8;
}
// Types 0 to 3: one, one, two or three 32-bit values.
unsigned Words(uint32_t cmd) {
    return Type(cmd) < 2 ? 1 : Type(cmd);
}

// Low byte first. bytes must be at most 4, since a 32-bit value cannot be shifted by 32 or more.
void Put(std::vector<uint8_t>* out, uint32_t value, unsigned bytes) {
    for (unsigned i = 0; i < bytes; ++i)
        out->push_back((uint8_t)(value >> (8 * i)));
}

// Walks a definition's fields with the repeat group expanded: fn(cmd) for each field in wire order, where a
// repeat count's value (returned by fn for the group command) decides how often the group runs.
template <typename Fn> bool Walk(const std::vector<uint32_t>& def, Fn fn) {
    for (size_t i = 1; i < def.size(); ++i) {
        int repeats = fn(def[i]);
        if (repeats < 0) return false;
        if (Type(def[i]) != 12) continue;
        // With commands A, repeat, B, C and a count of 2, fn sees A, repeat, B, C, B, C; with a
        // count of 0 it stops after repeat. Inside the group fn's result is tested for failure and
        // not used as another count.
        for (int r = 0; r < repeats; ++r) {
            for (size_t j = i + 1; j < def.size(); ++j) {
                if (fn(def[j]) < 0) return false;
            }
        }
        return true; // the group is the rest of the definition
    }
    return true;
}

} // namespace

void PrintTo(const PeerValue& value, std::ostream* out) {
    switch (value.kind) {
    case PeerValue::WORD: *out << value.word; break;
    case PeerValue::BYTES: {
        static const char kHex[] = "0123456789ABCDEF";
        *out << "bytes{";
        for (uint8_t b : value.bytes)
            *out << kHex[b >> 4] << kHex[b & 15];
        *out << "}";
        break;
    }
    case PeerValue::TEXT:
        *out << "u\"";
        for (char16_t c : value.text)
            *out << (c < 0x80 ? (char)c : '?');
        *out << "\"";
        break;
    }
}

PeerChannel PeerMirror(const MsgSendEntry* send, unsigned sendCount, const MsgHandlerEntry* handlers,
                       unsigned handlerCount) {
    PeerChannel channel;
    for (unsigned i = 0; i < sendCount; ++i) {
        // The first word of a row is its id and becomes the key, so a row without words must be
        // passed over before msg[0] is read. A later row with the same id replaces the earlier
        // one.
        if (send[i].count) channel.fromClient[send[i].msg[0]].assign(send[i].msg, send[i].msg + send[i].count);
    }
    for (unsigned i = 0; i < handlerCount; ++i) {
        if (handlers[i].count)
            channel.toClient[handlers[i].msg[0]].assign(handlers[i].msg, handlers[i].msg + handlers[i].count);
    }
    return channel;
}

// "u16, bytes<=32" for id 5 becomes {5, 0x204, 0x200B, 6}: a two-byte integer, then an array count
// of up to 32 and its data.
std::vector<uint32_t> PeerLayout(uint32_t id, const char* fields) {
    using namespace PeerField;
    std::vector<uint32_t> def = {id};
    for (const char* at = fields; *at;) {
        at += std::strspn(at, ", ");
        const size_t length = std::strcspn(at, ", ");
        if (!length) break;
        const std::string field(at, length);
        at += length;
        unsigned n = 0;
        if (field == "u8" || field == "u16" || field == "u32") {
            def.push_back(Int(field == "u8" ? 1 : field == "u16" ? 2 : 4));
        } else if (field == "word" || field == "agent") {
            def.push_back(W);
        } else if (field == "point") {
            def.push_back(W2);
        } else if (std::sscanf(field.c_str(), "bytes[%u]", &n) == 1) {
            def.push_back(Block(n));
        } else if (std::sscanf(field.c_str(), "text<%u", &n) == 1) {
            def.push_back(Text(n));
        } else if (std::sscanf(field.c_str(), "bytes<=%u", &n) == 1 ||
                   std::sscanf(field.c_str(), "halves<=%u", &n) == 1 ||
                   std::sscanf(field.c_str(), "words<=%u", &n) == 1) {
            // The first letter gives the size index, the power of two by which the count is
            // scaled: b 0, h 1, w 2. One field of text becomes two commands, because the data
            // follows its count as a command of its own.
            def.push_back(ArrayOf(field[0] == 'b' ? 0 : field[0] == 'h' ? 1 : 2, n));
            def.push_back(VAR);
        } else if (std::sscanf(field.c_str(), "repeat<=%u", &n) == 1) {
            def.push_back(Repeat(n));
        } else {
            std::fprintf(stderr, "PeerLayout: message %u: field \"%s\"\n", id, field.c_str());
            std::abort();
        }
    }
    return def;
}

std::vector<uint8_t> PeerPack(const PeerDefs& defs, const PeerMsg& msg, std::string* error) {
    auto def = defs.find(msg.id);
    if (def == defs.end()) {
        *error = "no definition of " + std::to_string(msg.id);
        return {};
    }
    std::vector<uint8_t> out;
    Put(&out, msg.id, 2);
    size_t next = 0;
    unsigned varBytes = 0;
    // Hands out the next value if its kind fits; otherwise next stays put and the null result
    // makes the callback fail.
    auto take = [&](PeerValue::Kind kind) -> const PeerValue* {
        if (next == msg.fields.size() || msg.fields[next].kind != kind) return nullptr;
        return &msg.fields[next++];
    };
    bool ok = Walk(def->second, [&](uint32_t cmd) -> int {
        const PeerValue* v = nullptr;
        switch (Type(cmd)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            for (unsigned w = 0; w < Words(cmd); ++w) {
                if (!(v = take(PeerValue::WORD))) return -1;
                Put(&out, v->word, 4);
            }
            return 0;
        }
        case 4:
        case 8:
            if (!(v = take(PeerValue::WORD))) return -1;
            Put(&out, v->word, Count(cmd));
            return 0;
        case 5:
        case 9:
            if (!(v = take(PeerValue::BYTES)) || v->bytes.size() != Count(cmd)) return -1;
            out.insert(out.end(), v->bytes.begin(), v->bytes.end());
            return 0;
        case 11:
            if (!(v = take(PeerValue::WORD))) return -1;
            Put(&out, v->word, 2); // a hostile count goes out as it is
            // 3 elements at size index 2 make 12 bytes, and the data value that follows must have
            // just that size.
            varBytes = v->word << SizeIndex(cmd);
            return 0;
        case 6:
        case 10:
            if (!(v = take(PeerValue::BYTES)) || v->bytes.size() != varBytes) return -1;
            out.insert(out.end(), v->bytes.begin(), v->bytes.end());
            return 0;
        case 7:
            if (!(v = take(PeerValue::TEXT))) return -1;
            // The length is not compared with the definition's count, unlike in PeerReadMsg.
            Put(&out, (uint32_t)v->text.size(), 2);
            for (char16_t c : v->text)
                Put(&out, c, 2);
            return 0;
        case 12:
            if (!(v = take(PeerValue::WORD))) return -1;
            Put(&out, v->word, 1);
            // Cut to the byte that was written, so the walk repeats as often as that byte says:
            // 258 goes out as 2 and takes two items.
            return (int)(v->word & 0xFF);
        default: return -1;
        }
    });
    // Values left over are refused just as missing ones are.
    if (!ok || next != msg.fields.size()) {
        *error = "values do not fit the definition of " + std::to_string(msg.id);
        return {};
    }
    return out;
}

bool PeerReadMsg(const PeerDefs& defs, const PeerRead& read, PeerMsg* msg, std::string* error) {
    *msg = {};
    // bytes is at most 4, the size of le; the bytes not read stay zero, so shorter integers come
    // out zero-extended.
    auto get = [&](unsigned bytes, uint32_t* value) {
        uint8_t le[4] = {};
        if (!read(le, bytes)) return false;
        msg->wire.insert(msg->wire.end(), le, le + bytes);
        *value = le[0] | (uint32_t)le[1] << 8 | (uint32_t)le[2] << 16 | (uint32_t)le[3] << 24;
        return true;
    };
    auto getBytes = [&](size_t bytes, std::vector<uint8_t>* out) {
        out->resize(bytes);
        if (bytes && !read(out->data(), bytes)) return false;
        msg->wire.insert(msg->wire.end(), out->begin(), out->end());
        return true;
    };
    uint32_t id;
    if (!get(2, &id)) {
        *error = "no message";
        return false;
    }
    if (!(id & PEER_CLIENT_ID_BIT)) {
        *error = "id " + std::to_string(id) + " without the client's bit";
        return false;
    }
    // 0x8012 on the wire is looked up as 0x12.
    msg->id = id & ~PEER_CLIENT_ID_BIT;
    auto def = defs.find(msg->id);
    if (def == defs.end()) {
        *error = "unknown id " + std::to_string(msg->id);
        return false;
    }
    unsigned varBytes = 0;
    bool ok = Walk(def->second, [&](uint32_t cmd) -> int {
        PeerValue v;
        uint32_t word;
        switch (Type(cmd)) {
        case 0:
        case 1:
        case 2:
        case 3: {
            for (unsigned w = 0; w < Words(cmd); ++w) {
                if (!get(4, &word)) return -1;
                msg->fields.push_back(PeerWord(word));
            }
            return 0;
        }
        case 4:
        case 8:
            if (!get(Count(cmd), &word)) return -1;
            msg->fields.push_back(PeerWord(word));
            return 0;
        case 5:
        case 9:
            v.kind = PeerValue::BYTES;
            if (!getBytes(Count(cmd), &v.bytes)) return -1;
            msg->fields.push_back(v);
            return 0;
        case 11:
            // The bound is tested before the size is worked out, so a count above the definition's
            // makes no allocation.
            if (!get(2, &word) || word > Count(cmd)) return -1;
            varBytes = word << SizeIndex(cmd);
            msg->fields.push_back(PeerWord(word));
            return 0;
        case 6:
        case 10:
            v.kind = PeerValue::BYTES;
            if (!getBytes(varBytes, &v.bytes)) return -1;
            msg->fields.push_back(v);
            return 0;
        case 7: {
            std::vector<uint8_t> chars;
            // The count is an exclusive limit: with 20, a text of 19 characters passes and one of
            // 20 is refused. The tests run left to right, so the characters are read after the
            // length has passed.
            if (!get(2, &word) || word >= Count(cmd) || !getBytes(2 * word, &chars)) return -1;
            v.kind = PeerValue::TEXT;
            for (size_t i = 0; i < chars.size(); i += 2)
                v.text.push_back((char16_t)(chars[i] | chars[i + 1] << 8));
            msg->fields.push_back(v);
            return 0;
        }
        case 12:
            if (!get(1, &word) || word > Count(cmd)) return -1;
            msg->fields.push_back(PeerWord(word));
            return (int)word;
        default: return -1;
        }
    });
    // The fields and wire bytes read before the failure stay in msg.
    if (!ok) *error = "message " + std::to_string(msg->id) + " refused or cut";
    return ok;
}

// Random records, well framed, for a game-state module's server messages: small numbers that name what the client
// holds and numbers that name nothing, texts of any characters and counts up to their bounds; and the Error lines
// that refusals log.
#pragma once
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Net/Msg/Msg.h"
#include "Net/Peer/PeerCodec.h"
#include "Support/LogCapture.h"

class CHostile {
public:
    explicit CHostile(unsigned seed) : m_rng(seed) {}

    std::vector<PeerValue> Values(const std::vector<uint32_t>& def) {
        std::vector<PeerValue> values;
        Fill(def, 1, &values);
        return values;
    }

private:
    uint32_t Word() {
        switch (m_rng() % 4) {
        case 0: return m_rng() % 4;
        case 1: return 1 + m_rng() % 24;
        case 2: return 0xFFFFFFFF - m_rng() % 3;
        default: return (uint32_t)m_rng();
        }
    }
    void Fill(const std::vector<uint32_t>& def, size_t first, std::vector<PeerValue>* out) {
        uint32_t varBytes = 0;
        for (size_t i = first; i < def.size(); ++i) {
            unsigned n = MSG_FIELD_COUNT_GET(def[i]);
            switch (MSG_FIELD_TYPE_GET(def[i])) {
            case MSG_FIELD_INT: out->push_back(PeerWord(n == 4 ? Word() : Word() & ((1u << (8 * n)) - 1))); break;
            case MSG_FIELD_DWORD2: out->push_back(PeerWord(Word())); [[fallthrough]];
            case MSG_FIELD_DWORD: out->push_back(PeerWord(Word())); break;
            case MSG_FIELD_DATA: {
                std::vector<uint8_t> bytes(n);
                for (uint8_t& b : bytes)
                    b = (uint8_t)Word();
                out->push_back(PeerBytes(bytes));
                break;
            }
            case MSG_FIELD_STRING: {
                std::u16string text(m_rng() % n, u'a');
                for (char16_t& c : text)
                    c = (char16_t)(m_rng() % 3 ? 0x100 + m_rng() % 0x300 : m_rng());
                out->push_back(PeerText(text));
                break;
            }
            case MSG_FIELD_ARRAY_LENGTH: {
                unsigned count = m_rng() % (n + 1);
                varBytes = count << MSG_FIELD_INDEX_GET(def[i]);
                out->push_back(PeerWord(count));
                break;
            }
            case MSG_FIELD_VAR_DATA: {
                std::vector<uint8_t> bytes(varBytes);
                for (uint8_t& b : bytes)
                    b = (uint8_t)Word();
                out->push_back(PeerBytes(bytes));
                break;
            }
            case MSG_FIELD_STRUCT: {
                unsigned count = m_rng() % (n + 1);
                out->push_back(PeerWord(count));
                for (unsigned item = 0; item < count; ++item)
                    Fill(def, i + 1, out);
                return;
            }
            default: ADD_FAILURE() << "field " << def[i];
            }
        }
    }

    std::mt19937 m_rng;
};

// The Error lines logged since the capture was last read, as "2:text".
inline std::vector<std::string> ErrorLines(CLogCapture& log) {
    std::vector<std::string> lines;
    for (const std::u16string& line : log.Lines())
        if (line[0] == u'2') lines.emplace_back(line.begin(), line.end());
    return lines;
}

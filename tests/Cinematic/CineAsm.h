// A small assembler of cinematic scripts, written from the statement table: each statement is its code, then
// (except for the token statements 8 and 9) the group byte when the header asks for one, the scene byte and the
// time in milliseconds, then its own fields at the widths below. Strings are zero-terminated UTF-16.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

class CineAsm {
public:
    using Arg = std::variant<uint32_t, std::u16string>;

    explicit CineAsm(bool grouped = false) : m_grouped(grouped) { m_bytes.push_back(grouped ? 1 : 0); }

    // A statement of the scene at ms, in group 0.
    CineAsm& Add(uint8_t code, uint8_t scene, uint32_t ms, std::vector<Arg> args = {}) {
        return AddIn(0, code, scene, ms, std::move(args));
    }
    CineAsm& AddIn(uint8_t group, uint8_t code, uint8_t scene, uint32_t ms, std::vector<Arg> args = {}) {
        m_bytes.push_back(code);
        if (m_grouped) m_bytes.push_back(group);
        m_bytes.push_back(scene);
        Put(4, ms);
        return Fields(code, args);
    }
    // Statement 8 (x, y, z) or 9 (x, y): a position token, without the common prefix.
    CineAsm& Token(uint8_t code, uint8_t token, std::vector<Arg> coordinates) {
        m_bytes.push_back(code);
        m_bytes.push_back(token);
        for (const Arg& arg : coordinates)
            Put(4, std::get<uint32_t>(arg));
        return *this;
    }
    // Raw bytes, for damaged scripts.
    CineAsm& Raw(std::vector<uint8_t> bytes) {
        m_bytes.insert(m_bytes.end(), bytes.begin(), bytes.end());
        return *this;
    }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }

private:
    CineAsm& Fields(uint8_t code, const std::vector<Arg>& args) {
        const std::string& widths = Widths().at(code);
        size_t i = 0;
        for (char width : widths) {
            if (width == ' ') continue;
            const Arg& arg = args.at(i++);
            if (width == 's') {
                for (char16_t c : std::get<std::u16string>(arg))
                    Put(2, c);
                Put(2, 0);
            } else {
                Put(width - '0', std::get<uint32_t>(arg));
            }
        }
        return *this;
    }
    void Put(unsigned bytes, uint32_t value) {
        for (unsigned i = 0; i < bytes; ++i)
            m_bytes.push_back((uint8_t)(value >> 8 * i));
    }
    static const std::map<uint8_t, std::string>& Widths() {
        static const std::map<uint8_t, std::string> widths = {
            {1, "4"},        {10, "2"},     {11, "2"},     {12, "2 1"},   {13, "1 1 2"}, {14, "4 1"},   {15, "4 4 1"},
            {16, "4 1"},     {17, "4 4 1"}, {18, "4 1"},   {19, "4 4 1"}, {20, "2 2 2"}, {21, "1 4"},   {22, "1 1 4"},
            {23, "2 2 1 1"}, {24, "1"},     {25, "1 1"},   {26, "1"},     {27, "4"},     {28, ""},      {29, "1 1"},
            {30, "1 1"},     {31, "1 1 1"}, {32, "1"},     {33, "1"},     {34, "s 1"},   {37, "4 1 2"}, {40, "4 s"},
            {41, "4 s s"},   {44, "4 1"},   {50, "4 4"},   {51, "4 4"},   {52, "4 4 4"}, {53, "4 4 4"}, {54, "4"},
            {55, "4 4"},     {56, "4 4"},   {57, "4 4 1"}, {58, "4 4"},   {76, "s s 2"}, {82, "2"},     {83, "1"},
            {84, "1 1"},     {85, "2"},     {86, "1 1 1"}, {89, "1"},     {90, "1"},
        };
        return widths;
    }

    bool m_grouped;
    std::vector<uint8_t> m_bytes;
};

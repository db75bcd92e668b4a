// The file servers' dependency table, for the loopback peer's tests and the content kit: a zero header word, then
// each record {file id, base id, the base ids it depends on} ended by a 0 word, little-endian.
#pragma once
#include <cstdint>
#include <vector>

struct DepTableRecord {
    uint32_t fileId;
    uint32_t baseId;
    std::vector<uint32_t> deps;
};

inline std::vector<uint8_t> DepTableBytes(const std::vector<DepTableRecord>& records) {
    std::vector<uint8_t> table(4, 0);
    auto add = [&table](uint32_t value) {
        for (int i = 0; i < 4; ++i)
            table.push_back((uint8_t)(value >> (8 * i)));
    };
    for (const DepTableRecord& record : records) {
        add(record.fileId);
        add(record.baseId);
        for (uint32_t dep : record.deps)
            add(dep);
        add(0);
    }
    return table;
}

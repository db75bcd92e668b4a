// Plain wire bytes of the game connection layer's messages, worked out by hand from the wire format (u16 id,
// bit 15 set on the client's; then the fields little-endian), so that a misreading that the client and the
// test peer share is still caught.
#pragma once
#include <cstdint>
#include <vector>

// Client 9 {frame rate 40, gamepad 0}.
const std::vector<uint8_t> kGoldenFrameRate = {
    0x09, 0x80,             // id 9 | 0x8000
    0x28, 0x00, 0x00, 0x00, // 40
    0x00, 0x00, 0x00, 0x00, // no gamepad
};
// Client 8, the goodbye: the id alone.
const std::vector<uint8_t> kGoldenGoodbye = {0x08, 0x80};
// Server 10 {transaction 77, status 0}.
const std::vector<uint8_t> kGoldenTransResult = {
    0x0A, 0x00,             // id 10
    0x4D, 0x00, 0x00, 0x00, // 77
    0x00, 0x00, 0x00, 0x00, // status 0
};
// Server 13 {6000 ms}.
const std::vector<uint8_t> kGoldenPing6000 = {0x0D, 0x00, 0x70, 0x17, 0x00, 0x00};
// Server 14 {1, 2, "Hi", ""}.
const std::vector<uint8_t> kGoldenText = {
    0x0E, 0x00,                         // id 14
    0x01, 0x00, 0x00, 0x00,             // 1
    0x02, 0x00, 0x00, 0x00,             // 2
    0x02, 0x00, 0x48, 0x00, 0x69, 0x00, // 2 characters: 'H', 'i'
    0x00, 0x00,                         // 0 characters
};

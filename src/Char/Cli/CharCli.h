// The character client: the game server's character messages and the state they fill.
#pragma once
#include <cstdint>

constexpr unsigned CHAR_CLI_PREF_DATA_BYTES = 256;
constexpr unsigned CHAR_COMPASS_KNOTS = 16;

// Start-up: the slot constructors and destructors of the game modules' contexts.
void CharCliRegister();
// Start-up, before the first game connection: the character rows of the game channel.
void CharMsgRegister();

// Senders; each is dropped while no game connection is up.
void CharCliClearActiveQuest();
void CharCliSetActiveQuest(uint32_t quest, bool flag);
// Knots hold y in the high 16 bits and x in the low; at most CHAR_COMPASS_KNOTS.
void CharCliSendCompass(uint32_t value, unsigned knotCount, const uint32_t* knots);
// The character's preference blob; bytes at most CHAR_CLI_PREF_DATA_BYTES.
void CharCliSetPrefData(const void* data, unsigned bytes);
// Also remembered as the last sent position.
void CharCliReportPosition(float x, float y, uint32_t plane);

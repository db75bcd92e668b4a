// The character client: the game server's character messages and the state they fill.
#pragma once
#include <cstdint>

#include "Char/Cli/CharMsgSend.h"

constexpr unsigned CHAR_CLI_PREF_DATA_BYTES = 256;
constexpr unsigned CHAR_COMPASS_KNOTS = 16; // knots of one compass drawing
constexpr unsigned CHAR_MAX_TRANSACT_ITEM_COUNT = 16;

// Start-up: the slot constructors and destructors of the game modules' contexts.
void CharCliRegister();
// Start-up, before the first game connection: the game modules' rows of the game channel.
void CharMsgRegister();

// Senders with more to do than send; like those of CharMsgSend.h, each is dropped while no game connection is up.
// The character's preference blob; bytes at most CHAR_CLI_PREF_DATA_BYTES.
void CharCliSetPrefData(const void* data, unsigned bytes);
// Also remembered as the last sent position.
void CharCliReportPosition(float x, float y, uint32_t plane);

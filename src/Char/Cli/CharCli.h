// The character client: the game server's character messages.
// FIXME: the character client is not built yet; its calls are recorded in the call log.
#pragma once

// Start-up: the character context's slot constructor and destructor.
void CharCliRegister();

constexpr unsigned CHAR_CLI_PREF_DATA_BYTES = 256;

// Sends the character's preference blob to the game server; bytes at most CHAR_CLI_PREF_DATA_BYTES.
void CharCliSetPrefData(const void* data, unsigned bytes);

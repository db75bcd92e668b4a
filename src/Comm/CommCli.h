// The command module: typed commands to the game server, which may ask the client to pass one of them on to the
// authentication server; coded texts posted to the chat log; the text ids of command and chat result codes.
#pragma once
#include <cstdint>

#include "Engine/Agent/Agent.h"
#include "Engine/Text/Text.h"

constexpr unsigned COMM_TYPES = 15;           // chat channels 0-14
constexpr unsigned COMM_CLI_PENDING = 16;     // commands kept for the server's forward requests
constexpr unsigned COMM_CLI_TEXT_CHARS = 138; // client message 100's text field, terminator included

// Keeps a copy in the ring (the 17th command replaces the first) and sends it with the agent, cut to the field.
void CommCliSendCommand(const char16_t* text, AgentId agent);
// Player ids in parameters of types 13-15 become their names; UI_MSG_CHAT_LOG_TEXT with no sender.
void CommCliShowCodedText(unsigned channel, const CodedString* codedText);
TextStringId CommCliGetErrorText(unsigned code);
// A map session ended: the ring is emptied.
// Also called CommCliResetGame.
void CommCliClear();
void CommCliFree();

// A server's text made fit for a coded text's literal parameter: characters 1-9 become spaces.
void CommCliCleanText(char16_t* text);

// The message id of an EVENT_MSG payload; its data copied into the record, cut to the record's size and zero-filled
// past the data, so that a short or long event is read within both bounds.
unsigned CommCliReadEvent(const void* payload, void* record, unsigned bytes);

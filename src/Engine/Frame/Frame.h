// The frame system: the retained tree of UI frames.
// FIXME: the frame system is not built yet; its calls are recorded in the call log.
#pragma once

constexpr unsigned FRAME_KEY_REMAP_KEYS = 117;

// Sends a game-logic message (0x10000000 and up) with its payload to every frame registered for it.
void FrameBroadcastMsg(unsigned msgId, const void* data, void* result);
// Replaces the key remap table; count must be FRAME_KEY_REMAP_KEYS.
void FrameSetKeyRemapTable(unsigned count, const unsigned* table);

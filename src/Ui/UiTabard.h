// The guild tabard view: a guild's cape drawn in the guild's colours, optionally under an overlay, in the largest
// centred 1:2 rectangle of the frame. Views of the same cape share one cache entry and one material. UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/Gr.h"

struct GuildCape;

enum : unsigned {
    UI_TABARD_STYLE_OWN_GUILD = 0x1000, // shows the player's guild cape and follows its changes
    UI_TABARD_STYLE_REDUCED = 0x2000,   // the cape texture at half resolution
    UI_TABARD_STYLE_OVERLAY = 0x4000,
};
// Message 84 sets the tabard (data: UiTabardShow); message 85 answers the view's cache id (result: u32, 0 none).
// The create parameter is an optional UiTabardShow.
constexpr unsigned UI_TABARD_MSG_SHOW = FRAME_MSG_EX;
constexpr unsigned UI_TABARD_MSG_GET_ID = FRAME_MSG_EX + 1;
struct UiTabardShow {
    uint32_t color;
    const GuildCape* cape; // null: drawn without guild colours
};
// Also called UiCapeViewProc and UiTabardGuildProc.
unsigned UiTabardViewProc(const FrameMsgHdr* hdr, void* data, void* result);

// The shared tabards: a 36-byte description keys a counted entry whose material is made by the first draw.
struct TabardDesc {
    uint32_t color;
    uint32_t flags; // TABARD_FLAG_
    uint32_t cape[7];
};
enum : uint32_t {
    TABARD_FLAG_NO_CAPE = 0x1,
    TABARD_FLAG_REDUCED = 0x2,
    TABARD_FLAG_OVERLAY = 0x4,
};
unsigned TabardCacheAcquire(const TabardDesc& desc);
void TabardCacheRelease(unsigned tabardId);
HGrMaterial TabardCacheGetMaterial(unsigned tabardId); // a new reference

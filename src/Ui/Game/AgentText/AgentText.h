// Texts over agents: name plates, party markers, images, speech bubbles, rising texts and the model floaters. Each
// is a child frame of the in-game view that follows its agent's projection into the view; plates, markers and
// bubbles (and apart from them the images) are pushed up so that they do not cover each other, floaters spread
// sideways. The module lives as long as the in-game view; UI thread only.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

// Called by the in-game view at its creation and destruction.
void AtInitialize();
void AtShutdown();
// Once per rendered frame, with the camera's view and projection on the transform stacks: keeps that camera for the
// texts' projections until the next call and places the texts of both placement sets.
void AtUpdate();

// Create parameters: the agent view's payloads (AvMarkerMsg, AvFloaterMsg, AvFloatNumberMsg), CharSpeechBubble, and
// the two below.
struct AtPartyCreate {
    uint32_t player;
    uint32_t memberCount;
    uint32_t color;
};
struct AtImageCreate {
    uint32_t agent;
    HFrameImageList list;
    unsigned index;
    float offsetX, offsetY;
    float width, height;
};

unsigned AtNameProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AtPartyProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AtImageProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AtMonologProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AtFloatProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AtModelNumberProc(const FrameMsgHdr* hdr, void* data, void* result);
unsigned AtModelTextProc(const FrameMsgHdr* hdr, void* data, void* result);

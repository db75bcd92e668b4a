// The performance display: a text with frame and traffic figures refreshed every second, and a graph of the sound
// system's statistics sampled every rendered frame. Every display frame shares one graph and one refresh timer,
// which live while any display does. UI thread only.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned GmPerfProc(const FrameMsgHdr* hdr, void* data, void* result);

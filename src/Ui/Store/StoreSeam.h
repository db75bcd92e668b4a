// The store's pages that are not built yet (StoreSeam.cpp): each a plain frame until its own module replaces it.
#pragma once
#include "Engine/Frame/Frame.h"

unsigned StoreCreateLoginProc(const FrameMsgHdr* hdr, void* data, void* result); // CCreateLogin
unsigned StoreCreateNewProc(const FrameMsgHdr* hdr, void* data, void* result);   // CCreateNew
unsigned StoreSkillListProc(const FrameMsgHdr* hdr, void* data, void* result);   // CSkillList

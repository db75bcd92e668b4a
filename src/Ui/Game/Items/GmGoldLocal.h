// What the gold display and the gold edit control share: the two coins, 32 by 32 each, cut from one art.
#pragma once
#include "Ui/Game/Items/GmGold.h"

constexpr uint32_t GM_GOLD_COIN_ART = 151372;
enum : unsigned {
    GM_GOLD_IMAGE_PLATINUM = 0,
    GM_GOLD_IMAGE_GOLD = 1,
};
// The coins' image list lives while a frame class of either control does.
void GmGoldCoinsAddRef();
void GmGoldCoinsRelease();
HFrameImageList GmGoldCoins();

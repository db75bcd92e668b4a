// The download windows' artwork, made at build time by tools/SplashArt.cpp.
#pragma once
#include <cstdint>

#include "Download/DnDlg.h"

extern const DnPicture DnPictureFolder;          // 16 x 16
extern const DnPicture DnPictureStatus;          // 80 x 64
extern const DnPicture DnPictureLogo;            // 460 x 136
extern const DnPicture DnPictureLogoTraditional; // 512 x 360

extern const uint8_t DnSplashArtBackground[]; // JPEG
extern const unsigned DnSplashArtBackgroundBytes;
extern const uint8_t DnSplashArtLogo[]; // PNG
extern const unsigned DnSplashArtLogoBytes;
extern const uint8_t DnSplashArtBarFill[]; // PNG
extern const unsigned DnSplashArtBarFillBytes;

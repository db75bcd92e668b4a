// The sound system.
// FIXME: the sound system is not built yet; its calls are recorded in the call log.
#pragma once

enum : unsigned {
    SND_DEVICE_AUTO = 0,
    SND_DEVICE_SME = 1,
    SND_DEVICE_DSOUND = 2,
    SND_DEVICE_MUTE = 3,
    SND_DEVICE_NONE = 4,
};

enum : unsigned {
    SND_PARAM_OUTPUT_ASIO = 0x30027BEA,
    SND_PARAM_OUTPUT_WINMM = 0x30311CD0,
    SND_PARAM_FAST_BUFFER = 0x636FFF0F,
};

void SndSetDevice(unsigned device); // before SndInit
void SndSetParam(unsigned key, unsigned value);
// Archive files named by their id in the 3-character form.
void SndLoadEnvironments(const char16_t* fileName);
void SndLoadCategories(const char16_t* fileName);
void SndInit(unsigned flags);
void SndShutdown();
void SndSetFocusMode(unsigned mode); // 1 focused, 0 not

// The outputs that need no sound device, each with one driver and every sample format: "SME NoSound Output"
// mixes in real time into a ring nobody plays, paced by the millisecond clock through the mixer thread; the
// non-real-time one mixes one block per system update; the wave writer does the same and appends each block to a
// RIFF/WAVE file ("smeoutput.wav" in the current folder unless the driver data names another).
#pragma once

struct SmeOutputDesc;

const SmeOutputDesc* SmeNoSoundOutputDescription();
const SmeOutputDesc* SmeNoSoundNrtOutputDescription();
const SmeOutputDesc* SmeWavWriterNrtOutputDescription();

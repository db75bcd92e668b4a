// The WASAPI output: the automatic output on the newest platform, played through the audio-device service and
// refilled block by block from the timer driver.
#pragma once
#include <cstdint>

#include "SmeOutput.h"

struct SmeTimerOutput;
struct SmeOsTimer;

const SmeOutputDesc* SmeWasapiOutputDescription();
// The timer driver that refills the output, whose ticks a test runs by hand.
SmeTimerOutput* SmeWasapiTimer(SmeOutput* output);
// The capture's periodic timer while it records, whose ticks a test runs by hand.
SmeOsTimer* SmeWasapiCaptureTimer(SmeOutput* output);

// The device buffer asked for at init, in units of 100 ns: the whole DSP ring's duration.
int64_t SmeWasapiBufferDuration(uint32_t blockLength, int blockCount, int rate);
// An endpoint id: "{0.0.0.00000000}." and a GUID in braces made from the device's name, the same on every run.
void SmeWasapiEndpointId(const char* device, char* id, int capacity);
// The GUID in an endpoint id, read from characters 18 to 53.
void SmeWasapiEndpointGuid(const char* id, SmeGuid* guid);

// The WinMM output: a polled output whose one looping ring the device plays endlessly while the engine's mixer
// thread refills it behind the play position; capture runs through 100 buffers of 5 ms.
#pragma once
#include "SmeOutput.h"

const SmeOutputDesc* SmeWinMMOutputDescription();

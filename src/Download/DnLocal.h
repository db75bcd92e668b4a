// What the download system's units call of each other.
#pragma once
#include <cstdint>

// Downloads were disabled: the queued requests go, their tasks run on.
void DnRequestDropAll();

// Whether the servers' program file replaces this executable.
bool DnIsOutOfDate(uint32_t programFileId);

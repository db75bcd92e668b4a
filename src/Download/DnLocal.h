// What the download system's units call of each other.
#pragma once

// Downloads were disabled: the queued requests go, their tasks run on.
void DnRequestDropAll();

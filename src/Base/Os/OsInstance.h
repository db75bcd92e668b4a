// The single-instance rule: one running copy of the client per window title, user and display.
#pragma once

// 0: this process is the only instance and goes on. 1: it must stop; *failed is 0 when another instance
// with a window exists (its window was raised), 1 when the rule could not tell or the other instance
// neither showed a window nor ended within a second. The lock is kept for the life of the process.
// Also called MainCheckSingleInstance.
unsigned OsCheckSingleInstance(const char* title, unsigned* failed);
// Records in the lock whether this instance's window with the checked title is up, which is how a
// later instance knows that there is a window to raise.
void OsSingleInstanceSetWindow(bool shown);
// Raises the window of another instance by its title; the window layer installs it where it can.
using OsSingleInstanceRaiseProc = void (*)(const char* title);
void OsSingleInstanceSetRaiseProc(OsSingleInstanceRaiseProc proc);

// The local content archive and the read-only snapshot beside it, opened once for the download system: the
// repair window while the archive layer repairs the archive, and the copy of install discs into it.
#pragma once
#include <cstdint>

struct ExeFileArchive;

// Takes a reference either way; full opens the archives unless they are open. False when the archive cannot be
// opened (after the error box), or at once when the program may not install.
bool DnArchiveOpen(bool full);
void DnArchiveRelease();              // the last reference closes the archives
void DnArchiveSetAutoCommit(bool on); // nothing without an open archive
ExeFileArchive* DnArchiveGetArchive();
ExeFileArchive* DnArchiveGetSnapshot(); // null when there is none
// False when a disc prompt was cancelled; true when every disc was copied or there is no disc folder.
bool DnArchiveInstallFromDisc();
// The archive layer's repair progress, on the opening thread.
void DnArchiveRepairProgress(uint64_t done, uint64_t total);

#ifdef VANDREL_TEST_HOOKS
// Tests: the folder the archives lie in (null: the program's folder), and the rights check.
void DnArchiveSetFolderForTest(const char16_t* folder);
void DnArchiveSetAdminCheckForTest(unsigned (*check)());
#endif

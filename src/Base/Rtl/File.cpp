// File objects over the file layer: handles of archives, of files inside them and of loose files; the default
// archive and the source archives behind it.
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Exe/ExeFileLocal.h"
#include "Base/Rtl/FileLocal.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Prop.h"

using namespace IFile;

// Changed only on a thread without a property context, during start-up and shutdown.
static CFile* s_defaultArchive;
// Borrowed pointers: adding takes no reference, so ~CFile must take an archive out before its
// memory goes.
static TArray<CFile*> s_sourceArchives; // in the order added

// Runs when the last reference is released. The globals forget the object first, so that no search
// can reach an archive the file layer has closed.
IFile::CFile::~CFile() {
    ASSERT(!m_lockCount);
    ASSERT((m_archive != NULL) != (m_standalone != NULL));
    if (s_defaultArchive == this) {
        ASSERT(PropIsDefault());
        s_defaultArchive = nullptr;
    }
    for (unsigned index = 0; index < s_sourceArchives.Count(); ++index) {
        if (s_sourceArchives[index] != this) continue;
        ASSERT(PropIsDefault());
        // Keeps the rest in the order added, on which the search from the newest archive depends.
        s_sourceArchives.DeleteOrdered(index);
        break;
    }
    // An archive handle and a file inside an archive both have m_archive set; only a nonzero
    // m_fileId tells them apart.
    if (m_standalone)
        ExeFileCloseStandalone(m_standalone);
    else if (m_fileId)
        ExeFileClose(m_archive, m_fileId, m_stream, &m_opened);
    else
        ExeFileArchiveRelease(m_archive);
}

static CFile* GetFile(HFile file) {
    CFile* filePtr = (CFile*)HandleGetObject(file, FILE_KEY);
    ASSERT(filePtr);
    return filePtr;
}

// A null handle is the default archive.
static CFile* GetArchive(HArchive archive) {
    CFile* archivePtr = archive ? (CFile*)HandleGetObject(archive, FILE_KEY) : s_defaultArchive;
    ASSERT(archivePtr);
    // Files and archives share FILE_KEY, so the key check lets an HFile through; this turns away
    // loose files and files inside an archive.
    ASSERT(archivePtr->m_archive && !archivePtr->m_fileId);
    return archivePtr;
}

// The object's first reference belongs to the returned handle, so closing the last handle closes
// the file. Exactly one of archive and standalone must be non-null, as ~CFile asserts.
static HFile NewFile(ExeFileArchive* archive, ExeFileLoose* standalone, uint32_t fileId, unsigned stream,
                     unsigned flags, unsigned opened) {
    CFile* file = new (__FILE__, __LINE__) CFile;
    file->m_archive = archive;
    file->m_standalone = standalone;
    file->m_fileId = fileId;
    file->m_stream = (uint8_t)stream;
    file->m_flags = flags;
    file->m_opened = opened;
    return (HFile)HandleCreate(file, "HFile", FILE_KEY, nullptr, nullptr);
}

static bool TryOpen(const CFile& source, uint32_t fileId, unsigned stream, unsigned flags, unsigned* opened) {
    // Read and write access must be a subset of what the archive was opened with: a write open on
    // a read-only archive leaves the write bit standing and asserts.
    ASSERT(!(flags & (FILE_OPEN_READ | FILE_OPEN_WRITE) & ~source.m_flags));
    *opened = 0;
    return ExeFileOpen(source.m_archive, fileId, stream, flags, opened);
}

// Tries the archive asked for, then, for a read from the default archive, the source archives. The
// new file keeps the pointer of the archive that had it, so later reads go straight there.
HFile FileOpenArchive(HArchive archive, uint32_t fileId, unsigned stream, unsigned flags, unsigned* error) {
    CFile* archivePtr = GetArchive(archive);
    ASSERT(fileId);
    ASSERT(stream <= 0xFF);
    // Writes go to the archive asked for; only reads may be served from behind it.
    bool searchSources = !archive && !(flags & FILE_OPEN_WRITE);
    if (error) *error = FILE_SUCCESS;
    unsigned opened;
    if (TryOpen(*archivePtr, fileId, stream, flags, &opened))
        return NewFile(archivePtr->m_archive, nullptr, fileId, stream, flags, opened);
    // Newest first: with three archives the indexes are 2, 1, 0. When searchSources is false the
    // loop never starts.
    for (unsigned index = s_sourceArchives.Count(); searchSources && index--;) {
        const CFile& source = *s_sourceArchives[index];
        ASSERT(source.m_archive);
        if (TryOpen(source, fileId, stream, flags, &opened))
            return NewFile(source.m_archive, nullptr, fileId, stream, flags, opened);
    }
    if (error) *error = 2;
    return nullptr;
}

HFile FileOpenId(uint32_t fileId, unsigned flags, unsigned* error) {
    return FileOpenArchive(nullptr, fileId, 0, flags, error);
}

HFile FileOpen(const char16_t* path, unsigned flags, unsigned* error) {
    ASSERT(path);
    unsigned stream = 0;
    // Tested first because a short name encodes an id and is no name on disk. Id 0 means an
    // ordinary path.
    if (uint32_t fileId = ExtractArchiveFileId(path, &stream))
        return FileOpenArchive(nullptr, fileId, stream, flags, error);
    char16_t fullPath[MAX_PATH];
    if (!PathFromString(fullPath, path, arrsize(fullPath))) {
        if (error) *error = 3;
        return nullptr;
    }
    ExeFileLoose* standalone = ExeFileOpenStandalone(fullPath, flags, error);
    return standalone ? NewFile(nullptr, standalone, 0, 0, flags, 0) : nullptr;
}

HArchive FileOpenArchiveFile(const char16_t* path, unsigned flags, unsigned* error, ExeFileProgressProc callback) {
    ASSERT(path);
    ASSERT(!ExtractArchiveFileId(path, nullptr));
    char16_t fullPath[MAX_PATH];
    if (!PathFromString(fullPath, path, arrsize(fullPath))) {
        if (error) *error = 3;
        return nullptr;
    }
    ExeFileArchive* archive = ExeFileOpenArchive(fullPath, flags, error, callback);
    if (!archive) return nullptr;
    // Filled here and not by NewFile, which would label the handle an HFile. m_fileId stays 0, the
    // mark of an archive handle.
    CFile* file = new (__FILE__, __LINE__) CFile;
    file->m_archive = archive;
    // The file layer always opens an archive for reading.
    file->m_flags = flags | FILE_OPEN_READ;
    return (HArchive)HandleCreate(file, "HArchive", FILE_KEY, nullptr, nullptr);
}

void FileSetDefaultArchive(HArchive archive) {
    ASSERT(PropIsDefault());
    // No reference is taken, so the archive's handle must stay open as long as it is the default.
    // Null resolves to the present default and so cannot clear it; only ~CFile does.
    s_defaultArchive = GetArchive(archive);
}

bool FileHasDefaultArchive() {
    return s_defaultArchive != nullptr;
}

void FileAddSourceArchive(HArchive archive) {
    ASSERT(PropIsDefault());
    // GetArchive would turn null into the default archive and list it as a source behind itself.
    ASSERT(archive);
    s_sourceArchives.Add(GetArchive(archive));
}

const void* FileLock(HFile file, unsigned* bytes) {
    CFile* filePtr = GetFile(file);
    ASSERT(filePtr->m_flags & FILE_OPEN_READ);
    ASSERT(bytes);
    const void* data = filePtr->m_standalone
                           ? ExeFileReadStandalone(filePtr->m_standalone, bytes)
                           : ExeFileRead(filePtr->m_archive, filePtr->m_fileId, filePtr->m_stream, bytes);
    ++filePtr->m_lockCount;
    return data;
}

const char16_t* FileReadText(HFile file, unsigned* bytes) {
    unsigned dataBytes;
    const void* data = FileLock(file, &dataBytes);
    // Replaces the locked data when it converts them; the lock count stays.
    return (const char16_t*)ExeFileBufferToText(data, dataBytes, bytes);
}

// contents must be the pointer that FileLock or FileReadText returned, as the buffer is released
// through it and not through the file.
void FileUnlock(HFile file, const void* contents) {
    CFile* filePtr = GetFile(file);
    ASSERT(filePtr->m_flags & FILE_OPEN_READ);
    ASSERT(contents);
    ASSERT(filePtr->m_lockCount);
    --filePtr->m_lockCount;
    ExeFileBufferRelease(contents);
}

bool FileIsReady(HFile file) {
    CFile* filePtr = GetFile(file);
    ASSERT(filePtr->m_flags & FILE_OPEN_READ);
    if (filePtr->m_standalone) return ExeFileIsReadyStandalone(filePtr->m_standalone);
    return ExeFileIsReady(filePtr->m_archive, filePtr->m_fileId, filePtr->m_stream);
}

void FileWrite(HFile file, const void* buffer, unsigned bytes) {
    CFile* filePtr = GetFile(file);
    ASSERT(filePtr->m_flags & FILE_OPEN_WRITE);
    ASSERT(buffer);
    if (filePtr->m_standalone)
        ExeFileWriteStandalone(filePtr->m_standalone, buffer, bytes, (filePtr->m_flags & FILE_OPEN_CUT) != 0);
    else
        ExeFileWrite(filePtr->m_archive, filePtr->m_fileId, filePtr->m_stream, buffer, bytes, 0, &filePtr->m_opened);
}

// A file inside an archive has no time of its own here: it reports the whole archive's.
uint64_t FileGetTime(HFile file) {
    CFile* filePtr = GetFile(file);
    // Recorded when the OS file was opened and never changed, so read without the lock.
    return filePtr->m_standalone ? ExeFileGetTimeStandalone(filePtr->m_standalone) : filePtr->m_archive->writeTime;
}

uint64_t FileGetTime(HArchive archive) {
    ASSERT(archive);
    return GetArchive(archive)->m_archive->writeTime;
}

void* FileGetStore(HFile file) {
    CFile* filePtr = GetFile(file);
    return filePtr->m_standalone ? (void*)filePtr->m_standalone : (void*)filePtr->m_archive;
}

// Looks where a read open would. A hit may lie in a source archive, where write opens and
// FileDeleteId do not look.
bool FileExistsId(HArchive archive, uint32_t fileId, unsigned stream) {
    CFile* archivePtr = GetArchive(archive);
    ASSERT(fileId);
    if (ExeFileExists(archivePtr->m_archive, fileId, stream)) return true;
    for (unsigned index = s_sourceArchives.Count(); !archive && index--;) {
        if (ExeFileExists(s_sourceArchives[index]->m_archive, fileId, stream)) return true;
    }
    return false;
}

bool FileExistsPath(HArchive archive, const char16_t* path) {
    ASSERT(path);
    unsigned stream = 0;
    uint32_t fileId = ExtractArchiveFileId(path, &stream);
    // A loose path yields id 0 and so false, even if the file is on disk; the test also keeps 0
    // from the assert in FileExistsId.
    return fileId && FileExistsId(archive, fileId, stream);
}

// Deletes from one archive only: a copy in a source archive stays, and FileExistsId with a null
// archive still finds it.
bool FileDeleteId(HArchive archive, uint32_t fileId) {
    CFile* archivePtr = GetArchive(archive);
    ASSERT(fileId);
    return ExeFileDelete(archivePtr->m_archive, fileId);
}

bool FileDelete(const char16_t* path, unsigned* error) {
    ASSERT(path);
    unsigned ignored;
    if (!error) error = &ignored;
    if (uint32_t fileId = ExtractArchiveFileId(path, nullptr)) {
        bool deleted = FileDeleteId(nullptr, fileId);
        *error = deleted ? FILE_SUCCESS : 2;
        return deleted;
    }
    char16_t fullPath[MAX_PATH];
    if (!PathFromString(fullPath, path, arrsize(fullPath))) {
        *error = 3;
        return false;
    }
    return ExeFileDeleteStandalone(fullPath, error);
}

bool FileGetIdRange(HArchive archive, uint32_t fileId, uint32_t* lowest, uint32_t* highest) {
    CFile* archivePtr = GetArchive(archive);
    ASSERT(fileId);
    if (ExeFileGetLinkRange(archivePtr->m_archive, fileId, lowest, highest)) return true;
    // Walks in the order added, the reverse of the open search, and stops at the first archive
    // with an answer; ranges are not merged.
    for (unsigned index = 0; !archive && index < s_sourceArchives.Count(); ++index) {
        if (ExeFileGetLinkRange(s_sourceArchives[index]->m_archive, fileId, lowest, highest)) return true;
    }
    return false;
}

// Null sets it on the default archive alone; the source archives are left as they are.
void FileSetAutoCommit(HArchive archive, bool autoCommit) {
    ExeFileSetAutoCommit(GetArchive(archive)->m_archive, autoCommit);
}

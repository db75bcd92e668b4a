#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Os/OsReg.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"

namespace IInstall {

enum : unsigned {
    TASK_MACHINE = 1,
    TASK_USER = 2,
    TASK_OPTIONAL = 4,
    TASK_NOTIFY_SHELL = 8, // the desktop notices new files itself: kept for the flag values only
};
constexpr unsigned TASK_SCOPES = TASK_MACHINE | TASK_USER;

// Tasks of one scope are skipped once the other scope is settled; tasks of both scopes always run.
inline bool Admitted(unsigned scope, unsigned flags) {
    return !((scope & TASK_MACHINE) && (flags & TASK_USER)) && !((scope & TASK_USER) && (flags & TASK_MACHINE));
}

// The registry key of the install values: "Software\Quillmere\" and the product name; "" until set.
const char16_t* RegistryFolder();
// Keeps the installer texts and widens text 0 as the localized game name.
void SetTexts(const char* const* texts);
// Writes a UTF-8 text as a new file (or over an old one); false on any failure.
bool WriteTextFile(const char16_t* path, const char* text);

} // namespace IInstall

class InTask {
public:
    explicit InTask(unsigned flags) : m_flags(flags) {}
    virtual ~InTask() { m_link.Unlink(); }
    static void* operator new(size_t bytes) { return MemAlloc((unsigned)bytes, 0, __FILE__, __LINE__); }
    static void operator delete(void* task) { MemFree(task); }
    virtual bool Do() = 0;
    virtual void Undo() = 0;

    unsigned m_flags;
    TLink<InTask> m_link;
};

using InTaskList = TListDeclare<InTask, &InTask::m_link>;

class InTaskFolder : public InTask {
public:
    InTaskFolder(unsigned flags, const char16_t* path);
    bool Do() override;
    void Undo() override;

protected:
    char16_t m_path[MAX_PATH];
    // The outermost level that Do created, so that undoing an install never removes a folder that was there.
    char16_t m_created[MAX_PATH] = {};
    bool m_done = false;
};

class InTaskShortcutFolder : public InTaskFolder {
public:
    using InTaskFolder::InTaskFolder;
    void Undo() override {}
};

class InTaskExecutable : public InTask {
public:
    InTaskExecutable(unsigned flags, const void* data, unsigned bytes, const char16_t* path);
    bool Do() override;
    void Undo() override;

private:
    const void* m_data;
    unsigned m_bytes;
    char16_t m_path[MAX_PATH];
};

// A ".desktop" file: an application entry (target and optional arguments) or, with url, a link.
class InTaskShortcut : public InTask {
public:
    InTaskShortcut(unsigned flags, const char16_t* folder, const char16_t* name, const char16_t* target,
                   const char16_t* arguments);
    InTaskShortcut(unsigned flags, const char16_t* folder, const char16_t* name, const char* url);
    bool Do() override;
    void Undo() override;

private:
    char16_t m_linkPath[MAX_PATH];
    char16_t m_name[MAX_PATH];
    char16_t m_target[MAX_PATH] = {};
    char16_t m_arguments[MAX_PATH] = {};
    const char* m_url = nullptr;
};

class InTaskRegString : public InTask {
public:
    InTaskRegString(unsigned flags, HOsRegKey root, const char16_t* keyPath, const char16_t* valueName,
                    const char16_t* text);
    ~InTaskRegString() override;
    bool Do() override;
    void Undo() override;

protected:
    virtual void WriteValue();

    HOsRegKey m_root;
    HOsRegKey m_key = nullptr;
    char16_t m_keyPath[MAX_PATH];
    char16_t m_valueName[64];
    char16_t m_text[MAX_PATH] = {};
    // A key that was there before Do is never deleted when the install is undone.
    bool m_keyExisted = false;
};

// As a string task, with a 32-bit number value.
class InTaskRegNumber : public InTaskRegString {
public:
    InTaskRegNumber(unsigned flags, HOsRegKey root, const char16_t* keyPath, const char16_t* valueName,
                    uint32_t number);

private:
    void WriteValue() override;

    uint32_t m_number;
};

class InTaskDeleteFiles : public InTask {
public:
    InTaskDeleteFiles(unsigned flags, const char16_t* pattern);
    bool Do() override { return true; }
    void Undo() override;

private:
    char16_t m_pattern[MAX_PATH];
};

namespace IInstall {
// The tasks of an installation of exePath whose executable is written to writtenPath; with no data, the
// leftover files of the program are added for uninstalling.
void BuildTaskList(InTaskList* list, const char16_t* exePath, const char16_t* writtenPath, const void* data,
                   unsigned bytes);
void DestroyTaskList(InTaskList* list);
} // namespace IInstall

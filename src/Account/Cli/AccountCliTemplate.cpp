// The template store: template files under the user's data folder, listed on demand, each with a small id, its
// data cached once read. Names keep '\' between folders and match files ignoring ASCII case, as players expect of
// names; file paths use '/'.
#include <algorithm>
#include <cstdio>
#include <new>

#include "Account/Cli/AccountCliLocal.h"
#include "Base/Os/Linux/Install/Install.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Types.h"
#include "Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"

namespace {

// Indexed by the template type, so the order must follow the type codes. The separators are '/'
// because FolderPath appends these to a file path as they stand.
const char16_t* const s_directory[ACCOUNT_TEMPLATE_TYPES] = {u"Templates/Skills", u"Templates/Equipment"};
constexpr char16_t kExtension[] = u".txt";
// Longer files hold no code: a code has at most ACCOUNT_TEMPLATE_CODE_CHARS characters.
constexpr unsigned kMaxFileBytes = 4096;
// A type's m_state is 0 until its first load and again after an unload; only 0 lets
// AccountCliTemplateLoad run.
constexpr unsigned kStateLoading = 1;
constexpr unsigned kStateReady = 2;

// Gives a TArray the begin and end that a range-based for needs. Both pointers are taken once,
// before the first step, so a loop body must not add to or delete from the array it walks.
template <typename T> struct CRange {
    T* first;
    T* last;
    T* begin() const { return first; }
    T* end() const { return last; }
};
template <typename T> CRange<T> Each(TArray<T>& array) {
    return {array.Ptr(), array.Ptr() + array.Count()};
}
template <typename T> CRange<T> Each(TArray<T>* array) {
    return Each(*array);
}

AcctCliTemplate* Store() {
    return &AccountCliContextGet()->templates;
}

// Receivers get the address of this function's parameter, so the word can be read only while the
// broadcast runs. It holds a template id or, for UI_MSG_TEMPLATES_LOADED, a type.
void Broadcast(unsigned msgId, unsigned value) {
    FrameBroadcastMsg(msgId, &value, nullptr);
}

// The usable form of a name: no leading blanks or dots, no control characters nor any of .*:/<>|"? ('\' separates
// folders; '/' is taken as one), no trailing blanks. False when nothing is left.
bool CleanName(const char16_t* name, char16_t* clean) {
    while (*name && *name <= ' ')
        ++name;
    while (*name == '.')
        ++name;
    unsigned chars = 0;
    // The + 1 keeps room for the terminator; a longer name is cut, not refused.
    for (; *name && chars + 1 < MAX_PATH; ++name) {
        char16_t c = *name == '/' ? u'\\' : *name;
        if (c < ' ' || StrChr(u".*:/<>|\"?", c)) continue;
        clean[chars++] = c;
    }
    while (chars && clean[chars - 1] <= ' ')
        --chars;
    clean[chars] = 0;
    return chars != 0;
}

// False without a user folder: templates are then neither listed nor saved.
bool FolderPath(unsigned type, char16_t* path) {
    InGetUserDataPath(path, MAX_PATH);
    unsigned chars = StrLen(path);
    if (!chars) return false;
    if (chars && path[chars - 1] != '/') StrCat(path, u"/", MAX_PATH);
    StrCat(path, s_directory[type], MAX_PATH);
    return true;
}

// The file of a name: false when the path does not fit.
bool FilePath(unsigned type, const char16_t* name, char16_t* path) {
    if (!FolderPath(type, path)) return false;
    unsigned chars = StrLen(path);
    // The size of kExtension counts its terminator, so the sum is the whole buffer needed: a
    // folder of 20 characters and a name of 10 take 20 + 1 + 10 + 5 = 36. Checking first matters
    // because the loop below writes without a bound.
    if (chars + 1 + StrLen(name) + arrsize(kExtension) > MAX_PATH) return false;
    path[chars++] = '/';
    for (const char16_t* c = name; *c; ++c)
        path[chars++] = *c == '\\' ? u'/' : *c;
    path[chars] = 0;
    StrCat(path, kExtension, MAX_PATH);
    return true;
}

// The same name may exist once per store and type, so all three are compared. The name must
// already have been through CleanName, as the listed names have.
AccountTemplateRecord* FindTemplate(AcctCliTemplate* s, const char16_t* name, unsigned store, unsigned type) {
    for (AccountTemplateRecord* record : Each(s->templates))
        if (record->store == store && record->type == type && !StrCmpI(record->name, name)) return record;
    return nullptr;
}

AccountTemplateDir* FindDir(AcctCliTemplate* s, const char16_t* name, unsigned type) {
    for (AccountTemplateDir* dir : Each(s->dirs))
        if (dir->type == type && !StrCmpI(dir->name, name)) return dir;
    return nullptr;
}

// The list and the id manager both hold a pointer to this one allocation, so the record stays at
// its address until RemoveTemplate frees it. Zeroed memory marks the cache as not yet read. No
// message is sent: Save announces its own addition, and a load sends one message for the whole
// type.
AccountTemplateRecord* AddTemplate(AcctCliTemplate* s, const char16_t* name, unsigned store, unsigned type) {
    AccountTemplateRecord* record = (AccountTemplateRecord*)ALLOCZERO(sizeof(AccountTemplateRecord));
    record->id = s->m_templateIdManager.New(record);
    record->store = store;
    record->type = type;
    StrCopy(record->name, name, MAX_PATH);
    s->templates.Add(record);
    return record;
}

// The id is given back before the memory goes, since it is read from the record. Callers that
// broadcast the removal must have copied the id beforehand.
void RemoveTemplate(AcctCliTemplate* s, unsigned index) {
    AccountTemplateRecord* record = s->templates[index];
    s->templates.DeleteOrdered(index);
    s->m_templateIdManager.Free(record->id);
    MemFree(record);
}

AccountTemplateRecord* Record(unsigned templateId) {
    AcctCliTemplate* s = Store();
    ASSERT(s->m_templateIdManager.IsLive(templateId));
    return s->m_templateIdManager.Get(templateId);
}

// The path of every match, in byte order, relative to the folder, with '\' between folders.
void Find(const char16_t* folder, const char16_t* pattern, unsigned flags, TArray<PathFindEntry>* found) {
    char16_t search[MAX_PATH];
    StrPrintf(search, MAX_PATH, u"%s/%s", folder, pattern);
    PathFindFiles(found, search, flags | PATH_FIND_RECURSE);
    PathFindEntry* first = found->Ptr();
    // Sorting makes the order of ids, and the choice between names that differ only in case,
    // independent of the order in which the file system lists them.
    std::sort(first, first + found->Count(),
              [](const PathFindEntry& a, const PathFindEntry& b) { return StrCmp(a.path, b.path) < 0; });
    // The extra 1 is the '/' after the folder: with folder "a/Skills" the skip is 9, so
    // "a/Skills/PvE/Monk.txt" becomes "PvE/Monk.txt".
    unsigned skip = StrLen(folder) + 1;
    for (PathFindEntry& entry : Each(found)) {
        char16_t* relative = entry.path + (StrLen(entry.path) >= skip ? skip : StrLen(entry.path));
        // Source and destination overlap inside entry.path, so the text goes through a second
        // buffer.
        char16_t copy[MAX_PATH];
        StrCopy(copy, relative, MAX_PATH);
        StrCopy(entry.path, copy, MAX_PATH);
    }
}

// Fills the record's cache from its file. On failure the error is set and the cache stays or
// becomes zero, so the next request tries the file again.
bool ReadData(AccountTemplateRecord* record, unsigned* error) {
    char16_t path[MAX_PATH];
    char bytes[kMaxFileBytes + 1];
    unsigned count = 0;
    if (!FilePath(record->type, record->name, path) || !OsReadFileStart(path, bytes, kMaxFileBytes, &count)) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    // Eight-bit text: a byte above 0x7F stays above it and ends the code.
    char16_t code[kMaxFileBytes + 1];
    // The cast through uint8_t stops a signed char from being extended: byte 0xE9 becomes 0x00E9,
    // not 0xFFE9. A zero byte becomes a blank because it would otherwise end the string early.
    for (unsigned i = 0; i < count; ++i)
        code[i] = bytes[i] ? (char16_t)(uint8_t)bytes[i] : u' ';
    code[count] = 0;
    bool valid = record->type == ACCOUNT_TEMPLATE_TYPE_SKILL
                     ? AccountCliTemplateDecodeSkill(code, &record->cache.skill, error)
                     : AccountCliTemplateDecodeEquip(code, &record->cache.equip, error);
    if (!valid) {
        // A decoder may have filled part of the cache before it failed, and a first word other
        // than 0 would pass for valid data from then on.
        MemZero(&record->cache, sizeof record->cache);
        return false;
    }
    // Skills whose templateClass is not 1 are emptied in their slots, so the other skills keep
    // their positions.
    if (record->type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        for (uint32_t& skill : record->cache.skill.skill)
            if (skill && ConstSkillGetData(skill)->templateClass != 1) skill = 0;
    return true;
}

// Writes the file first and touches the list only once that has succeeded, so a failed save leaves
// records and their cached data as they were. The data must be the structure that belongs to type,
// and bytes its size.
bool Save(unsigned store, unsigned type, const char16_t* name, const void* data, unsigned bytes, bool overwrite,
          unsigned* error) {
    ASSERT(name);
    ASSERT(error);
    ASSERT(store < ACCOUNT_TEMPLATE_STORES);
    *error = ACCOUNT_TEMPLATE_OK;
    char16_t clean[MAX_PATH];
    if (!CleanName(name, clean)) {
        *error = ACCOUNT_TEMPLATE_ERROR_NAME;
        return false;
    }
    AcctCliTemplate* s = Store();
    // A file that differs only in case is the same template: keep its spelling.
    AccountTemplateRecord* record = FindTemplate(s, clean, store, type);
    if (record) StrCopy(clean, record->name, MAX_PATH);
    char16_t code[ACCOUNT_TEMPLATE_CODE_CHARS];
    if (type == ACCOUNT_TEMPLATE_TYPE_SKILL)
        AccountCliTemplateEncodeSkill(*(const AccountTemplateDataSkill*)data, code);
    else
        AccountCliTemplateEncodeEquip(*(const AccountTemplateDataEquip*)data, code);
    char16_t path[MAX_PATH];
    // PathCreateDirectory returns nonzero on failure; it also makes the subfolders that a name
    // such as "PvE\Monk" needs. Without overwrite, the disk is checked as well as the list,
    // because a file may exist that has not been listed.
    if (!FilePath(type, clean, path) || PathCreateDirectory(path, PATH_CREATE_PARENTS | PATH_CREATE_FOR_FILE) ||
        (!overwrite && (record || OsGetFileAttributes(path) != OS_FILE_ATTR_INVALID))) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    char text[ACCOUNT_TEMPLATE_CODE_CHARS];
    unsigned chars = 0;
    for (; code[chars]; ++chars)
        text[chars] = (char)code[chars];
    std::FILE* file = OsOpenPrivateFile(path);
    bool written = file && std::fwrite(text, 1, chars, file) == chars;
    // Buffered text may reach the disk only at fclose, so an error there counts as a failed write
    // even when fwrite took every character.
    if (file && std::fclose(file)) written = false;
    if (!written) {
        *error = ACCOUNT_TEMPLATE_ERROR_FILE;
        return false;
    }
    if (record) {
        MemCopy(&record->cache, data, bytes);
        Broadcast(UI_MSG_TEMPLATE_CHANGED, record->id);
    } else {
        record = AddTemplate(s, clean, store, type);
        // The cache is filled before the message goes out, so a listener that asks for the new
        // template's data gets it without reading the file.
        MemCopy(&record->cache, data, bytes);
        Broadcast(UI_MSG_TEMPLATE_ADDED, record->id);
    }
    return true;
}

// Directly inside the folder: the name begins with the path and holds no further '\'.
bool InFolder(const char16_t* name, const char16_t* filterPath) {
    unsigned chars = StrLen(filterPath);
    return !StrCmpI(name, filterPath, chars) && StrLen(name) >= chars && !StrChr(name + chars, '\\');
}

} // namespace

// Frees the records of every store and type and sends no messages, unlike
// AccountCliTemplateUnload, which clears one type and announces each template it removes.
void AccountCliTemplateStoreFree(AcctCliTemplate* s) {
    for (AccountTemplateRecord* record : Each(s->templates))
        MemFree(record);
    for (AccountTemplateDir* dir : Each(s->dirs))
        MemFree(dir);
    s->templates.Free();
    s->dirs.Free();
}

// Lists folders and names only; file contents are read when a template's data is first asked for.
// Does nothing when the type is already loading or loaded. Without a user folder both searches are
// skipped, yet the type still becomes ready, with nothing listed from disk.
void AccountCliTemplateLoad(unsigned type) {
    AcctCliTemplate* s = Store();
    ASSERT(type < arrsize(s->m_state));
    if (s->m_state[type]) return;
    // Set before the work starts, so a nested call for the same type returns at once.
    s->m_state[type] = kStateLoading;
    char16_t folder[MAX_PATH];
    char16_t clean[MAX_PATH];
    TArray<PathFindEntry> found;
    if (FolderPath(type, folder)) Find(folder, u"*", PATH_FIND_DIRECTORIES, &found);
    for (PathFindEntry& entry : Each(found)) {
        // CleanName also turns the '/' between folders into '\', the form that FindDir and
        // InFolder compare.
        if (!(entry.kind & PATH_KIND_DIRECTORY) || !CleanName(entry.path, clean) || FindDir(s, clean, type)) continue;
        AccountTemplateDir* dir = (AccountTemplateDir*)ALLOCZERO(sizeof(AccountTemplateDir));
        dir->id = s->m_templateDirIdManager.New(dir);
        dir->type = type;
        StrCopy(dir->name, clean, MAX_PATH);
        s->dirs.Add(dir);
    }
    found.Free();
    if (*folder) Find(folder, u"*.txt", PATH_FIND_FILES, &found);
    for (PathFindEntry& entry : Each(found)) {
        if (!(entry.kind & PATH_KIND_FILE)) continue;
        *PathFindExtension(entry.path) = 0;
        // The extension has to be cut before this call: CleanName drops dots, so "Monk.txt" would
        // turn into "Monktxt".
        if (!CleanName(entry.path, clean)) continue;
        // On a file system that tells case apart, "Monk.txt" and "monk.txt" can both exist. 'M'
        // sorts before 'm', so "Monk" is listed and "monk" is only logged.
        if (AccountTemplateRecord* record = FindTemplate(s, clean, ACCOUNT_TEMPLATE_STORE_LOCAL, type)) {
            LogMsgA(LOG_TYPE_ERROR, "AccountCliTemplateLoad: \"%S\" is listed once as \"%S\"", entry.path,
                    record->name);
            continue;
        }
        AddTemplate(s, clean, ACCOUNT_TEMPLATE_STORE_LOCAL, type);
    }
    // The state changes before the broadcast, so a listener that calls AccountCliTemplateIsReady
    // on the message is told true.
    s->m_state[type] = kStateReady;
    Broadcast(UI_MSG_TEMPLATES_LOADED, type);
}

bool AccountCliTemplateIsReady(unsigned type) {
    AcctCliTemplate* s = Store();
    ASSERT(type < arrsize(s->m_state));
    return s->m_state[type] == kStateReady;
}

void AccountCliTemplateUnload(unsigned type) {
    AcctCliTemplate* s = Store();
    ASSERT(type < arrsize(s->m_state));
    // Running backwards keeps the indexes still to be visited valid while DeleteOrdered closes the
    // gaps.
    for (unsigned i = s->dirs.Count(); i--;) {
        AccountTemplateDir* dir = s->dirs[i];
        if (dir->type != type) continue;
        s->dirs.DeleteOrdered(i);
        s->m_templateDirIdManager.Free(dir->id);
        MemFree(dir);
    }
    for (unsigned i = s->templates.Count(); i--;) {
        AccountTemplateRecord* record = s->templates[i];
        // Templates of other stores stay listed, since a later load brings back only the local
        // ones.
        if (record->type != type || record->store != ACCOUNT_TEMPLATE_STORE_LOCAL) continue;
        unsigned id = record->id;
        RemoveTemplate(s, i);
        Broadcast(UI_MSG_TEMPLATE_REMOVED, id);
    }
    s->m_state[type] = 0;
}

// Steps through the matching local templates in rising id order. Start with *templateId at 0 and
// pass each answer back in; 0 and false mark the end. The last answer must still be live at the
// next call, so fetch the following id before deleting a template.
bool AccountCliTemplateEnumInFolder(unsigned type, const char16_t* filterPath, unsigned* templateId) {
    ASSERT(filterPath);
    ASSERT(templateId);
    AcctCliTemplate* s = Store();
    ASSERT(!*templateId || s->m_templateIdManager.IsLive(*templateId));
    if (*templateId) {
        const AccountTemplateRecord* record = s->m_templateIdManager.Get(*templateId);
        ASSERT(record->type == type);
        ASSERT(record->store == ACCOUNT_TEMPLATE_STORE_LOCAL);
    }
    unsigned next = 0;
    // Finds the smallest id above the last one in a full pass, so the list's own order does not
    // matter: with ids 3, 7 and 5, the call after 3 gives 5.
    for (const AccountTemplateRecord* record : Each(s->templates))
        if (record->id > *templateId && (!next || record->id < next) && record->type == type &&
            record->store == ACCOUNT_TEMPLATE_STORE_LOCAL && InFolder(record->name, filterPath))
            next = record->id;
    *templateId = next;
    return next != 0;
}

// Works like AccountCliTemplateEnumInFolder, but does not require the last id to be live, so a
// folder that has gone does not stop the walk.
bool AccountCliTemplateDirEnum(unsigned type, const char16_t* filterPath, unsigned* dirId) {
    ASSERT(filterPath);
    ASSERT(dirId);
    AcctCliTemplate* s = Store();
    unsigned next = 0;
    for (const AccountTemplateDir* dir : Each(s->dirs))
        if (dir->id > *dirId && (!next || dir->id < next) && dir->type == type && InFolder(dir->name, filterPath))
            next = dir->id;
    *dirId = next;
    return next != 0;
}

// Returns only the part after the last '\'. The pointer leads into the record and ends with it, so
// copy the text if it must outlive a delete or an unload.
const char16_t* AccountCliTemplateGetName(unsigned templateId) {
    const char16_t* name = Record(templateId)->name;
    const char16_t* last = StrChrR(name, '\\');
    return last ? last + 1 : name;
}

// Unlike AccountCliTemplateGetName, this gives the whole path relative to the type's folder.
const char16_t* AccountCliTemplateDirGetName(unsigned dirId) {
    AcctCliTemplate* s = Store();
    ASSERT(s->m_templateDirIdManager.IsLive(dirId));
    return s->m_templateDirIdManager.Get(dirId)->name;
}

unsigned AccountCliTemplateGetType(unsigned templateId) {
    return Record(templateId)->type;
}

unsigned AccountCliTemplateGetStore(unsigned templateId) {
    return Record(templateId)->store;
}

void AccountCliTemplateGetFolderPath(unsigned type, char16_t* path, unsigned destChars) {
    ASSERT(path);
    ASSERT(type < ACCOUNT_TEMPLATE_TYPES);
    // FolderPath assumes a buffer of MAX_PATH characters, so the path is built locally and then
    // copied within the caller's destChars.
    char16_t folder[MAX_PATH];
    if (!FolderPath(type, folder)) folder[0] = 0;
    StrCopy(path, folder, destChars);
}

bool AccountCliTemplateGetSkillData(unsigned templateId, AccountTemplateDataSkill* data, unsigned* error) {
    ASSERT(data);
    ASSERT(error);
    AccountTemplateRecord* record = Record(templateId);
    ASSERT(ACCOUNT_TEMPLATE_TYPE_SKILL == record->type);
    *error = ACCOUNT_TEMPLATE_OK;
    MemZero(data, sizeof *data);
    // A primary profession of 0 means that the cache is unfilled. Only local templates can be read
    // from a file, so one of another store must have had its data since it was saved.
    if (!record->cache.skill.profPrimary) {
        ASSERT(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store);
        if (!ReadData(record, error)) return false;
    }
    *data = record->cache.skill;
    return true;
}

bool AccountCliTemplateGetEquipData(unsigned templateId, AccountTemplateDataEquip* data, unsigned* error) {
    ASSERT(data);
    ASSERT(error);
    AccountTemplateRecord* record = Record(templateId);
    ASSERT(record->type == ACCOUNT_TEMPLATE_TYPE_EQUIP);
    *error = ACCOUNT_TEMPLATE_OK;
    MemZero(data, sizeof *data);
    // itemCount serves as the filled mark, so a template that decodes to no items is read from its
    // file again on each call.
    if (!record->cache.equip.itemCount) {
        ASSERT(ACCOUNT_TEMPLATE_STORE_LOCAL == record->store);
        if (!ReadData(record, error)) return false;
    }
    *data = record->cache.equip;
    return true;
}

bool AccountCliTemplateSaveSkill(unsigned store, const char16_t* name, const AccountTemplateDataSkill& data,
                                 unsigned* error) {
    return Save(store, ACCOUNT_TEMPLATE_TYPE_SKILL, name, &data, sizeof data, true, error);
}

bool AccountCliTemplateSaveEquip(unsigned store, const char16_t* name, const AccountTemplateDataEquip& data,
                                 unsigned* error) {
    return Save(store, ACCOUNT_TEMPLATE_TYPE_EQUIP, name, &data, sizeof data, true, error);
}

// Saves under the new name, then deletes the old template, so a failed save leaves the old one in
// place. The result is a new record with a new id: listeners see an addition and then a removal,
// and templateId is dead afterwards. Since overwriting is off, a name already taken is refused,
// including the template's own name in different case.
void AccountCliTemplateRename(unsigned templateId, const char16_t* newName, unsigned* error) {
    ASSERT(newName);
    ASSERT(templateId);
    AccountTemplateRecord* record = Record(templateId);
    unsigned bytes = record->type == ACCOUNT_TEMPLATE_TYPE_SKILL ? sizeof(AccountTemplateDataSkill)
                                                                 : sizeof(AccountTemplateDataEquip);
    auto cache = record->cache; // the save may grow the list the record sits in
    if (!Save(ACCOUNT_TEMPLATE_STORE_LOCAL, record->type, newName, &cache, bytes, false, error)) return;
    AccountCliTemplateDelete(templateId, error);
}

bool AccountCliTemplateDelete(unsigned templateId, unsigned* error) {
    ASSERT(error);
    *error = ACCOUNT_TEMPLATE_OK;
    AcctCliTemplate* s = Store();
    AccountTemplateRecord* record = Record(templateId);
    ASSERT(record->type < arrsize(s_directory));
    // The file goes first; if that fails, the record stays listed and the caller gets
    // ACCOUNT_TEMPLATE_ERROR_FILE.
    if (record->store == ACCOUNT_TEMPLATE_STORE_LOCAL) {
        char16_t path[MAX_PATH];
        unsigned fileError;
        if (!FilePath(record->type, record->name, path) || !FileDelete(path, &fileError)) {
            *error = ACCOUNT_TEMPLATE_ERROR_FILE;
            return false;
        }
    }
    for (unsigned i = 0; i < s->templates.Count(); ++i)
        if (s->templates[i] == record) RemoveTemplate(s, i);
    // The record is already freed, so the message carries the caller's templateId.
    Broadcast(UI_MSG_TEMPLATE_REMOVED, templateId);
    return true;
}

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Base/Services/Profile.h"
#include "Chat/ChatLocal.h"
#include "Net/Const/ConstFilterChat.h"

namespace {

constexpr char16_t KIND_WORD = 'w';
constexpr char16_t KIND_ANYWHERE = 'a';
constexpr char16_t SECTION[] = u"ChatFilter";

ChatFilterState s_filter;

bool IsDelimiter(char16_t ch) {
    return !ch || StrChr(u" .,:;<>\"-", ch);
}

// True when the text was suppressed (emptied).
bool Apply(char16_t* text, const TArray<char16_t>& matches, bool suppress) {
    ASSERT(matches.Count() != 0);
    for (const char16_t* entry = matches.Ptr(); *entry; entry += StrLen(entry) + 1) {
        const char16_t* word = entry + 1;
        char16_t* found = const_cast<char16_t*>(StrStrI(text, word));
        if (!found) continue;
        unsigned chars = StrLen(word);
        if (entry[0] == KIND_WORD && ((found > text && !IsDelimiter(found[-1])) || !IsDelimiter(found[chars])))
            continue;
        if (suppress) {
            text[0] = 0;
            return true;
        }
        for (unsigned i = 0; i < chars; ++i)
            found[i] = '-';
    }
    return false;
}

void ApplyLists(char16_t* text, const ChatWordList& lists) {
    if (!Apply(text, lists.suppress, true)) Apply(text, lists.censor, false);
}

void Empty(ChatWordList* lists) {
    lists->censor.SetCount(0);
    lists->suppress.SetCount(0);
}

void Terminate(ChatWordList* lists) {
    lists->censor.Add(0);
    lists->suppress.Add(0);
}

bool GetFileBytes(const char16_t* path, uint64_t* bytes) {
    TArray<PathFindEntry> found;
    PathFindFiles(&found, path, PATH_FIND_FILES);
    if (!found.Count()) return false;
    *bytes = found[0].size;
    return true;
}

// The player's lists, looked at again once a second and read again only when the file grew. A missing file is looked
// for no more often: most players have none, and a window that filters thousands of texts would search the folder
// for each.
void UpdateUserLists(ChatFilterState* f) {
    unsigned now = TimeGetMs();
    if (f->userLooked && now - f->lastLookMs < CHAT_FILTER_RELOAD_MS) return;
    f->userLooked = true;
    f->lastLookMs = now;
    char16_t path[MAX_PATH];
    uint64_t bytes;
    if (!ChatUserPath(u"ChatFilter.ini", path, MAX_PATH) || !GetFileBytes(path, &bytes)) return;
    if (f->userLoaded && bytes <= f->userFileBytes) return;
    f->userFileBytes = bytes;
    Empty(&f->user);
    ChatFilterLoad(path, &f->user);
    Terminate(&f->user);
    f->userLoaded = true;
}

} // namespace

ChatFilterState* ChatFilterGet() {
    return &s_filter;
}

bool ChatFilterLoad(const char16_t* path, ChatWordList* lists) {
    HProfile profile = ProfileCreate();
    bool loaded = ProfileLoadFile(profile, path);
    if (loaded) {
        HProfKeyEnum keys = ProfileKeyEnumCreate(profile, SECTION);
        while (const char16_t* key = ProfileKeyEnumNext(keys)) {
            const char16_t* action = ProfileGetString(profile, SECTION, key, u"Censor", 0);
            TArray<char16_t>* list = !StrCmpI(action, u"Censor")     ? &lists->censor
                                     : !StrCmpI(action, u"Suppress") ? &lists->suppress
                                                                     : nullptr;
            // An empty word would match every text.
            if (!list || !*key) continue;
            const char16_t* match = ProfileGetString(profile, SECTION, key, u"", 1);
            list->Add(StrCmpI(match, u"Word") ? KIND_ANYWHERE : KIND_WORD);
            for (const char16_t* ch = key;; ++ch) {
                list->Add(*ch);
                if (!*ch) break;
            }
        }
        HandleClose(keys);
    }
    HandleClose(profile);
    return loaded;
}

void ChatFilterFree() {
    s_filter.user.censor.Free();
    s_filter.user.suppress.Free();
    s_filter.builtIn.censor.Free();
    s_filter.builtIn.suppress.Free();
    s_filter.userLooked = s_filter.userLoaded = s_filter.builtInLoaded = false;
    s_filter.userFileBytes = 0;
}

void ChatFilterText(char16_t* text, unsigned level) {
    ASSERT(text);
    FilterChatText(text, level);
    ChatFilterState* f = &s_filter;
    UpdateUserLists(f);
    if (f->userLoaded) ApplyLists(text, f->user);
    if (!level) return;
    if (!f->builtInLoaded && !NetGameClientGetStartMarker()) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CHAT_FILTER_CONTENT_FILE, path);
        if (!ChatFilterLoad(path, &f->builtIn)) LogMsg(LOG_TYPE_ERROR, u"Failed to load message of the day file.");
        Terminate(&f->builtIn);
        f->builtInLoaded = true;
    }
    if (f->builtInLoaded) ApplyLists(text, f->builtIn);
}

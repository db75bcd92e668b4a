/*
 * Censors or suppresses chat text against the player's own word lists and a built-in set, both
 * held in one shared state. ChatFilterText is the way in: it refreshes the player's lists and
 * applies them, then, unless the level is 0, loads the built-in lists once and applies those. A
 * list is filled by ChatFilterLoad and must be closed by ChatFilterEndLists, which also builds its
 * index, before Apply may read it. The index names candidate entries in one pass over the text,
 * and ApplyEntry confirms each with a real search.
 */
#include <algorithm>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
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

// The terminator counts as a delimiter, so a word at the very end of a text qualifies. So does
// '-', which lets a word entry match right beside text that was already censored.
bool IsDelimiter(char16_t ch) {
    return !ch || StrChr(u" .,:;<>\"-", ch);
}

constexpr unsigned MAX_CLASSES = 64;
constexpr unsigned MAX_FOUND = 64;

// Characters equal under StrStrI's folding share a key; characters from 256 on share 64 keys.
unsigned ClassKey(char16_t ch) {
    // Gives keys 256 to 319, which with the 256 direct ones fill classOf's 320 places; character
    // 1078 has 54 in its low six bits and gets key 310.
    if (ch >= 256) return 256 + (ch & 63);
    return ch >= 'A' && ch <= 'Z' ? ch + ('a' - 'A') : ch;
}

unsigned ClassOf(const ChatWordIndex& index, char16_t ch) {
    return index.classOf[ClassKey(ch)];
}

void BuildIndex(const TArray<char16_t>& list, ChatWordIndex* index) {
    index->entries.SetCount(0);
    index->dashed.SetCount(0);
    MemZero(index->classOf, sizeof index->classOf);
    unsigned classes = 1; // class 0: characters of no word
    // Steps from entry to entry until the list's extra terminator stands where a kind character
    // would. StrLen counts the kind character too: for wbad, 0, aad, 0, 0 the entries start at 0
    // and 5.
    for (const char16_t* entry = list.Ptr(); *entry; entry += StrLen(entry) + 1) {
        const uint32_t number = index->entries.Add((uint32_t)(entry - list.Ptr()));
        if (StrChr(entry + 1, u'-')) index->dashed.Add(number);
        for (const char16_t* ch = entry + 1; *ch; ++ch) {
            uint8_t& cls = index->classOf[ClassKey(*ch)];
            // Past the limit characters share classes: more candidates, a smaller table.
            if (!cls) cls = (uint8_t)(classes < MAX_CLASSES ? classes++ : 1 + ClassKey(*ch) % (MAX_CLASSES - 1));
        }
    }
    index->shift = 0;
    while (1u << index->shift < classes)
        ++index->shift;
    const unsigned stride = 1u << index->shift;

    // The trie of the words' classes, then its missing edges filled breadth first from each state's suffix.
    TArray<uint32_t>& next = index->next;
    next.SetCount(0);
    next.SetCount(stride);
    MemZero(next.Ptr(), stride * sizeof(uint32_t));
    index->ends.SetCount(1);
    index->ends[0] = 0;
    index->nextEnd.SetCount(index->entries.Count());
    for (unsigned number = 0; number < index->entries.Count(); ++number) {
        uint32_t state = 0;
        for (const char16_t* ch = list.Ptr() + index->entries[number] + 1; *ch; ++ch) {
            uint32_t& edge = next[state << index->shift | ClassOf(*index, *ch)];
            if (!edge) {
                edge = index->ends.Add(0);
                next.SetCount(next.Count() + stride);
                MemZero(next.Ptr() + next.Count() - stride, stride * sizeof(uint32_t));
            }
            // Indexed anew, since growing next may have moved the array that edge refers to.
            state = next[state << index->shift | ClassOf(*index, *ch)];
        }
        // Entries that end in one state are kept in list order.
        uint32_t* link = &index->ends[state];
        while (*link)
            link = &index->nextEnd[*link - 1];
        *link = number + 1;
        index->nextEnd[number] = 0;
    }
    const unsigned states = index->ends.Count();
    index->fail.SetCount(states);
    index->output.SetCount(states);
    index->fail[0] = index->output[0] = 0;
    TArray<uint32_t> order;
    order.Add(0);
    // The list grows while it is walked and so serves as the queue: shorter prefixes are completed
    // before longer ones.
    for (unsigned i = 0; i < order.Count(); ++i) {
        const uint32_t state = order[i];
        for (unsigned cls = 0; cls < stride; ++cls) {
            uint32_t& edge = next[state << index->shift | cls];
            // The suffix state is shorter and its row is already complete, so one lookup suffices.
            // State 0 has no suffix; using 0 there keeps its missing edges at 0 and gives
            // one-character states the empty suffix.
            const uint32_t suffixEdge = state ? next[index->fail[state] << index->shift | cls] : 0;
            if (!edge) {
                edge = suffixEdge;
                continue;
            }
            index->fail[edge] = suffixEdge;
            // With the words bad and ad, the state of bad has ad as its suffix: its output is
            // itself, and Apply reaches ad through fail.
            index->output[edge] = index->ends[edge] ? edge : index->output[suffixEdge];
            order.Add(edge);
        }
    }
}

// One entry applied as its rule says: its first occurrence only, a word entry only between delimiters. True when
// the text was suppressed (emptied).
bool ApplyEntry(char16_t* text, const char16_t* entry, bool suppress) {
    const char16_t* word = entry + 1;
    char16_t* found = const_cast<char16_t*>(StrStrI(text, word));
    if (!found) return false;
    unsigned chars = StrLen(word);
    // Comparing found with text guards the read before the first character. With the word cat,
    // concat is refused because n precedes the match, while "cat." passes.
    if (entry[0] == KIND_WORD && ((found > text && !IsDelimiter(found[-1])) || !IsDelimiter(found[chars])))
        return false;
    if (suppress) {
        text[0] = 0;
        return true;
    }
    for (unsigned i = 0; i < chars; ++i)
        found[i] = '-';
    return false;
}

// The entries in list order, as if each searched the text: only those the index finds can occur, and those whose
// word holds a '-', which an earlier entry's censoring may have written. True when the text was suppressed.
bool Apply(char16_t* text, const TArray<char16_t>& list, const ChatWordIndex& index, bool suppress) {
    ASSERT(list.Count() != 0);
    uint32_t found[MAX_FOUND];
    unsigned count = 0;
    bool overflow = false;
    uint32_t state = 0;
    for (const char16_t* ch = text; *ch && !overflow; ++ch) {
        state = index.next[state << index.shift | ClassOf(index, *ch)];
        // Follows the ending entries from the longest suffix to ever shorter ones; state 0 has
        // output 0 and ends the chain.
        for (uint32_t at = index.output[state]; at && !overflow; at = index.output[index.fail[at]]) {
            for (uint32_t number = index.ends[at]; number; number = index.nextEnd[number - 1]) {
                unsigned i = 0;
                while (i < count && found[i] != number - 1)
                    ++i;
                if (i < count) continue;
                if (count == MAX_FOUND) {
                    overflow = true;
                    break;
                }
                found[count++] = number - 1;
            }
        }
    }
    // No candidate means nothing will be censored, so no new '-' can appear and the dashed entries
    // need no search either.
    if (!overflow && !count) return false;
    // With bad listed before -x, the text badx has no -x at first, but censoring turns it into
    // ---x and then -x matches.
    for (unsigned i = 0; i < index.dashed.Count() && !overflow; ++i) {
        unsigned j = 0;
        while (j < count && found[j] != index.dashed[i])
            ++j;
        if (j < count) continue;
        overflow = count == MAX_FOUND;
        if (!overflow) found[count++] = index.dashed[i];
    }
    // Too many to list: every entry searches.
    if (overflow) {
        for (unsigned number = 0; number < index.entries.Count(); ++number)
            if (ApplyEntry(text, list.Ptr() + index.entries[number], suppress)) return true;
        return false;
    }
    // Candidates were gathered in text order; entry numbers follow the list, so sorting restores
    // the order in which entries must apply.
    std::sort(found, found + count);
    for (unsigned i = 0; i < count; ++i)
        if (ApplyEntry(text, list.Ptr() + index.entries[found[i]], suppress)) return true;
    return false;
}

void ApplyLists(char16_t* text, const ChatWordList& lists) {
    if (!Apply(text, lists.suppress, lists.suppressIndex, true)) Apply(text, lists.censor, lists.censorIndex, false);
}

void Empty(ChatWordList* lists) {
    lists->censor.SetCount(0);
    lists->suppress.SetCount(0);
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
    // The unsigned difference stays right when the clock wraps: from 4294967000 to 500 it is 796,
    // still within the second.
    if (f->userLooked && now - f->lastLookMs < CHAT_FILTER_RELOAD_MS) return;
    f->userLooked = true;
    f->lastLookMs = now;
    char16_t path[MAX_PATH];
    uint64_t bytes;
    // Leaving here keeps lists loaded earlier in force, even when the file has gone.
    if (!ChatUserPath(u"ChatFilter.ini", path, MAX_PATH) || !GetFileBytes(path, &bytes)) return;
    if (f->userLoaded && bytes <= f->userFileBytes) return;
    f->userFileBytes = bytes;
    Empty(&f->user);
    ChatFilterLoad(path, &f->user);
    // Needed even when the load fails, because the emptied lists have lost their terminators and
    // Apply asserts that a list has at least one.
    ChatFilterEndLists(&f->user);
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

// An empty list becomes a lone terminator, whose index is state 0 with no entries, so Apply finds
// nothing and returns false. To be called once after each filling.
void ChatFilterEndLists(ChatWordList* lists) {
    lists->censor.Add(0);
    lists->suppress.Add(0);
    BuildIndex(lists->censor, &lists->censorIndex);
    BuildIndex(lists->suppress, &lists->suppressIndex);
}

void ChatFilterFree() {
    for (ChatWordList* lists : {&s_filter.user, &s_filter.builtIn}) {
        lists->censor.Free();
        lists->suppress.Free();
        for (ChatWordIndex* index : {&lists->censorIndex, &lists->suppressIndex}) {
            index->entries.Free();
            index->dashed.Free();
            index->next.Free();
            index->fail.Free();
            index->output.Free();
            index->ends.Free();
            index->nextEnd.Free();
        }
    }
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
    // The start marker only delays the load; lists once loaded keep applying whatever it says
    // later.
    if (!f->builtInLoaded && !NetGameClientGetStartMarker()) {
        char16_t path[FILE_ID_PATH_CHARS];
        FileIdToPath(CHAT_FILTER_CONTENT_FILE, path);
        if (!ChatFilterLoad(path, &f->builtIn)) LogMsg(LOG_TYPE_ERROR, u"Failed to load message of the day file.");
        // Done after a failed load too, so the lists are usable, if empty, and the load is not
        // tried again for each text.
        ChatFilterEndLists(&f->builtIn);
        f->builtInLoaded = true;
    }
    if (f->builtInLoaded) ApplyLists(text, f->builtIn);
}

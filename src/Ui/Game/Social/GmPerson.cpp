/*
 * Collects online and offline news about people into notices and drops each notice once its
 * countdown has run out. The four public notify functions pass a type, 0 or 1, to a friend or
 * guild helper; both go through one lookup, so news about the same character and type shares a
 * notice. GmPersonUpdate counts the notices down, dispatches those that are due and deletes them.
 * All of it works on s_context, so GmPersonInit must run before any notify, clear or update call,
 * while GmPersonDestroy also accepts that there is no context.
 */
#include "Ui/Game/Social/GmPerson.h"

#include <new>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr unsigned NOTIFICATION_TYPES = 2; // 0 went offline, 1 came online
constexpr float DISPATCH_SECONDS = 2.0f;

struct PersonNotification {
    TLink<PersonNotification> link;
    unsigned type;
    // Set only when the notice is created; merged news does not restart it. Friend news at 0 s and
    // guild news at 1.5 s for one character share a notice that is due at 2 s.
    float secondsUntilDispatch;
    TArray<char16_t> characterName; // terminator included
    TArray<char16_t> friendName;    // empty unless a friend's news merged in
    // Like friendName, empty until guild news for this character and type arrives.
    TArray<char16_t> guildMemberName;
};

struct PersonContext {
    TListDeclare<PersonNotification, &PersonNotification::link> notices;
};

PersonContext* s_context;

// Replaces what dest held. The count includes the terminator: "Bob" gives 4, and even an empty
// name gives 1, so a count of 0 means that no name was ever set.
void CopyName(TArray<char16_t>* dest, const char16_t* name) {
    dest->SetCount(StrLen(name) + 1);
    MemCopy(dest->Ptr(), name, dest->Count() * sizeof(char16_t));
}

// Returns the pending notice for this type and character, ignoring case in the name, or adds one
// with a full countdown. Offline and online news for one character stay two separate notices.
PersonNotification* FindOrCreate(unsigned type, const char16_t* characterName) {
    ASSERT_TEXT(s_context, "Person::s_context");
    ASSERT_TEXT(type < NOTIFICATION_TYPES, "notificationType < NOTIFICATION_TYPES");
    for (PersonNotification* it = s_context->notices.Head(); it; it = s_context->notices.Next(it)) {
        ASSERT_TEXT(it->type < NOTIFICATION_TYPES, "iterator->type < NOTIFICATION_TYPES");
        ASSERT_TEXT(it->characterName.Count(), "iterator->characterName.Count()");
        if (it->type == type && !StrCmpI(it->characterName.Ptr(), characterName)) return it;
    }
    PersonNotification* notice = s_context->notices.NewNode();
    notice->type = type;
    notice->secondsUntilDispatch = DISPATCH_SECONDS;
    // The name has to be filled before the next search, which asserts that every notice it passes
    // has one.
    CopyName(&notice->characterName, characterName);
    return notice;
}

void NotifyFriend(unsigned type, const char16_t* friendName, const char16_t* characterName) {
    ASSERT_TEXT(s_context, "Person::s_context");
    ASSERT(friendName);
    ASSERT(characterName);
    // Repeated friend news overwrites the friend name and leaves a merged guild member name alone.
    CopyName(&FindOrCreate(type, characterName)->friendName, friendName);
}

void NotifyGuildMember(unsigned type, const char16_t* guildMemberName, const char16_t* characterName) {
    ASSERT_TEXT(s_context, "Person::s_context");
    ASSERT(guildMemberName);
    ASSERT(characterName);
    CopyName(&FindOrCreate(type, characterName)->guildMemberName, guildMemberName);
}

// A due notice shows nothing yet: the notices only merge the news.
void Dispatch(const PersonNotification& notification) {
    ASSERT(notification.type < NOTIFICATION_TYPES);
    ASSERT(notification.secondsUntilDispatch <= 0);
    ASSERT(notification.characterName.Count());
}

} // namespace

void GmPersonInit() {
    ASSERT_TEXT(!s_context, "!Person::s_context");
    // Built in place in MemAlloc memory, so GmPersonDestroy calls the destructor and MemFree
    // itself instead of using delete.
    s_context = new (MemAlloc(sizeof(PersonContext), 0, __FILE__, __LINE__)) PersonContext();
}

void GmPersonDestroy() {
    if (!s_context) return;
    GmPersonClear();
    s_context->~PersonContext();
    MemFree(s_context);
    s_context = nullptr;
}

void GmPersonClear() {
    ASSERT_TEXT(s_context, "Person::s_context");
    while (PersonNotification* notice = s_context->notices.Head())
        s_context->notices.DeleteNode(notice);
}

void GmPersonNotifyFriendOffline(const char16_t* friendName, const char16_t* characterName) {
    NotifyFriend(0, friendName, characterName);
}

void GmPersonNotifyFriendOnline(const char16_t* friendName, const char16_t* characterName) {
    NotifyFriend(1, friendName, characterName);
}

void GmPersonNotifyGuildMemberOffline(const char16_t* guildMemberName, const char16_t* characterName) {
    NotifyGuildMember(0, guildMemberName, characterName);
}

void GmPersonNotifyGuildMemberOnline(const char16_t* guildMemberName, const char16_t* characterName) {
    NotifyGuildMember(1, guildMemberName, characterName);
}

void GmPersonUpdate(float elapsedSeconds) {
    ASSERT_TEXT(s_context, "Person::s_context");
    PersonNotification* next;
    for (PersonNotification* notice = s_context->notices.Head(); notice; notice = next) {
        // Fetched before the notice can be deleted, because its link goes with it.
        next = s_context->notices.Next(notice);
        notice->secondsUntilDispatch -= elapsedSeconds;
        // Exactly zero counts as due: with steps of 0.5 s a new notice goes 1.5, 1, 0.5, 0 and is
        // dispatched on the fourth update.
        if (notice->secondsUntilDispatch > 0) continue;
        Dispatch(*notice);
        s_context->notices.DeleteNode(notice);
    }
}

#ifdef VANDREL_TEST_HOOKS
// Fills at most capacity entries and returns how many it wrote. The names point into the notices
// themselves, so they hold only until a notice is changed or deleted; a name that was never set
// reads as an empty string.
unsigned GmPersonGetNoticesForTest(GmPersonNoticeForTest* notices, unsigned capacity) {
    unsigned count = 0;
    for (PersonNotification* it = s_context->notices.Head(); it && count < capacity; it = s_context->notices.Next(it))
        notices[count++] = {it->type, it->characterName.Ptr(), it->friendName.Count() ? it->friendName.Ptr() : u"",
                            it->guildMemberName.Count() ? it->guildMemberName.Ptr() : u""};
    return count;
}
#endif

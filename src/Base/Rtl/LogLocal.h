#pragma once
#include <cstdio>

#include "Base/Os/OsLock.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"

namespace ILog {

// Messages and queues share one chronological list; a queue node stands just before the next message it reads.
struct Node {
    TLink<Node> link;
    unsigned type; // a log type, or LOG_TYPE_NONE for a queue
};

// A message's text follows its node in the same block.
inline char16_t* MessageText(Node* node) {
    return (char16_t*)(node + 1);
}

struct OnceEntry {
    TLink<OnceEntry> link;
    const char* file;
    int line;
    unsigned time;
    // The text follows the entry in the same block.
};

// One lock over everything here; the sink table is read without it.
struct State {
    CCritSect lock;
    TListDeclare<Node, &Node::link> messages;
    unsigned queueCount = 0;
    TArray<FILE*> files; // a closed file leaves a null slot, so the numbers of the others stay
    unsigned openFiles = 0;
    TListDeclare<OnceEntry, &OnceEntry::link> once;
};

// Lives for the whole process, destructors at exit included.
State* GetState();

// Both under the lock.
void InstallSink(LogSinkProc sink);
void Trim(State* state);

} // namespace ILog

struct LogQueue : ILog::Node {
    unsigned reserved;
    unsigned returned; // the message right after the node was handed out by the last LogQueueGet
};

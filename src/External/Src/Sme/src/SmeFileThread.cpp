// The file threads: each "SME file thread" fills the blocks its files' readers handed to it. One thread is shared by
// every file of the process; a network file gets one of its own, so that a stalled server holds up no other file.
// The list of threads changes only on the application's thread (open, close, shutdown).
#include <new>

#include "SmeFile.h"
#include "SmeOs.h"
#include "SmeString.h"
#include "SmeThread.h"

class SmeFileThread {
public:
    SmeFileThread() {
        SmeListInit(&link, this);
        SmeListInit(&files, nullptr);
    }

    SmeListNode link; // in the process's list of file threads
    SmeThread thread;
    SmeListNode files;
    SmeCriticalSection* filesLock = nullptr;
    SmeListNode* walk = nullptr; // the next file of a pass; a file that leaves moves it on
    bool exclusive = false;
    int kind = 0;
};

namespace {

constexpr uint32_t FILE_THREAD_STACK = 8192;

struct FileThreads {
    SmeListNode list; // made a ring on first use
    SmeFileThread* shared;
    SmeCriticalSection* diskLock;
};

constinit FileThreads s_threads = {{nullptr, nullptr, nullptr}, nullptr, nullptr};
thread_local const SmeFileThread* t_current = nullptr;

SmeListNode* ThreadList() {
    if (!s_threads.list.next) SmeListInit(&s_threads.list, nullptr);
    return &s_threads.list;
}

SmeResult Pass(void* data) {
    SmeFileThread* self = (SmeFileThread*)data;
    t_current = self;
    SmeOsCriticalSectionEnter(self->filesLock);
    for (SmeListNode* node = self->files.next; node != &self->files; node = self->walk) {
        self->walk = node->next;
        SmeFile* file = (SmeFile*)node->data;
        if (!(file->flags & SME_FILE_FILL_BY_THREAD)) continue;
        // Unlocked while reading, so that a file can open or close meanwhile; its reader waits for this fill
        // before it closes the file.
        SmeOsCriticalSectionLeave(self->filesLock);
        file->FillBlock(false);
        SmeOsCriticalSectionEnter(self->filesLock);
    }
    self->walk = nullptr;
    SmeOsCriticalSectionLeave(self->filesLock);
    return SME_OK;
}

SmeResult Start(int kind, bool exclusive, SmeFileThread** out) {
    void* memory = SME_MEM_ALLOC(sizeof(SmeFileThread));
    if (!memory) return SME_ERR_MEMORY;
    SmeFileThread* made = new (memory) SmeFileThread;
    made->kind = kind;
    made->exclusive = exclusive;
    SmeResult result = SmeOsCriticalSectionCreate(&made->filesLock, false);
    if (result == SME_OK)
        result = SmeThreadStart(&made->thread, "SME file thread", Pass, made, SME_THREAD_PRIORITY_ABOVE_NORMAL, 0,
                                FILE_THREAD_STACK, true, 0);
    if (result != SME_OK) {
        if (made->filesLock) SmeOsCriticalSectionDelete(made->filesLock);
        made->~SmeFileThread();
        SME_MEM_FREE(made);
        return result;
    }
    SmeListAddTail(ThreadList(), &made->link);
    *out = made;
    return SME_OK;
}

void Release(SmeFileThread* thread) {
    SmeListRemove(&thread->link);
    SmeThreadStop(&thread->thread);
    SmeOsCriticalSectionDelete(thread->filesLock);
    if (s_threads.shared == thread) s_threads.shared = nullptr;
    thread->~SmeFileThread();
    SME_MEM_FREE(thread);
}

bool HasOwnThreadName(const SmeFile* file) {
    static const char PREFIX[] = "http://";
    for (int i = 0; PREFIX[i]; ++i) {
        const uint32_t c = (file->flags & SME_FILE_WIDE_NAME) ? (uint32_t)((const char16_t*)file->name)[i]
                                                              : (uint32_t)(unsigned char)file->name[i];
        if (c != (uint32_t)(unsigned char)PREFIX[i]) return false;
    }
    return true;
}

} // namespace

SmeResult SmeFileAttachThread(SmeFile* file) {
    if (file->thread) return SME_OK;
    if (!s_threads.diskLock && SmeOsCriticalSectionCreate(&s_threads.diskLock, false) != SME_OK) return SME_ERR_MEMORY;
    SmeFileThread* thread = nullptr;
    if (HasOwnThreadName(file)) {
        SmeResult result = Start(SME_FILE_THREAD_NET, true, &thread);
        if (result != SME_OK) return result;
    } else {
        if (!s_threads.shared) {
            SmeResult result = Start(SME_FILE_THREAD_SHARED, false, &s_threads.shared);
            if (result != SME_OK) return result;
        }
        thread = s_threads.shared;
    }
    SmeCriticalSectionScope lock(thread->filesLock);
    SmeListAddTail(&thread->files, &file->link);
    file->thread = thread;
    return SME_OK;
}

void SmeFileDetachThread(SmeFile* file) {
    SmeFileThread* thread = file->thread;
    if (!thread) return;
    {
        SmeCriticalSectionScope lock(thread->filesLock);
        if (thread->walk == &file->link) thread->walk = file->link.next;
        SmeListRemove(&file->link);
        file->thread = nullptr;
    }
    if (thread->exclusive) Release(thread);
}

void SmeFileWakeThread(SmeFile* file) {
    if (file->thread) SmeThreadWake(&file->thread->thread);
}

bool SmeFileOnOwnThread(const SmeFile* file) {
    return file->thread && t_current == file->thread;
}

SmeCriticalSection* SmeFileDiskLock() {
    return s_threads.diskLock;
}

void SmeFileShutdown() {
    SmeListNode* list = ThreadList();
    while (!SmeListIsEmpty(list)) {
        SmeFileThread* thread = (SmeFileThread*)list->next->data;
        SmeThreadStop(&thread->thread);
        // Files still open lose their thread; a fill it was handed but never ran runs here, so their readers
        // still get it.
        while (!SmeListIsEmpty(&thread->files)) {
            SmeFile* file = (SmeFile*)thread->files.next->data;
            SmeListRemove(&file->link);
            file->thread = nullptr;
            if (file->flags & SME_FILE_FILL_BY_THREAD) file->FillBlock(false);
        }
        Release(thread);
    }
    // The sockets of network files need no process-wide shutdown.
    if (s_threads.diskLock) SmeOsCriticalSectionDelete(s_threads.diskLock);
    s_threads.diskLock = nullptr;
}

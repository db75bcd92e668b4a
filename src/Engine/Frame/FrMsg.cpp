#include <new>

#include "Base/Rtl/AgedId.h"
#include "Base/Rtl/ByteHash.h"
#include "Base/Rtl/Error.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/FrameForTest.h"
#include "Engine/Frame/FrameLocal.h"

using namespace IFrame;

namespace {

// Frames by aged id: the id of a frame that went names no frame, not even one that took over its slot, so a
// frame may keep ids of others past their end.
TAgedIds<Frame> s_frames;

// Every proc any frame has used, sorted by address; they get FRAME_MSG_CLASS_TERM when the last frame goes.
TArray<FrameProc> s_procs;
unsigned s_msgParts; // live message parts: frames, the root included

// Broadcast registrations of one message id, in registration order. Records stay while any frame lives.
struct RegRecord {
    unsigned msgId; // the hash key: the first word
    THashLink<RegRecord> hashLink;
    TListDeclare<RegNode, &RegNode::recordLink> nodes;
};
THashTableDeclare<RegRecord, &RegRecord::hashLink> s_regTable;
unsigned s_broadcasts; // deliveries running: they hold their record

bool Validate(FrameId id) {
    return s_frames.Find(id) != nullptr;
}

bool ProcLess(FrameProc a, FrameProc b) {
    return (uintptr_t)a < (uintptr_t)b;
}

// Sends FRAME_MSG_CLASS_INIT when the proc is new to the program.
void ProcRegister(FrameProc proc) {
    ASSERT(proc);
    unsigned low = 0;
    unsigned high = s_procs.Count();
    while (low < high) {
        unsigned mid = low + (high - low) / 2;
        if (ProcLess(s_procs[mid], proc))
            low = mid + 1;
        else
            high = mid;
    }
    if (low < s_procs.Count() && s_procs[low] == proc) return;
    *s_procs.InsertAt(low) = proc;
    FrameMsgHdr hdr = {0, FRAME_MSG_CLASS_INIT, nullptr, 0, 0, 0};
    proc(&hdr, nullptr, nullptr);
}

unsigned CallClass(Frame* frame, unsigned index, unsigned msgId, unsigned classIndex, void* data, void* result) {
    ClassEntry& entry = frame->msg.m_classes[index];
    FrameMsgHdr hdr = {frame->msg.frameId, msgId, &entry.param, frame->style, entry.flags, classIndex};
    return entry.proc(&hdr, data, result);
}

// The entry-replacement steps: the old proc is told it goes, the new one that it comes.
unsigned ReplaceClass(Frame* frame, unsigned index, FrameProc proc, unsigned flags) {
    TArray<ClassEntry>& m_classes = frame->msg.m_classes;
    ASSERT(index < m_classes.Count());
    ASSERT(!m_classes[index].param);
    FrameId id = frame->msg.frameId;
    if (m_classes[index].proc) {
        CallClass(frame, index, FRAME_MSG_DESTROY, index, nullptr, nullptr);
        if (!Validate(id) || index >= m_classes.Count()) return 0;
    }
    m_classes[index].proc = proc;
    m_classes[index].flags = flags | CLASS_FLAG_DISPATCHABLE;
    if (!proc) return 0;
    ProcRegister(proc);
    uintptr_t createParam = 0;
    return CallClass(frame, index, FRAME_MSG_CREATE, index, &createParam, nullptr);
}

void RecordsFree() {
    while (RegRecord* record = s_regTable.Head()) {
        ASSERT(!record->nodes.Head());
        s_regTable.Remove(record);
        record->~RegRecord();
        MemFree(record);
    }
}

void ClassTerm() {
    // Emptied first, so that a proc that makes a frame meanwhile is registered anew.
    TArray<FrameProc> procs;
    procs.SetCount(s_procs.Count());
    MemCopy(procs.Ptr(), s_procs.Ptr(), s_procs.Count() * sizeof(FrameProc));
    s_procs.Free();
    for (unsigned index = procs.Count(); index--;) {
        FrameProc proc = procs[index];
        ASSERT(proc);
        FrameMsgHdr hdr = {0, FRAME_MSG_CLASS_TERM, nullptr, 0, 0, 0};
        proc(&hdr, nullptr, nullptr);
    }
}

} // namespace

Frame* IFrame::Lookup(FrameId id) {
    Frame* liveFrame = s_frames.Find(id);
    ASSERT(liveFrame);
    return liveFrame;
}

int FrameIsValid(FrameId frameId) {
    return Validate(frameId);
}

void IFrame::MsgConstruct(Frame* frame, unsigned childCode) {
    frame->msg.childCode = childCode;
    frame->msg.frameId = s_frames.Add(frame);
    ++s_msgParts;
}

void IFrame::MsgDestroy(Frame* frame) {
    Frame* freed = s_frames.Free(frame->msg.frameId);
    ASSERT(freed == frame);
    // A node may stand in a broadcast's private list: unlinking needs no list.
    while (RegNode* node = frame->msg.registrations.Head()) {
        node->recordLink.Unlink();
        node->frameLink.Unlink();
        node->~RegNode();
        MemFree(node);
    }
    frame->msg.m_classes.Free();
    ASSERT(s_msgParts);
    if (--s_msgParts) return;
    if (!s_broadcasts) RecordsFree();
    ClassTerm();
}

void IFrame::ClassesBuild(Frame* frame, FrameId parentId, FrameProc proc, uintptr_t createParam,
                          void (*creationHooks)(Frame* frame)) {
    TArray<ClassEntry>& m_classes = frame->msg.m_classes;
    ASSERT(!m_classes.Count());
    TArray<uintptr_t> createParams;
    unsigned baseFlags = 0;
    while (proc) {
        ProcRegister(proc);
        m_classes.Add({proc, nullptr, baseFlags});
        createParams.Add(createParam);
        FrameProc baseProc = nullptr;
        baseFlags = 0;
        uintptr_t baseCreateParam = createParam;
        FrameMsgClassCreate create = {parentId, &frame->style, createParam, &baseProc, &baseFlags, &baseCreateParam};
        FrameMsgHdr hdr = {0, FRAME_MSG_CLASS_CREATE, nullptr, 0, 0, 0};
        proc(&hdr, &create, nullptr);
        ASSERT(!(baseFlags & CLASS_FLAG_DISPATCHABLE));
        ASSERT(baseProc != proc);
        proc = baseProc;
        createParam = baseCreateParam;
    }
    // The last base reached goes to the bottom, the given proc on top.
    unsigned count = m_classes.Count();
    for (unsigned low = 0, high = count; low + 1 < high; ++low, --high) {
        ClassEntry entry = m_classes[low];
        m_classes[low] = m_classes[high - 1];
        m_classes[high - 1] = entry;
        uintptr_t param = createParams[low];
        createParams[low] = createParams[high - 1];
        createParams[high - 1] = param;
    }
    creationHooks(frame);
    // Classes above the one being created are not dispatchable yet, so what it sends to its frame reaches it.
    // A class pushed meanwhile has had its FRAME_MSG_CREATE.
    for (unsigned index = 0; index < count; ++index) {
        unsigned flags = m_classes[index].flags;
        m_classes[index].flags = flags | CLASS_FLAG_DISPATCHABLE;
        uintptr_t param = createParams[index];
        FrameMsgHdr hdr = {frame->msg.frameId, FRAME_MSG_CREATE, &m_classes[index].param, frame->style, flags, 0};
        m_classes[index].proc(&hdr, &param, nullptr);
    }
}

void IFrame::ClassesDestroy(Frame* frame) {
    TArray<ClassEntry>& m_classes = frame->msg.m_classes;
    for (unsigned index = m_classes.Count(); index--;) {
        // A handler may have popped classes.
        if (index >= m_classes.Count() || !m_classes[index].proc) continue;
        CallClass(frame, index, FRAME_MSG_DESTROY, 0, nullptr, nullptr);
        if (index < m_classes.Count()) m_classes[index].flags &= ~CLASS_FLAG_DISPATCHABLE;
    }
    m_classes.Free();
}

unsigned IFrame::SendTop(Frame* frame, unsigned msgId, void* data, void* result) {
    ASSERT(msgId != FRAME_MSG_CREATE);
    ASSERT(msgId != FRAME_MSG_DESTROY);
    const TArray<ClassEntry>& classes = frame->msg.m_classes;
    for (unsigned index = classes.Count(); index--;) {
        const ClassEntry* curr = &classes[index];
        if (curr->proc && (curr->flags & CLASS_FLAG_DISPATCHABLE))
            return CallClass(frame, index, msgId, index, data, result);
    }
    return 0;
}

int FrameHasClass(FrameId frameId, FrameProc proc) {
    ASSERT(frameId);
    const TArray<ClassEntry>& classes = Lookup(frameId)->msg.m_classes;
    for (unsigned index = 0; index < classes.Count(); ++index) {
        if (classes[index].proc == proc) return 1;
    }
    return 0;
}

unsigned FrameSendMsg(FrameId frameId, unsigned msgId, void* data, void* result) {
    ASSERT(frameId);
    ASSERT(msgId >= FRAME_MSG_EX);
    return SendTop(Lookup(frameId), msgId, data, result);
}

unsigned FrameDefProc(const FrameMsgHdr* header, void* data, void* result) {
    const FrameMsgHdr& hdr = *header;
    if (hdr.msgId == FRAME_MSG_CREATE || hdr.msgId == FRAME_MSG_DESTROY) return 0;
    Frame* frame = s_frames.Find(hdr.frameId);
    if (!frame) return 0;
    ASSERT(hdr.reserved < frame->msg.m_classes.Count());
    for (unsigned index = hdr.reserved; index--;) {
        ClassEntry& entry = frame->msg.m_classes[index];
        if (!entry.proc) continue;
        FrameMsgHdr lower = {hdr.frameId, hdr.msgId, &entry.param, hdr.style, entry.flags, index};
        return entry.proc(&lower, data, result);
    }
    return 0;
}

unsigned FrameAddClass(FrameId frameId, FrameProc proc, unsigned classFlags) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    unsigned index = frame->msg.m_classes.Add({nullptr, nullptr, 0});
    ReplaceClass(frame, index, proc, classFlags);
    return index;
}

void FramePopClass(FrameId frameId, unsigned classIndex) {
    ASSERT(frameId);
    TArray<ClassEntry>& m_classes = Lookup(frameId)->msg.m_classes;
    unsigned index = classIndex;
    ASSERT(index == m_classes.Count() - 1);
    m_classes.Trunc(index);
}

void FrameReplaceClass(FrameId frameId, unsigned classIndex, FrameProc proc, unsigned classFlags) {
    ASSERT(frameId);
    ReplaceClass(Lookup(frameId), classIndex, proc, classFlags);
}

void FrameSubclass(FrameId frameId, FrameProc subclassFrameProc, unsigned set, unsigned clear) {
    ASSERT(frameId);
    ASSERT(subclassFrameProc);
    ASSERT(!(set & CLASS_FLAG_DISPATCHABLE));
    ASSERT(!(clear & CLASS_FLAG_DISPATCHABLE));
    TArray<ClassEntry>& classes = Lookup(frameId)->msg.m_classes;
    for (unsigned index = 0; index < classes.Count(); ++index) {
        if (classes[index].proc == subclassFrameProc) classes[index].flags = set | (classes[index].flags & ~clear);
    }
}

void IFrame::Notify(Frame* child, unsigned notifyId, void* data, void* result) {
    if (!ParentOf(child)) return;
    FrameMsgNotify notify = {child->msg.frameId, child->msg.childCode, notifyId, data, result};
    uint32_t handled = 0;
    SendTop(child, FRAME_MSG_NOTIFY_SELF, &notify, &handled);
    if (!Validate(notify.childId) || handled) return;
    // Read again: the parent may have gone, leaving the child in its teardown without one.
    if (Frame* parent = ParentOf(child)) SendTop(parent, FRAME_MSG_CHILD_NOTIFY, &notify, nullptr);
}

void FrameNotify(FrameId childId, unsigned notifyId, void* data, void* result) {
    ASSERT(childId);
    ASSERT(notifyId >= FRAME_NOTIFY_EX);
    Notify(Lookup(childId), notifyId, data, result);
}

void FrameRegisterMsg(FrameId frameId, unsigned msgId) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    for (RegNode* node = frame->msg.registrations.Head(); node; node = frame->msg.registrations.Next(node)) {
        if (node->id == msgId) return;
    }
    RegRecord* record = s_regTable.Find(msgId);
    if (!record) {
        record = new (MemAlloc(sizeof(RegRecord), 0, __FILE__, __LINE__)) RegRecord;
        record->msgId = msgId;
        if (!s_regTable.SlotCount()) s_regTable.SetSlotCount(8);
        s_regTable.Add(record, HashDword(&record->msgId));
    }
    RegNode* node = new (MemAlloc(sizeof(RegNode), 0, __FILE__, __LINE__)) RegNode;
    node->owner = &frame->msg;
    node->id = msgId;
    record->nodes.Link(node, LIST_LINK_BEFORE, nullptr);
    frame->msg.registrations.Link(node, LIST_LINK_BEFORE, nullptr);
}

void FrameUnregisterMsg(FrameId frameId, unsigned msgId) {
    ASSERT(frameId);
    Frame* frame = Lookup(frameId);
    for (RegNode* node = frame->msg.registrations.Head(); node; node = frame->msg.registrations.Next(node)) {
        if (node->id != msgId) continue;
        node->recordLink.Unlink();
        node->frameLink.Unlink();
        node->~RegNode();
        MemFree(node);
        return;
    }
}

void IFrame::Broadcast(unsigned msgId, const void* data, void* result) {
    RegRecord* record = s_regTable.Find(msgId);
    if (!record) return;
    // Only the frames registered now get it: each goes back to the record's list just before its turn, and a
    // frame that leaves before its turn takes its node out of the private list.
    TListDeclare<RegNode, &RegNode::recordLink> pending;
    pending.LinkList(&record->nodes, nullptr, nullptr, LIST_LINK_BEFORE, nullptr);
    ++s_broadcasts;
    while (RegNode* node = pending.Head()) {
        ASSERT(node->id == msgId);
        record->nodes.Link(node, LIST_LINK_BEFORE, nullptr);
        SendTop(FrameOf(node->owner), msgId, (void*)data, result);
    }
    --s_broadcasts;
}

void FrameBroadcastMsg(unsigned msgId, const void* data, void* result) {
    ASSERT(msgId >= FRAME_MSG_EX);
    Broadcast(msgId, data, result);
}

#ifdef VANDREL_TEST_HOOKS
void* FrameClassDataForTest(FrameId frameId, FrameProc proc) {
    const TArray<ClassEntry>& classes = Lookup(frameId)->msg.m_classes;
    for (unsigned index = 0; index < classes.Count(); ++index) {
        if (classes[index].proc == proc) return classes[index].param;
    }
    return nullptr;
}
#endif

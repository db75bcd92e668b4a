// The network's shape: links between units, tree levels and their buffers, and the queued changes.
#include <atomic>

#include "SmeDspConnection.h"
#include "SmeDspUnit.h"
#include "SmeGlobals.h"
#include "SmeMemory.h"
#include "SmeSystem.h"

namespace {

// Marks of the two traversals: each visits a unit once, so shared inputs cost nothing twice and a cycle made
// without the check still ends. Upstream searches run under the request lock, clears on the mixer's side.
std::atomic<uint32_t> s_upstreamMark{0};
// Clears have their own counter and their own field in the unit, visitClear, so a clear that runs
// during an upstream search does not disturb the marks that search has left in visit.
std::atomic<uint32_t> s_clearMark{0};

SmeDspConnection* ConnectionOf(SmeListNode* node) {
    return (SmeDspConnection*)node->data;
}

// Only the system's own root is refused as an input: voice heads also carry the sound-card kind, and they feed
// their channel group.
bool IsRoot(const SmeDspUnit* unit) {
    return unit->system && unit == unit->system->soundCardUnit;
}

} // namespace

// Finds a link by its place in the input or output list. The head is a node of the circular list
// itself, so arriving back at it means that count and list disagree, which is reported as an
// internal error. Both result pointers are optional, and no lock is taken here.
SmeResult SmeDspUnit::FindLink(bool input, int index, SmeDspUnit** unit, SmeDspConnection** connection) {
    int count = input ? inputCount : outputCount;
    if (index < 0 || index >= count) return SME_ERR_INVALID_PARAM;
    SmeListNode* head = input ? &inputs : &outputs;
    SmeListNode* node = head->next;
    for (int i = 0; i < index && node != head; ++i)
        node = node->next;
    if (node == head) return SME_ERR_INTERNAL;
    SmeDspConnection* found = ConnectionOf(node);
    if (unit) *unit = input ? found->input : found->output;
    if (connection) *connection = found;
    return SME_OK;
}

// With lock set, the queued changes are applied before counting, so connects and disconnects asked
// for earlier are included. The flush runs before this method takes the request lock.
SmeResult SmeDspUnit::GetInputCount(int* count, bool lock) {
    if (!count) return SME_ERR_INVALID_PARAM;
    if (lock && system) system->FlushDspRequests(true);
    SmeCriticalSectionScope request(lock && system ? system->requestLock : nullptr);
    *count = inputCount;
    return SME_OK;
}

SmeResult SmeDspUnit::GetOutputCount(int* count, bool lock) {
    if (!count) return SME_ERR_INVALID_PARAM;
    if (lock && system) system->FlushDspRequests(true);
    SmeCriticalSectionScope request(lock && system ? system->requestLock : nullptr);
    *count = outputCount;
    return SME_OK;
}

// A caller that already holds the request lock passes lock as false. It then sees the links as
// they stand, without the changes still queued.
SmeResult SmeDspUnit::GetInput(int index, SmeDspUnit** unit, SmeDspConnection** connection, bool lock) {
    if (lock && system) system->FlushDspRequests(true);
    SmeCriticalSectionScope request(lock && system ? system->requestLock : nullptr);
    return FindLink(true, index, unit, connection);
}

SmeResult SmeDspUnit::GetOutput(int index, SmeDspUnit** unit, SmeDspConnection** connection, bool lock) {
    if (lock && system) system->FlushDspRequests(true);
    SmeCriticalSectionScope request(lock && system ? system->requestLock : nullptr);
    return FindLink(false, index, unit, connection);
}

// Depth-first search through the inputs. Units visited in this search carry its mark, so comparing
// against a fresh number replaces resetting the whole network beforehand. In a diamond, where two
// inputs share one source, the source is searched once.
bool SmeDspUnit::ReachesFrom(SmeDspUnit* unit, uint32_t mark) {
    if (this == unit) return true;
    visit = mark;
    for (SmeListNode* node = inputs.next; node != &inputs; node = node->next) {
        SmeDspUnit* input = ConnectionOf(node)->input;
        if (input->visit != mark && input->ReachesFrom(unit, mark)) return true;
    }
    return false;
}

// The answer is a result code: SME_OK means that unit feeds this one directly or through others,
// and SME_ERR_INVALID_PARAM also stands for "not found". A unit counts as upstream of itself. The
// increment gives each search its own mark.
SmeResult SmeDspUnit::IsUpstream(SmeDspUnit* unit, bool lock) {
    if (!unit) return SME_ERR_INVALID_PARAM;
    if (lock && system) system->FlushDspRequests(true);
    SmeCriticalSectionScope request(lock && system ? system->requestLock : nullptr);
    return ReachesFrom(unit, ++s_upstreamMark) ? SME_OK : SME_ERR_INVALID_PARAM;
}

SmeResult SmeDspUnit::SetTreeLevel(int treeLevel) {
    // For example, a unit with two outputs that already stands at level 3 ignores a call with 2,
    // and its inputs are left alone too. A call with 4 goes through and moves everything below it
    // deeper.
    if (outputCount > 1 && treeLevel < level) return SME_OK; // a shared unit keeps its deepest level
    // This limit also ends the recursion in a cycle, since each lap raises the level until it is
    // reached.
    if (treeLevel >= SME_DSP_MAX_LEVELS) return SME_ERR_INTERNAL;
    if (!system) return SME_ERR_UNINITIALIZED;
    level = treeLevel;
    // Units on the same level share one scratch buffer, allocated when the first unit without a
    // private buffer arrives there. The slot is level - 1, so level 0 allocates none here.
    if (!privateBuffer && level > 0 && !system->scratch[level - 1]) {
        system->scratch[level - 1] = SME_MEM_ALLOC(system->DspBufferBytes());
        if (!system->scratch[level - 1]) return SME_ERR_MEMORY;
    }
    for (SmeListNode* node = inputs.next; node != &inputs; node = node->next) {
        SmeResult result = ConnectionOf(node)->input->SetTreeLevel(level + 1);
        if (result != SME_OK) return result;
    }
    if (!privateBuffer) workingBuffer = system->ScratchBuffer(level);
    return SME_OK;
}

// Takes a new mark for the whole pass and then walks the inputs, after which each unit reached may
// run again for the next block.
void SmeDspUnit::ClearExecuted() {
    s_clearMark.fetch_add(1);
    ClearExecutedBelow();
}

void SmeDspUnit::ClearExecutedBelow() {
    visitClear = s_clearMark.load();
    RemoveFlags(DSP_UNIT_EXECUTED);
    // A finish that was put off takes effect here. The plain load skips the costlier exchange in
    // the usual case, and the exchange makes sure a pending finish is consumed once.
    if (deferredFinish.load(std::memory_order_relaxed) && deferredFinish.exchange(0)) AddFlags(DSP_UNIT_FINISHED);
    for (SmeListNode* node = inputs.next; node != &inputs; node = node->next) {
        SmeDspUnit* input = ConnectionOf(node)->input;
        if (input->visitClear != visitClear) input->ClearExecutedBelow();
    }
}

// Takes the link out of both units' lists and lowers both counts. The connection itself is not
// freed; that is left to the caller, which may not own it. Without a private buffer, the input
// goes back to the scratch buffer of its level, or to none while it has no level or system.
void SmeDspUnit::Unlink(SmeDspConnection* connection) {
    SmeDspUnit* input = connection->input;
    SmeListRemove(&connection->inputLink);
    SmeListRemove(&connection->outputLink);
    --inputCount;
    --input->outputCount;
    // A unit read by one output no longer needs to keep its block.
    if (input->outputCount <= 1 && input->privateBuffer) {
        SME_MEM_FREE(input->privateBuffer);
        input->privateBuffer = nullptr;
        input->workingBuffer = input->level >= 0 && system ? system->ScratchBuffer(input->level) : nullptr;
    }
}

SmeResult SmeDspUnit::ConnectNow(SmeDspUnit* input, bool checkCycles, SmeDspConnection* connection,
                                 SmeDspConnection** out, bool lock) {
    if (!input) return SME_ERR_INVALID_PARAM;
    // A resampler pulls its inputs when its ring needs a block, which may be several times or not
    // at all during one mix. An input that another unit already reads cannot follow that pace, so
    // it is refused.
    if ((record.kind == SME_DSP_KIND_RESAMPLER && input->outputCount > 0) || IsRoot(input))
        return SME_ERR_DSP_CONNECTION;
    SmeCriticalSectionScope topology(lock && system ? system->topologyLock : nullptr);
    SmeCriticalSectionScope request(lock && system ? system->requestLock : nullptr);
    return ConnectLocked(input, checkCycles, connection, out);
}

SmeResult SmeDspUnit::ConnectLocked(SmeDspUnit* input, bool checkCycles, SmeDspConnection* connection,
                                    SmeDspConnection** out) {
    // The new link would make this unit read from input. If this unit already feeds input, that
    // would close a loop, so the test asks input whether this unit lies upstream of it. The
    // registered callback is told of the refusal.
    if (checkCycles && input->IsUpstream(this, false) == SME_OK) {
        if (g_smeGlobals.callback) g_smeGlobals.callback(system, SME_CALLBACK_BAD_DSP_CONNECTION, this, input);
        return SME_ERR_DSP_CONNECTION;
    }
    if (!system) return SME_ERR_UNINITIALIZED;
    const bool fresh = !connection;
    if (fresh) {
        SmeResult result = system->connectionPool.Alloc(&connection, false);
        if (result != SME_OK) return result;
    }
    // Links go to the tail of both lists, so indexes follow the order of connecting.
    SmeListAddTail(&inputs, &connection->inputLink);
    ++inputCount;
    SmeListAddTail(&input->outputs, &connection->outputLink);
    ++input->outputCount;
    connection->input = input;
    connection->output = this;
    // A connection handed in keeps the levels its owner has already put in it; just a newly
    // allocated one is reset.
    if (fresh) connection->Reset();

    SmeResult result = level >= 0 ? input->SetTreeLevel(level + 1) : SME_OK;
    if (!privateBuffer && level >= 0) workingBuffer = system->ScratchBuffer(level);
    // From the second output on, the input needs a block of its own: other units on its level
    // write to the same scratch buffer and could overwrite the result before the second reader
    // gets to it. The address is rounded up to 16 bytes, for example 0x1008 to 0x1010.
    if (result == SME_OK && input->outputCount > 1 && !input->privateBuffer) {
        input->privateBuffer = SME_MEM_ALLOC(system->DspBufferBytes());
        if (input->privateBuffer)
            input->workingBuffer = (float*)(((uintptr_t)input->privateBuffer + 15) & ~(uintptr_t)15);
        else
            result = SME_ERR_MEMORY;
    }
    if (result != SME_OK) {
        // Too deep or out of memory: the link is not made.
        Unlink(connection);
        // A connection supplied by the caller is unlinked but not freed, so it still belongs to
        // the caller after a failure.
        if (fresh) system->connectionPool.Free(connection, false);
        return result;
    }
    if (out) *out = connection;
    return SME_OK;
}

// The connection is allocated and filled at once, so the caller gets a handle whose levels can be
// set before the link exists. SME_OK means the request was queued; a cycle is looked for later,
// when the request is applied.
SmeResult SmeDspUnit::QueueConnect(SmeDspUnit* input, bool checkCycles, const SmeDspConnection* templ,
                                   SmeDspConnection** out) {
    if (!input) return SME_ERR_INVALID_PARAM;
    if ((record.kind == SME_DSP_KIND_RESAMPLER && input->outputCount > 0) || IsRoot(input))
        return SME_ERR_DSP_CONNECTION;
    if (!system) return SME_ERR_UNINITIALIZED;
    SmeDspConnection* connection = nullptr;
    SmeResult result = system->connectionPool.Alloc(&connection, true);
    if (result != SME_OK) return result;
    if (templ)
        connection->CopyFrom(*templ);
    else
        connection->Reset();
    result = system->QueueDspRequest(checkCycles ? SME_DSP_REQUEST_CONNECT_CHECKED : SME_DSP_REQUEST_CONNECT, this,
                                     input, connection, 0);
    if (result != SME_OK) {
        system->connectionPool.Free(connection, true);
        return result;
    }
    if (out) *out = connection;
    return SME_OK;
}

SmeResult SmeDspUnit::DisconnectNow(SmeDspUnit* input, SmeDspConnection* connection, bool lock) {
    // A null input means every link of this unit, on both sides.
    if (!input) return DisconnectAllNow(true, true, lock);
    SmeCriticalSectionScope request(lock && system ? system->requestLock : nullptr);
    SmeCriticalSectionScope topology(lock && system ? system->topologyLock : nullptr);
    return DisconnectLocked(input, connection);
}

SmeResult SmeDspUnit::DisconnectLocked(SmeDspUnit* input, SmeDspConnection* connection) {
    // Without a given connection, the first link from that input is taken. Two units may be linked
    // more than once, so a caller that wants a particular link has to pass it.
    if (!connection) {
        for (SmeListNode* node = inputs.next; node != &inputs && !connection; node = node->next)
            if (ConnectionOf(node)->input == input) connection = ConnectionOf(node);
    }
    if (!connection || connection->output != this || connection->input != input) return SME_ERR_DSP_NOT_FOUND;
    Unlink(connection);
    ClearExecuted();
    // The input is no longer reachable from this unit, so the clear above has passed it by and it
    // needs its own.
    input->ClearExecuted();
    if (!system) return SME_ERR_UNINITIALIZED;
    return system->connectionPool.Free(connection, false);
}

SmeResult SmeDspUnit::QueueDisconnect(SmeDspUnit* unit) {
    if (!system) return SME_ERR_UNINITIALIZED;
    // The mark goes on under the same lock, so the flush that applies the request also clears it.
    SmeCriticalSectionScope request(system->requestLock);
    SmeResult result = system->QueueDspRequest(SME_DSP_REQUEST_DISCONNECT, this, unit, nullptr, 0);
    if (result == SME_OK) (unit ? unit : this)->AddFlags(DSP_UNIT_CHANGE_QUEUED);
    return result;
}

SmeResult SmeDspUnit::DisconnectAllNow(bool inputsToo, bool outputsToo, bool lock) {
    SmeDspUnit* other = nullptr;
    SmeDspConnection* link = nullptr;
    // Index 0 is read each time because every removal moves the next link to the front. The first
    // failure stops the work and leaves the remaining links in place.
    while (inputsToo && inputCount > 0 && FindLink(true, 0, &other, &link) == SME_OK) {
        SmeResult result = DisconnectNow(other, link, lock);
        if (result != SME_OK) return result;
    }
    while (outputsToo && outputCount > 0 && FindLink(false, 0, &other, &link) == SME_OK) {
        // A link is removed through the unit that reads from it, so for outputs the call goes to
        // the other unit with this one as its input.
        SmeResult result = other->DisconnectNow(this, link, lock);
        if (result != SME_OK) return result;
    }
    return SME_OK;
}

SmeResult SmeDspUnit::QueueDisconnectAll(bool inputsToo, bool outputsToo) {
    if (!inputsToo && !outputsToo) return SME_OK;
    if (!system) return SME_ERR_UNINITIALIZED;
    int kind = !outputsToo  ? SME_DSP_REQUEST_DISCONNECT_INPUTS
               : !inputsToo ? SME_DSP_REQUEST_DISCONNECT_OUTPUTS
                            : SME_DSP_REQUEST_DISCONNECT_ALL;
    SmeCriticalSectionScope request(system->requestLock);
    SmeResult result = system->QueueDspRequest(kind, this, nullptr, nullptr, 0);
    // Only a request that also cuts the outputs marks the unit as changing.
    if (result == SME_OK && outputsToo) AddFlags(DSP_UNIT_CHANGE_QUEUED);
    return result;
}

// Puts unit between this one and its input at index: with B feeding A, inserting X at 0 gives B to
// X to A. If there is no input at that index, unit simply becomes another input. The new link goes
// to the tail, so index chooses the input to replace and not the place of the new link.
SmeResult SmeDspUnit::InsertNow(SmeDspUnit* unit, int index, SmeDspConnection* connection, bool lock) {
    if (!unit) return SME_ERR_INVALID_PARAM;
    // An inserted unit is taken out through RemoveNow, which joins its old neighbours again;
    // cutting its links alone would leave a gap in the old chain.
    if (unit->Flags() & DSP_UNIT_INSERTED)
        unit->RemoveNow(lock);
    else
        unit->DisconnectNow(nullptr, nullptr, lock);
    SmeDspUnit* former = nullptr;
    if (FindLink(true, index, &former, nullptr) == SME_OK) DisconnectNow(former, nullptr, lock);
    SmeResult result = ConnectNow(unit, false, connection, nullptr, lock);
    if (result != SME_OK || !former) return result;
    return unit->ConnectNow(former, false, nullptr, nullptr, lock);
}

SmeResult SmeDspUnit::RemoveNow(bool lock) {
    // With one neighbour on each side the gap can be bridged. Both neighbours are looked up before
    // the disconnect, which empties the lists they are found in. The bridge is a fresh connection,
    // so the levels of the two old links are not carried over.
    if (inputCount == 1 && outputCount == 1) {
        RemoveFlags(DSP_UNIT_ACTIVE);
        SmeDspUnit* input = nullptr;
        SmeDspUnit* output = nullptr;
        FindLink(true, 0, &input, nullptr);
        FindLink(false, 0, &output, nullptr);
        SmeResult result = DisconnectNow(nullptr, nullptr, lock);
        if (result != SME_OK) return result;
        result = output->ConnectNow(input, false, nullptr, nullptr, lock);
        RemoveFlags(DSP_UNIT_INSERTED);
        return result;
    }
    if (inputCount == 0 && outputCount == 0) return SME_OK;
    RemoveFlags(DSP_UNIT_INSERTED);
    return DisconnectNow(nullptr, nullptr, lock);
}

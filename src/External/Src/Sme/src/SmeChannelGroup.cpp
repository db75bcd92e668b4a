/*
 * Pushes pause, mute, volume and pitch down a tree of channel groups, and keeps the lists, parent
 * pointers and mixer links that make up the tree in step. A setter stores the group's own value,
 * then an Apply method goes through the child groups first and the group's own channels after.
 * Volume and pitch are multiplied into effective values that children read from their parent, so a
 * group's product has to be ready before its children are visited. A failure does not stop such a
 * walk; the first one is remembered and returned at the end.
 */
#include "SmeChannelGroup.h"
#include "SmeChannel.h"
#include "SmeDspUnit.h"
#include "SmeMemory.h"
#include "SmeOutput.h"
#include "SmeSystem.h"

namespace {

// A channel without voices has nothing to apply a setting to.
void Keep(SmeResult* first, SmeResult result) {
    // The first failure wins and later ones are dropped, so callers can carry on and still report
    // what went wrong first.
    if (*first == SME_OK && result != SME_OK && result != SME_ERR_INVALID_HANDLE) *first = result;
}

} // namespace

template <class Call> SmeResult SmeChannelGroup::EachChannel(Call call) {
    SmeResult first = SME_OK;
    for (SmeListNode* node = channels.next; node != &channels;) {
        SmeChannel* channel = (SmeChannel*)node->data;
        // Steps on before the call, so the call may unlink this channel without breaking the walk.
        node = node->next;
        Keep(&first, call(channel));
    }
    return first;
}

template <class Call> SmeResult SmeChannelGroup::EachChild(Call call) {
    SmeResult first = SME_OK;
    // Here the next link is read after the call, so the call must not unlink or move the child.
    for (SmeListNode* node = children.next; node != &children; node = node->next)
        Keep(&first, call((SmeChannelGroup*)node->data));
    return first;
}

// Only the group the caller addressed stores the value. The recursion passes false, so a child
// that was paused itself stays paused when its parent resumes.
SmeResult SmeChannelGroup::ApplyPaused(bool value, bool setOwn) {
    if (setOwn) paused = value;
    SmeResult first = EachChild([&](SmeChannelGroup* child) { return child->ApplyPaused(value, false); });
    // Each channel applies its own flag again, which its groups' flags now qualify.
    Keep(&first, EachChannel([](SmeChannel* c) { return c->SetPaused((c->flags & SME_CHANNEL_PAUSED) != 0); }));
    return first;
}

SmeResult SmeChannelGroup::ApplyMute(bool value, bool setOwn) {
    if (setOwn) mute = value;
    SmeResult first = EachChild([&](SmeChannelGroup* child) { return child->ApplyMute(value, false); });
    Keep(&first, EachChannel([](SmeChannel* c) { return c->SetMute((c->flags & SME_CHANNEL_MUTED) != 0); }));
    return first;
}

SmeResult SmeChannelGroup::ApplyVolume() {
    const float before = effectiveVolume;
    // A parent at 0.5 and an own volume of 0.5 give 0.25; a group without a parent multiplies by
    // 1. The channels keep their own volume and are handed it again below.
    effectiveVolume = (parent ? parent->effectiveVolume : 1.0f) * volume;
    const bool changed = effectiveVolume != before;
    SmeResult first = EachChild([](SmeChannelGroup* child) { return child->ApplyVolume(); });
    Keep(&first, EachChannel([&](SmeChannel* c) { return c->SetVolume(c->volume, changed); }));
    return first;
}

SmeResult SmeChannelGroup::ApplyPitch() {
    effectivePitch = (parent ? parent->effectivePitch : 1.0f) * pitch;
    SmeResult first = EachChild([](SmeChannelGroup* child) { return child->ApplyPitch(); });
    // Setting the unchanged frequency again makes the channel work it out anew under the new group
    // pitch.
    Keep(&first, EachChannel([](SmeChannel* c) { return c->SetFrequency(c->frequency); }));
    return first;
}

SmeResult SmeChannelGroup::SetVolume(float value) {
    volume = value;
    return ApplyVolume();
}

SmeResult SmeChannelGroup::SetPitch(float value) {
    pitch = value;
    return ApplyPitch();
}

SmeResult SmeChannelGroup::SetPaused(bool value) {
    return ApplyPaused(value, true);
}

SmeResult SmeChannelGroup::SetMute(bool value) {
    return ApplyMute(value, true);
}

SmeResult SmeChannelGroup::AddGroup(SmeChannelGroup* child) {
    if (!child || child == this) return SME_ERR_INVALID_PARAM;
    // A group cannot go below its own subtree.
    for (const SmeChannelGroup* up = this; up; up = up->parent)
        if (up == child) return SME_ERR_INVALID_PARAM;
    SmeResult first = SME_OK;
    if (child->dspHead) {
        // Queued, as the voices' links are: the mixer may be applying theirs meanwhile.
        first = child->dspHead->QueueDisconnectAll(false, true);
        if (first == SME_OK && dspHead) first = dspHead->QueueConnect(child->dspHead, false, nullptr, nullptr);
    }
    // The link node can sit in one list at a time, so it leaves its old list before it joins this
    // one. This happens even if the mixer links could not be queued.
    SmeListRemove(&child->link);
    SmeListAddTail(&children, &child->link);
    child->parent = this;
    // These calls come after the parent pointer is set, because the volume and pitch products read
    // the parent's effective values through it.
    Keep(&first, child->ApplyPaused(child->paused, false));
    Keep(&first, child->ApplyMute(child->mute, false));
    Keep(&first, child->ApplyVolume());
    Keep(&first, child->ApplyPitch());
    return first;
}

SmeResult SmeChannelGroup::Release() {
    SmeChannelGroup* master = system ? system->masterChannelGroup : nullptr;
    if (this == master) return SME_ERR_INVALID_HANDLE;
    // Each pass has to take the first node out of the list, or the loops would not end. Without a
    // master group nothing is moved, and Destroy detaches the channels and frees the child groups
    // instead.
    if (master) {
        while (!SmeListIsEmpty(&channels))
            ((SmeChannel*)channels.next->data)->SetChannelGroupEx(master, true);
        while (!SmeListIsEmpty(&children))
            master->AddGroup((SmeChannelGroup*)children.next->data);
    }
    Destroy();
    return SME_OK;
}

// Each child removes its own link from this group's list as it is destroyed, which is what ends
// the second loop. The object is gone on return, so a caller must not touch it again.
void SmeChannelGroup::Destroy() {
    while (!SmeListIsEmpty(&channels)) {
        SmeChannel* channel = (SmeChannel*)channels.next->data;
        SmeListRemove(&channel->groupLink);
        channel->group = nullptr;
    }
    while (!SmeListIsEmpty(&children))
        ((SmeChannelGroup*)children.next->data)->Destroy();
    if (dspHead) {
        // Whatever still feeds the unit is cut off rather than spliced through to its output; the release
        // applies the queue first.
        dspHead->QueueDisconnectAll(true, true);
        dspHead->Release(true);
        dspHead = nullptr;
    }
    // The output keeps a bare pointer to its music group, which would otherwise dangle.
    if (system && system->output && system->output->musicGroup == this) system->output->musicGroup = nullptr;
    SmeListRemove(&link);
    SME_MEM_FREE(name);
    this->~SmeChannelGroup();
    SME_MEM_FREE(this);
}

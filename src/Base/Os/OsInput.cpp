/*
 * Keeps registered input handlers in one list sorted by falling priority. Visiting passes through
 * the whole list, while keyboard requests go to the first handler that supports them.
 */
#include "Base/Os/OsInput.h"

#include "Base/Rtl/List.h"
#include "Base/Rtl/Log.h"

namespace {

struct HandlerNode {
    // Not owned: the handler must outlive its registration.
    OsInputHandler* handler;
    unsigned priority;
    TLink<HandlerNode> link;
};

TListDeclare<HandlerNode, &HandlerNode::link> s_handlers;

HandlerNode* FirstOskHandler() {
    for (HandlerNode* node = s_handlers.Head(); node; node = s_handlers.Next(node))
        if (node->handler->SupportsOsk()) return node;
    return nullptr;
}

} // namespace

void OsInputHandlerAdd(OsInputHandler* handler, unsigned priority) {
    HandlerNode* before = s_handlers.Head();
    // Passing equals too puts a new 5 among 9, 5, 1 just before the 1.
    while (before && before->priority >= priority)
        before = s_handlers.Next(before);
    HandlerNode* node = s_handlers.NewNode();
    node->handler = handler;
    node->priority = priority;
    s_handlers.Link(node, LIST_LINK_BEFORE, before);
}

void OsInputHandlerRemove(OsInputHandler* handler) {
    for (HandlerNode* node = s_handlers.Head(); node; node = s_handlers.Next(node)) {
        if (node->handler == handler) {
            s_handlers.DeleteNode(node);
            // Stops at the first match, so a handler added twice stays registered once.
            return;
        }
    }
}

void OsInputHandlersVisit(OsInputHandler::VisitProc proc, void* data) {
    // The node is read again after Visit returns, so a callback must not remove the handler being
    // visited.
    for (HandlerNode* node = s_handlers.Head(); node; node = s_handlers.Next(node))
        node->handler->Visit(proc, data);
}

int OsInputOskShow(const float rect[4]) {
    HandlerNode* node = FirstOskHandler();
    if (!node) {
        LogMsgA(LOG_TYPE_DEBUG, "not supported: OsInputOskShow");
        return 0;
    }
    return node->handler->ShowOsk(rect);
}

void OsInputOskHide() {
    // Searches afresh, so a list changed since the show may pick another handler.
    if (HandlerNode* node = FirstOskHandler()) node->handler->HideOsk();
}

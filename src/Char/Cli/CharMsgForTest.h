// Tests see what the character client sends without a game connection: each record goes to the hook instead.
#pragma once
#ifdef VANDREL_TEST_HOOKS
using CharMsgSendHook = void (*)(const void* record, unsigned bytes);
// Null sends through the game connection again.
void CharMsgSetSendHookForTest(CharMsgSendHook hook);
#endif

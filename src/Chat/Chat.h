// Chat: the chat log and the languages chat offers.
#pragma once

// Every language id but 7, which chat does not offer.
bool LangIsAvailable(unsigned language);

// Chat lines limited to the scripts of the player's territory.
#pragma once

// Failure flags of a chat line.
enum : unsigned {
    CHAT_FAILURE_TOO_LONG = 0x01,  // no terminator within maxDstChars; the last character gave way to it
    CHAT_FAILURE_CONTROL = 0x02,   // a control character or one of no known script
    CHAT_FAILURE_TERRITORY = 0x08, // a script the territory does not allow
};

// Copies src into dst with refused characters written as '#'. Territories 0..7, any other reads as 0;
// unrestricted allows every script. 0 when *failureFlags is 0, else 138.
unsigned GmChatTextValidate(char16_t* dst, const char16_t* src, unsigned maxDstChars, unsigned territory,
                            bool unrestricted, unsigned* failureFlags);

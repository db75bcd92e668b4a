/*
 * Reports each language number as available except 7.
 */
#include "Chat/Chat.h"

bool LangIsAvailable(unsigned language) {
    return language != 7;
}

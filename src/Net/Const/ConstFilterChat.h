// The chat filter: offensive words of a constant word table censored in place at one of three levels.
#pragma once

// Levels 1 to 3, each with its own action per word; any other level leaves the text as it is.
void FilterChatText(char16_t* text, unsigned level);

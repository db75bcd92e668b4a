// The screenshot key: the shot is prepared on the press (the interface hidden unless kept, the cursor hidden, the
// rendering quality raised) and taken after the next rendered frame, into the next free "Screens/vdNNN.jpg" of the
// user's data folder (".bmp" with the switch bmp or when the JPEG writer fails); the file's name goes to the chat.
#pragma once

void UiScreenshotPrepare(bool keepUi);
void UiScreenshotTake();
// The full path of the next file; false when the folder cannot be made or numbers 1 to 999 are all taken.
bool UiScreenshotMakePath(unsigned chars, char16_t* path);

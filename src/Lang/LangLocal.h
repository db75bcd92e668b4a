#pragma once

namespace ILang {
// Orders the listed languages for the current OS user language; start-up does it once.
void FillEnum();
} // namespace ILang

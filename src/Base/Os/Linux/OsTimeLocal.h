#pragma once

namespace IOsTime {

// The Windows picture of a C library time format ("%I:%M:%S %p" -> "hh:mm:ss tt"); letters outside the
// conversions are left out, so they cannot pass for hour or marker codes.
void PictureFromFormat(char16_t* picture, unsigned chars, const char* format);
// OS_TIME_CLOCK_ bits of a Windows time picture.
unsigned ClockFormatFromPicture(const char16_t* picture);

} // namespace IOsTime

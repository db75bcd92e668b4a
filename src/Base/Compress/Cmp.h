// The program's own compressed stream: a buffer alone (dictionary method) or against an older version of the
// same data (delta method). The stream does not carry its sizes; the caller keeps both.
#pragma once

// outputData holds sourceBytes bytes. *outputBytes becomes the stream's size, or sourceBytes when the output is a
// plain copy of the source (compression saved fewer than 4 bytes). The delta method is used when the old source
// is given and neither size is more than twice the other. flags must be 0.
void CmpCompress(void* outputData, unsigned* outputBytes, const void* sourceData, unsigned sourceBytes,
                 const void* oldSourceData, unsigned oldSourceBytes, unsigned flags);

// outputBytes is the exact uncompressed size; compressedBytes == outputBytes means a plain copy. A delta stream
// needs the old source it was made against. Corrupt data is logged and gives false.
bool CmpDecompress(void* outputData, unsigned outputBytes, const void* compressedData, unsigned compressedBytes,
                   const void* oldSourceData, unsigned oldSourceBytes);

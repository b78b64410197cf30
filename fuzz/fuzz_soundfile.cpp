// SPDX-License-Identifier: GPL-3.0-or-later
// The sound-file reader on any bytes (ring sounds, a peer's greeting): nothing it decodes costs
// more than its byte cap, and what it gives is mono at the program's rate.
#include "FuzzInput.h"

#include <SoundFile.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const DecodedSound sound = SoundFile::decodeBytes(fuzz::bytes(data, size));
    fuzz::check(qint64(sound.samples.size() * sizeof(float)) <= SoundFile::MaxBytes,
                "decoded size is capped");
    if (sound.isValid())
        fuzz::check(sound.channels == 1 && sound.sampleRate == SoundFile::Rate, "mono at 8000 Hz");
    return 0;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sndfile.h>

// libsndfile's calls, looked up in the library when first used instead of linked: the library
// and the codec libraries it brings cost every start about a millisecond, while only greetings,
// messages and sound files on the command line need it. Where it cannot be loaded, every open
// fails and sf_strerror says why.
struct SndfileCalls {
    SNDFILE* (*sf_open)(const char* path, int mode, SF_INFO* info);
    SNDFILE* (*sf_open_virtual)(SF_VIRTUAL_IO* io, int mode, SF_INFO* info, void* user);
    int (*sf_close)(SNDFILE* file);
    sf_count_t (*sf_readf_float)(SNDFILE* file, float* frames, sf_count_t count);
    sf_count_t (*sf_write_short)(SNDFILE* file, const short* samples, sf_count_t count);
    int (*sf_command)(SNDFILE* file, int command, void* data, int size);
    const char* (*sf_strerror)(SNDFILE* file);
};

const SndfileCalls& Sndfile();

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <gsm.h>
#include <opus.h>
#include <samplerate.h>

#include <cstdint>

namespace webrtc {
class AudioProcessing;
} // namespace webrtc

// The options of webrtc::Config that the echo canceller's library reads at its creation. A
// Config made on one side cannot be read on the other: each binary keys its options by an
// identifier of its own, so the program's side reads them and the module's side sets them anew.
struct AudioProcessingOptions {
    bool extendedFilter = false;
    bool delayAgnostic = false;
    bool experimentalAgc = true;
    int agcStartupMinVolume = 0;
    bool experimentalNs = false;
    bool intelligibility = false;
};

// The voice codecs and sound processing (GSM 06.10, Opus, libsamplerate, the echo canceller) live
// in a module of their own, loaded by the first call into any of them: linked into the program,
// their libraries cost every start their loading and their symbols' binding, which a start that
// makes no sound need not pay. The program calls them through functions of the libraries' own
// names (base/VoiceCodecCalls.cpp), which forward to this table. Each entry is the library's own
// function, except where a C variadic call cannot be forwarded (the encoder's ctl, split in two).
struct VoiceCodecs {
    // Bumped whenever anything in this header changes; the loader refuses a module built for
    // another one.
    static constexpr int32_t InterfaceVersion = 2;

    decltype(&::gsm_create) gsm_create;
    decltype(&::gsm_destroy) gsm_destroy;
    decltype(&::gsm_option) gsm_option;
    decltype(&::gsm_encode) gsm_encode;
    decltype(&::gsm_decode) gsm_decode;

    decltype(&::opus_encoder_create) opus_encoder_create;
    decltype(&::opus_encoder_destroy) opus_encoder_destroy;
    // opus_encoder_ctl with a request that sets a value (even numbers; OPUS_RESET_STATE takes
    // none) and with one that reads into a pointer (odd numbers).
    int (*opus_encoder_set)(OpusEncoder* encoder, int request, opus_int32 value);
    int (*opus_encoder_get)(OpusEncoder* encoder, int request, void* value);
    decltype(&::opus_encode) opus_encode;
    decltype(&::opus_decoder_create) opus_decoder_create;
    decltype(&::opus_decoder_destroy) opus_decoder_destroy;
    decltype(&::opus_decode) opus_decode;
    decltype(&::opus_packet_get_nb_samples) opus_packet_get_nb_samples;

    decltype(&::src_new) src_new;
    decltype(&::src_delete) src_delete;
    decltype(&::src_process) src_process;
    decltype(&::src_short_to_float_array) src_short_to_float_array;
    decltype(&::src_float_to_short_array) src_float_to_short_array;

    // webrtc::AudioProcessing::Create, given a Config with these options.
    webrtc::AudioProcessing* (*createAudioProcessing)(const AudioProcessingOptions& options);

    // The module, loaded on the first call from beside the program (or the installed library
    // folder) through its entry, velnaro_voice_codecs_module, once its version is checked; null,
    // with why in *error, where it cannot be loaded or is refused.
    static const VoiceCodecs* get(QString* error = nullptr);
};

// SPDX-License-Identifier: GPL-3.0-or-later
// The module's one entry: the codec and processing libraries' functions, as the program calls
// them.
#include <ModuleInterface.h>
#include <VoiceCodecs.h>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

// Two exported functions give the host program its way into the libraries: one returns an
// interface number, the other the address of a table of function pointers. Most slots point
// straight at a library function. Lambdas fill the slots where the library call is variadic or
// takes C++ option objects, so that each slot has one fixed signature.
VELNARO_MODULE_EXPORT int32_t velnaro_module_version()
{
    return VoiceCodecs::InterfaceVersion;
}

// The result is untyped, so the caller must cast it to const VoiceCodecs* and be built with the
// same struct layout.
VELNARO_MODULE_EXPORT const void* velnaro_voice_codecs_module()
{
    // Built on the first call and kept as a static, so each call returns the same address. The
    // designated initializers must follow the order in which VoiceCodecs declares its members.
    static const VoiceCodecs module{
        .gsm_create = &::gsm_create,
        .gsm_destroy = &::gsm_destroy,
        .gsm_option = &::gsm_option,
        .gsm_encode = &::gsm_encode,
        .gsm_decode = &::gsm_decode,
        .opus_encoder_create = &::opus_encoder_create,
        .opus_encoder_destroy = &::opus_encoder_destroy,
        .opus_encoder_set =
            [](OpusEncoder* encoder, int request, opus_int32 value) {
                // A reset takes no argument, so value is ignored for it; other requests pass value
                // on as an opus_int32. Requests that write through a pointer belong in
                // opus_encoder_get.
                return request == OPUS_RESET_STATE ? opus_encoder_ctl(encoder, request)
                                                   : opus_encoder_ctl(encoder, request, value);
            },
        .opus_encoder_get = [](OpusEncoder* encoder, int request,
                               void* value) { return opus_encoder_ctl(encoder, request, value); },
        .opus_encode = &::opus_encode,
        .opus_decoder_create = &::opus_decoder_create,
        .opus_decoder_destroy = &::opus_decoder_destroy,
        .opus_decode = &::opus_decode,
        .opus_packet_get_nb_samples = &::opus_packet_get_nb_samples,
        .src_new = &::src_new,
        .src_delete = &::src_delete,
        .src_process = &::src_process,
        .src_short_to_float_array = &::src_short_to_float_array,
        .src_float_to_short_array = &::src_float_to_short_array,
        .createAudioProcessing =
            [](const AudioProcessingOptions& o) {
                webrtc::Config config;
                // Set takes ownership of each new object, so nothing is deleted here; config frees
                // them when the lambda returns.
                config.Set<webrtc::ExtendedFilter>(new webrtc::ExtendedFilter(o.extendedFilter));
                config.Set<webrtc::DelayAgnostic>(new webrtc::DelayAgnostic(o.delayAgnostic));
                config.Set<webrtc::ExperimentalAgc>(
                    new webrtc::ExperimentalAgc(o.experimentalAgc, o.agcStartupMinVolume));
                config.Set<webrtc::ExperimentalNs>(new webrtc::ExperimentalNs(o.experimentalNs));
                config.Set<webrtc::Intelligibility>(new webrtc::Intelligibility(o.intelligibility));
                return webrtc::AudioProcessing::Create(config);
            },
    };
    return &module;
}

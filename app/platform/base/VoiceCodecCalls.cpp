// SPDX-License-Identifier: GPL-3.0-or-later
// The codec and processing libraries' functions that the program calls, each forwarding to the
// voice codecs module (modules/VoiceCodecs.h), which the first call loads. The program links none
// of those libraries, so these are the definitions its calls find. Without the module each
// answers as its library does when it cannot make what was asked for (a null state, an error
// code), and the callers' own handling of that applies.
#include <ModuleLoader.h>
#include <VoiceCodecs.h>

#include <webrtc/modules/audio_processing/include/audio_processing.h>

#include <cstdarg>

namespace {

const VoiceCodecs* codecs()
{
    return LoadedModule<VoiceCodecs>();
}

} // namespace

const VoiceCodecs* VoiceCodecs::get(QString* error)
{
    return static_cast<const VoiceCodecs*>(
        LoadModuleEntry("libvelnaro-codecs.so", "velnaro_voice_codecs_module", InterfaceVersion, error));
}

extern "C" {

gsm gsm_create()
{
    const VoiceCodecs* c = codecs();
    return c ? c->gsm_create() : nullptr;
}

void gsm_destroy(gsm g)
{
    if (const VoiceCodecs* c = codecs(); c && g)
        c->gsm_destroy(g);
}

int gsm_option(gsm g, int option, int* value)
{
    const VoiceCodecs* c = codecs();
    return c && g ? c->gsm_option(g, option, value) : -1;
}

void gsm_encode(gsm g, gsm_signal* samples, gsm_byte* frame)
{
    if (const VoiceCodecs* c = codecs(); c && g)
        c->gsm_encode(g, samples, frame);
}

int gsm_decode(gsm g, gsm_byte* frame, gsm_signal* samples)
{
    const VoiceCodecs* c = codecs();
    return c && g ? c->gsm_decode(g, frame, samples) : -1;
}

OpusEncoder* opus_encoder_create(opus_int32 rate, int channels, int application, int* error)
{
    if (const VoiceCodecs* c = codecs())
        return c->opus_encoder_create(rate, channels, application, error);
    if (error)
        *error = OPUS_INTERNAL_ERROR;
    return nullptr;
}

void opus_encoder_destroy(OpusEncoder* encoder)
{
    if (const VoiceCodecs* c = codecs(); c && encoder)
        c->opus_encoder_destroy(encoder);
}

int opus_encoder_ctl(OpusEncoder* encoder, int request, ...)
{
    const VoiceCodecs* c = codecs();
    if (!c)
        return OPUS_INTERNAL_ERROR;
    // Opus numbers its requests so: one that sets is even and takes an opus_int32 (the reset
    // takes nothing), one that reads is odd and takes a pointer.
    if (request == OPUS_RESET_STATE)
        return c->opus_encoder_set(encoder, request, 0);
    va_list arguments;
    va_start(arguments, request);
    const int result = request % 2 == 0 ? c->opus_encoder_set(encoder, request, va_arg(arguments, opus_int32))
                                        : c->opus_encoder_get(encoder, request, va_arg(arguments, void*));
    va_end(arguments);
    return result;
}

opus_int32 opus_encode(OpusEncoder* encoder, const opus_int16* pcm, int frameSize, unsigned char* data,
                       opus_int32 maxBytes)
{
    const VoiceCodecs* c = codecs();
    return c ? c->opus_encode(encoder, pcm, frameSize, data, maxBytes) : OPUS_INTERNAL_ERROR;
}

OpusDecoder* opus_decoder_create(opus_int32 rate, int channels, int* error)
{
    if (const VoiceCodecs* c = codecs())
        return c->opus_decoder_create(rate, channels, error);
    if (error)
        *error = OPUS_INTERNAL_ERROR;
    return nullptr;
}

void opus_decoder_destroy(OpusDecoder* decoder)
{
    if (const VoiceCodecs* c = codecs(); c && decoder)
        c->opus_decoder_destroy(decoder);
}

int opus_decode(OpusDecoder* decoder, const unsigned char* data, opus_int32 length, opus_int16* pcm,
                int frameSize, int decodeFec)
{
    const VoiceCodecs* c = codecs();
    return c ? c->opus_decode(decoder, data, length, pcm, frameSize, decodeFec) : OPUS_INTERNAL_ERROR;
}

int opus_packet_get_nb_samples(const unsigned char packet[], opus_int32 length, opus_int32 rate)
{
    const VoiceCodecs* c = codecs();
    return c ? c->opus_packet_get_nb_samples(packet, length, rate) : OPUS_INTERNAL_ERROR;
}

SRC_STATE* src_new(int converter, int channels, int* error)
{
    if (const VoiceCodecs* c = codecs())
        return c->src_new(converter, channels, error);
    if (error)
        *error = 1; // SRC_ERR_MALLOC_FAILED: nothing to convert with
    return nullptr;
}

SRC_STATE* src_delete(SRC_STATE* state)
{
    const VoiceCodecs* c = codecs();
    return c && state ? c->src_delete(state) : nullptr;
}

int src_process(SRC_STATE* state, SRC_DATA* data)
{
    const VoiceCodecs* c = codecs();
    return c && state ? c->src_process(state, data) : 1;
}

void src_short_to_float_array(const short* in, float* out, int length)
{
    if (const VoiceCodecs* c = codecs()) {
        c->src_short_to_float_array(in, out, length);
        return;
    }
    for (int i = 0; i < length; ++i)
        out[i] = 0;
}

void src_float_to_short_array(const float* in, short* out, int length)
{
    if (const VoiceCodecs* c = codecs()) {
        c->src_float_to_short_array(in, out, length);
        return;
    }
    for (int i = 0; i < length; ++i)
        out[i] = 0;
}

} // extern "C"

// Of the options only those in AudioProcessingOptions pass (Beamforming, which needs a
// microphone array, does not).
webrtc::AudioProcessing* webrtc::AudioProcessing::Create(const webrtc::Config& config)
{
    const VoiceCodecs* c = codecs();
    if (!c)
        return nullptr;
    AudioProcessingOptions o;
    o.extendedFilter = config.Get<ExtendedFilter>().enabled;
    o.delayAgnostic = config.Get<DelayAgnostic>().enabled;
    o.experimentalAgc = config.Get<ExperimentalAgc>().enabled;
    o.agcStartupMinVolume = config.Get<ExperimentalAgc>().startup_min_volume;
    o.experimentalNs = config.Get<ExperimentalNs>().enabled;
    o.intelligibility = config.Get<Intelligibility>().enabled;
    return c->createAudioProcessing(o);
}

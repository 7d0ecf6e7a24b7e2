/*
 * Wraps the libopus encoder and decoder in owning classes with fixed 48 kHz stereo settings. Sound
 * goes in as full frames and comes out as packets; the decoder turns packets, or the lack of one,
 * back into interleaved floats. Both codecs carry state from call to call, so packets of one
 * stream must pass through one instance in order. Negative libopus results become exceptions.
 */
#include "OpusAudioCodec.h"

#include "AudioErrors.h"

#include "common/Errors.h"

#include <opus.h>

namespace Ostrel::Media::Audio {

OpusError::OpusError(const char* call, int code)
    : std::runtime_error(std::string(call) + " : " + opus_strerror(code))
    , m_code(code)
{
}

OpusAudioEncoder::OpusAudioEncoder(int bitrate, int application)
{
    int error = OPUS_OK;
    m_encoder = opus_encoder_create(SampleRate, Channels, application, &error);
    if (error != OPUS_OK || !m_encoder)
        throw OpusError("opus_encoder_create", error);
    // Request and value pairs, applied in turn; the first one refused aborts construction.
    const int settings[][2] = {
        { OPUS_SET_BITRATE_REQUEST, bitrate },
        { OPUS_SET_COMPLEXITY_REQUEST, 5 },
        { OPUS_SET_INBAND_FEC_REQUEST, 1 },
        { OPUS_SET_PACKET_LOSS_PERC_REQUEST, 5 },
    };
    for (const auto& setting : settings) {
        error = opus_encoder_ctl(m_encoder, setting[0], setting[1]);
        if (error != OPUS_OK) {
            // The destructor does not run when a constructor throws, so the encoder must be freed
            // here.
            opus_encoder_destroy(m_encoder);
            throw OpusError("opus_encoder_ctl", error);
        }
    }
}

OpusAudioEncoder::~OpusAudioEncoder()
{
    opus_encoder_destroy(m_encoder);
}

int OpusAudioEncoder::Get(int request) const
{
    opus_int32 value = 0;
    // The request must be a getter that writes an opus_int32, because the variadic call cannot
    // check the pointer's type.
    const int error = opus_encoder_ctl(m_encoder, request, &value);
    if (error != OPUS_OK)
        throw OpusError("opus_encoder_ctl", error);
    return value;
}

QByteArray OpusAudioEncoder::Encode(std::span<const float> interleaved)
{
    if (interleaved.size() != FrameFloats)
        throw ArgumentError(QStringLiteral("interleaved"), QStringLiteral("Trame de taille inattendue."));
    const int written = opus_encode_float(m_encoder, interleaved.data(), FrameSamples, m_scratch, MaxPacketBytes);
    if (written < 0)
        throw OpusError("opus_encode_float", written);
    // Copies the bytes out, since the next call overwrites the scratch buffer.
    return QByteArray(reinterpret_cast<const char*>(m_scratch), written);
}

OpusAudioDecoder::OpusAudioDecoder()
{
    int error = OPUS_OK;
    m_decoder = opus_decoder_create(OpusAudioEncoder::SampleRate, OpusAudioEncoder::Channels, &error);
    if (error != OPUS_OK || !m_decoder)
        throw OpusError("opus_decoder_create", error);
}

OpusAudioDecoder::~OpusAudioDecoder()
{
    opus_decoder_destroy(m_decoder);
}

int OpusAudioDecoder::Decode(QByteArrayView packet, std::span<float> destination)
{
    // Room for the longest Opus packet, 120 ms: 5,760 samples times 2 channels, or 11,520 floats,
    // whatever the packet really holds.
    if (destination.size() < static_cast<size_t>(MaxFrameSamples * OpusAudioEncoder::Channels))
        throw ArgumentError(QStringLiteral("destination"), QStringLiteral("Tampon de destination trop court."));
    // libopus takes null data as a lost packet and fills in the length passed as the frame size.
    const auto* data = packet.isEmpty() ? nullptr : reinterpret_cast<const unsigned char*>(packet.data());
    const int decoded = opus_decode_float(m_decoder, data, static_cast<opus_int32>(packet.size()), destination.data(),
                                          MaxFrameSamples, 0);
    if (decoded < 0)
        throw InvalidDataError(QStringLiteral("Trame Opus illisible (") + QString::fromUtf8(opus_strerror(decoded))
                                   + QStringLiteral(")."),
                               decoded);
    return decoded;
}

int OpusAudioDecoder::Conceal(std::span<float> destination, int frameSamples)
{
    // Testing for zero or less first keeps a negative length from turning into a huge size_t. A
    // length of 960 needs 1,920 floats.
    if (frameSamples <= 0 || destination.size() < static_cast<size_t>(frameSamples * OpusAudioEncoder::Channels))
        throw ArgumentError(QStringLiteral("destination"), QStringLiteral("Tampon de destination trop court."));
    // For concealment libopus accepts only multiples of 2.5 ms, 120 samples here; other lengths
    // end in the exception below.
    const int decoded = opus_decode_float(m_decoder, nullptr, 0, destination.data(), frameSamples, 0);
    if (decoded < 0)
        throw InvalidDataError(QStringLiteral("Trame Opus illisible (") + QString::fromUtf8(opus_strerror(decoded))
                                   + QStringLiteral(")."),
                               decoded);
    return decoded;
}

void OpusAudioDecoder::Reset()
{
    // Forgets the decoding history but keeps the decoder, so the next packet is treated as the
    // start of a stream.
    opus_decoder_ctl(m_decoder, OPUS_RESET_STATE);
}

} // namespace Ostrel::Media::Audio

/*
 * Converts the cloud settings text to its masked wire form and back. Scrambling masks each byte
 * and appends a two-byte sum; unscrambling recomputes that sum over the bytes while they are still
 * masked, and only then removes the mask. The functions share no state, so both directions must be
 * given the same mask.
 */
#include "SimCloudDocument.h"
#if __has_include("CameraConfig.h")
#include "CameraConfig.h"
// Camera and client must agree on the key.
static_assert(SimCloudDocument::kDefaultMask == CameraConfig::kDefaultCloudMask);
#endif

QByteArray SimCloudDocument::scramble(const QByteArray& plain, std::uint8_t mask)
{
    QByteArray out(plain.size() + 2, '\0');
    quint32 sum = 0;
    for (qsizetype i = 0; i < plain.size(); ++i) {
        const auto b = static_cast<quint8>(static_cast<quint8>(plain[i]) ^ mask);
        out[i] = static_cast<char>(b);
        // The sum takes the masked byte, not the plain one: "A" (0x41) with mask 0x5A becomes
        // 0x1B, so the result is 1B 00 1B.
        sum += b;
    }
    out[plain.size()] = static_cast<char>((sum >> 8) & 0xFF);
    out[plain.size() + 1] = static_cast<char>(sum & 0xFF);
    return out;
}

quint16 SimCloudDocument::checksum(const QByteArray& scrambledBody)
{
    quint32 sum = 0;
    for (char c : scrambledBody)
        sum += static_cast<quint8>(c);
    return static_cast<quint16>(sum & 0xFFFF);
}

QByteArray SimCloudDocument::unscramble(const QByteArray& scrambled, std::uint8_t mask, bool* checksumOk)
{
    if (scrambled.size() < 2) {
        if (checksumOk)
            *checksumOk = false;
        return {};
    }
    const qsizetype n = scrambled.size() - 2;
    const QByteArray body = scrambled.left(n);
    // A mismatch is only reported; the text is decoded and returned all the same, so callers that
    // care must pass checksumOk.
    if (checksumOk) {
        const quint16 sent =
            static_cast<quint16>((static_cast<quint8>(scrambled[n]) << 8) | static_cast<quint8>(scrambled[n + 1]));
        *checksumOk = sent == checksum(body);
    }
    QByteArray out;
    out.reserve(n);
    for (char c : body) {
        const char p = static_cast<char>(static_cast<quint8>(c) ^ mask);
        // A body byte equal to the mask decodes to zero and ends the text there.
        if (p == '\0')
            break;
        out.append(p);
    }
    return out;
}

QByteArray SimCloudDocument::defaultDocument()
{
    return QByteArrayLiteral(
        "<CloudSetting>"
        "<Ustream><NEW>0</NEW><EMAIL></EMAIL><STATUS>0</STATUS><USERNAME></USERNAME><PASSWORD></PASSWORD>"
        "<ACCESS_TOKEN></ACCESS_TOKEN><MAC_KEY></MAC_KEY><CREATED_AT></CREATED_AT><CHANNEL_ID></CHANNEL_ID>"
        "<CHANNEL_NAME></CHANNEL_NAME><ACTIVE>1</ACTIVE></Ustream>"
        "<Youtube><STATUS>0</STATUS><USERNAME></USERNAME><PASSWORD></PASSWORD></Youtube>"
        "<APList><STATUS>0</STATUS></APList>"
        "</CloudSetting>");
}

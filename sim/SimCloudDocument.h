#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

// The cloud settings document as it travels: every byte combined with a
// one-byte mask by exclusive OR, followed by the sum of the scrambled bytes
// modulo 65536, high byte first. The mask is shared with the client library.
class SimCloudDocument {
public:
    static constexpr std::uint8_t kDefaultMask = 0x5A;

    static QByteArray scramble(const QByteArray& plain, std::uint8_t mask = kDefaultMask);
    // The text back (up to the first zero byte); false in *checksumOk when
    // the trailing sum does not match. Fewer than two bytes give "".
    static QByteArray unscramble(const QByteArray& scrambled, std::uint8_t mask = kDefaultMask,
                                 bool* checksumOk = nullptr);
    static quint16 checksum(const QByteArray& scrambledBody);

    // The document a camera holds after a factory reset.
    static QByteArray defaultDocument();
};

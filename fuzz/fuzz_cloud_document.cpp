// The cloud document arrives scrambled: unscrambling and reading its access
// points must take any bytes; whatever text is scrambled comes back the same.
#include "FuzzEntry.h"
#include "KorvexCameraAccess.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

TM_FUZZ_ENTRY(FuzzCloudDocument)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const quint8 mask = bytes.isEmpty() ? 0x5A : quint8(bytes.at(0));

    const QString text = KorvexCameraAccess::xorDecode(bytes, 0x5A);
    TM_FUZZ_CHECK(text.size() <= qMax<qsizetype>(0, bytes.size() - 2));
    const QVariantList aps = KorvexCameraAccess::parseAccessPoints(text);
    TM_FUZZ_CHECK(aps.size() <= text.count(QLatin1String("<SSID>")));
    for (const QVariant& ap : aps) {
        const QVariantMap m = ap.toMap();
        TM_FUZZ_CHECK(m.size() == 4 && !m.value(QStringLiteral("SSID")).toString().isEmpty());
    }

    // Scrambling round trip for any text without a NUL (which ends a document).
    QString plain = QString::fromUtf8(bytes);
    plain.remove(QChar(0));
    const QByteArray scrambled = KorvexCameraAccess::xorEncode(plain, mask);
    TM_FUZZ_CHECK(scrambled.isEmpty() == plain.isEmpty());
    TM_FUZZ_CHECK(KorvexCameraAccess::xorDecode(scrambled, mask) == plain);
    return 0;
}

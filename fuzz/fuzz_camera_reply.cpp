// Command replies come from whatever answers at the camera's address: the tag
// reader and the readers built on it (status, lists, quad scan, settings
// clock, finder reply) must take any bytes and keep their results inside them.
#include "FuzzEntry.h"
#include "KorvexCameraAccess.h"
#include "NuvolanCamera.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <climits>

// Runs one input through the camera reply readers in turn and stops at the first broken rule. The
// first block cuts the input into a tag and the text to search; everything after it reads the
// whole input as one UTF-8 text. No result of one reader is passed to the next.
TM_FUZZ_ENTRY(FuzzCameraReply)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString text = QString::fromUtf8(bytes);

    // A tag of the input's choosing: first byte its length, then the tag.
    if (!bytes.isEmpty()) {
        // A first byte of 37 asks for 37 % 16 = 5 bytes of tag; with 4 bytes in all only 3 are
        // left, so the tag takes those and rest is empty.
        const qsizetype tagLength = qMin<qsizetype>(quint8(bytes.at(0)) % 16, bytes.size() - 1);
        const QString tag = QString::fromUtf8(bytes.mid(1, tagLength));
        const QString rest = QString::fromUtf8(bytes.mid(1 + tagLength));
        // Covers starts before, inside and at the end of rest; for a short rest, 3 lies past the
        // end.
        for (qsizetype start : {qsizetype(-1), qsizetype(0), qsizetype(3), rest.size() - 1, rest.size()}) {
            // -5 is no valid position, so finding it afterwards shows that nothing was written.
            qsizetype last = -5;
            const QString value = KorvexCameraAccess::GetStringWithTag(rest, tag, start, &last);
            TM_FUZZ_CHECK(rest.contains(value));
            TM_FUZZ_CHECK(last == -5 || (last >= 0 && last <= rest.size()));
        }
        const long n = KorvexCameraAccess::GetLongWithTag(rest, tag);
        // Where long has 64 bits, this holds the result to the range of int.
        TM_FUZZ_CHECK(n >= INT_MIN && n <= INT_MAX);
    }
    const long n = KorvexCameraAccess::parseLong(text);
    TM_FUZZ_CHECK(n >= INT_MIN && n <= INT_MAX);

    const CameraStatus status = KorvexCameraAccess::fillCameraStatus(text);
    TM_FUZZ_CHECK(text.contains(status.StreamType));

    QStringList names, uris, thumbs, dates, sizes, resolutions;
    KorvexCameraAccess::parseFileList(text, names, uris, thumbs, dates, sizes, resolutions);
    TM_FUZZ_CHECK(names.size() == uris.size() && names.size() == thumbs.size() && names.size() == dates.size() &&
                  names.size() == sizes.size() && names.size() == resolutions.size());
    TM_FUZZ_CHECK(names.size() <= text.count(QLatin1String("<Name>")));
    for (const QString& name : names)
        TM_FUZZ_CHECK(!name.isEmpty());

    const QuadView view = KorvexCameraAccess::parseScanAP(text);
    TM_FUZZ_CHECK(view.totalQuadViewScan >= 0);
    if (view.quadViewScanList) {
        // An empty list still counts as 1, a list of three as 3.
        TM_FUZZ_CHECK(view.totalQuadViewScan == qMax<qsizetype>(1, view.quadViewScanList->size()));
        for (const auto& camera : *view.quadViewScanList)
            TM_FUZZ_CHECK(camera && camera->wifiId.startsWith(QLatin1String("QLT-")));
    } else {
        TM_FUZZ_CHECK(view.totalQuadViewScan == 0);
    }

    if (const auto when = KorvexCameraAccess::readDateTime(text))
        TM_FUZZ_CHECK(when->isValid());

    QString mac = QStringLiteral("kept");
    QString ssid = QStringLiteral("kept");
    if (KorvexCameraAccess::parseFinderReply(text, 13, &mac, &ssid)) {
        // Four characters are skipped and eight go to mac; at the minimum of 13, one is left for
        // ssid.
        TM_FUZZ_CHECK(mac.size() == 8 && mac + ssid == text.mid(4));
    } else {
        TM_FUZZ_CHECK(text.size() < 13 && mac == QLatin1String("kept") && ssid == QLatin1String("kept"));
    }
    return 0;
}

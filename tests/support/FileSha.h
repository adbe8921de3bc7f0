#pragma once
#include <QByteArray>
#include <QCryptographicHash>
#include <QFile>
#include <QString>

namespace testutil {
// SHA-256 of bytes, and of a file's whole content (empty when unreadable):
// what arrived is compared byte for byte through these.
inline QByteArray sha(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

inline QByteArray fileSha(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash h(QCryptographicHash::Sha256);
    h.addData(&f);
    return h.result();
}
}

#pragma once
#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>

// One request as the simulated camera received it (also an entry of the
// request log that tests read).
struct SimHttpRequest {
    QByteArray method;                              // "GET", "POST", ...
    QString path;                                   // without the query, e.g. "/CGI/Finder"
    QString query;                                  // text after "?", undecoded; empty when none
    bool hasQuery = false;                          // a "?" was present (also "?" with nothing after it)
    QList<QPair<QByteArray, QByteArray>> headers;   // in arrival order, names as sent
    QByteArray body;
    QDateTime time;         // arrival (UTC)
    QString localAddress;   // the address that served it, e.g. "127.0.30.1"

    // First header of that name (case-insensitive), or a null array.
    QByteArray header(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return h.second;
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const auto& h : headers)
            if (h.first.compare(name, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    // Value of the "Session" cookie, or a null string when no such cookie.
    QString sessionCookie() const
    {
        const QByteArray cookie = header("Cookie");
        if (cookie.isNull())
            return {};
        for (QByteArray part : cookie.split(';')) {
            part = part.trimmed();
            if (part.startsWith("Session="))
                return QString::fromLatin1(part.mid(8));
        }
        return {};
    }
};

/*
 * Gathers the first bytes of a body in m_held until decide() settles what they are; after that
 * feed() passes data through unchanged or swallows it. finish() has to follow the last feed(), or
 * a short body still held would be lost.
 */
#include "BodyStartCheck.h"
#include "KorvexCameraAccess.h"

#include <Localization.h>

namespace {
// The first byte that is not white space (a byte-order mark counts as such).
qsizetype firstSignificant(const QByteArray& bytes)
{
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i;
}
}

bool BodyStartCheck::readErrorDocument(const QByteArray& start, long* code)
{
    const qsizetype first = firstSignificant(start);
    if (first >= start.size() || start[first] != '<')
        return false;
    // The closing tag must have come too: in a start cut after "<ErrorCode>-1" the code could
    // still become -10.
    const qsizetype open = start.indexOf("<ErrorCode>", first);
    if (open < 0 || start.indexOf("</ErrorCode>", open) < 0)
        return false;
    // The same reading as every command's reply.
    if (code)
        *code = KorvexCameraAccess::GetLongWithTag(QString::fromUtf8(start), QStringLiteral("ErrorCode"));
    return true;
}

void BodyStartCheck::decide(bool atEnd)
{
    if (m_decided)
        return;
    const qsizetype first = firstSignificant(m_held);
    if (first >= m_held.size() && !atEnd)
        return;   // only blanks so far
    if (first < m_held.size() && m_held[first] != '<') {
        m_decided = true;
        return;
    }
    if (readErrorDocument(m_held, &m_code)) {
        m_decided = true;
        m_errorDocument = true;
        return;
    }
    // Tested after the whole piece was appended and searched: 4000 bytes held plus 1000 new ones
    // make 5000, and without an ErrorCode all of them are released.
    if (atEnd || m_held.size() >= kHold)
        m_decided = true;
}

QByteArray BodyStartCheck::feed(const char* data, qsizetype len)
{
    if (m_decided)
        return m_errorDocument ? QByteArray() : QByteArray(data, len);
    m_held.append(data, len);
    decide(false);
    if (!m_decided || m_errorDocument)
        return {};
    // Emptying m_held keeps finish() from returning these bytes a second time.
    return std::exchange(m_held, QByteArray());
}

QByteArray BodyStartCheck::finish()
{
    decide(true);
    if (m_errorDocument)
        return {};
    return std::exchange(m_held, QByteArray());
}

QString BodyStartCheck::errorText() const
{
    return QStringLiteral("the camera answered with error %1 instead of the file (%2)")
        .arg(m_code)
        .arg(Localized(QStringLiteral("ErrorCode_%1").arg(m_code)));
}

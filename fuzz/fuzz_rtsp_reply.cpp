// RTSP replies arrive in pieces of any size from the camera's control
// connection: the framing must cut whole replies out of whatever was read,
// and the session identifier must come from inside the reply.
#include "FuzzEntry.h"
#include "RtspClient.h"

#include <QByteArray>
#include <QString>

TM_FUZZ_ENTRY(FuzzRtspReply)
{
    QByteArray buffer(reinterpret_cast<const char*>(data), qsizetype(size));
    // Consumes the buffer as the client does: one reply at a time.
    for (;;) {
        const qsizetype total = RtspClient::replyLength(buffer);
        TM_FUZZ_CHECK(total == RtspClient::kReplyTooLarge || (total >= 0 && total <= buffer.size()));
        if (total <= 0)
            break;
        const QByteArray reply = buffer.left(total);
        TM_FUZZ_CHECK(reply.contains("\r\n\r\n"));
        // The same reply cut short is incomplete, never a shorter reply.
        const qsizetype cut = RtspClient::replyLength(buffer.left(total - 1));
        TM_FUZZ_CHECK(cut == 0 || cut == RtspClient::kReplyTooLarge);
        const QString id = RtspClient::sessionIdFrom(reply);
        TM_FUZZ_CHECK(reply.contains("Session: ") || id.isEmpty());
        // It is sent back in a header line: no line break may survive.
        TM_FUZZ_CHECK(!id.contains(QLatin1Char('\r')) && !id.contains(QLatin1Char('\n')));
        buffer.remove(0, total);
    }
    return 0;
}

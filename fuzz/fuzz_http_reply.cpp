// Command replies come from whatever answers at the camera's address: the
// transport's framing (status line, header fields, Content-Length, chunked
// and until-close bodies) must take any bytes, keep the body inside them,
// and read the same reply however the bytes are cut into pieces on the way.
#include "FuzzEntry.h"
#include "HttpAccess.h"

#include <QByteArray>

namespace {
bool sameReading(const HttpAccess::ReplyReading& a, const HttpAccess::ReplyReading& b)
{
    return a.outcome == b.outcome && a.errorCode == b.errorCode && a.body == b.body &&
           a.response.has_value() == b.response.has_value() &&
           (!a.response ||
            (a.response->statusCode == b.response->statusCode && a.response->headers == b.response->headers &&
             a.response->expectedContentLength == b.response->expectedContentLength));
}
}

TM_FUZZ_ENTRY(FuzzHttpReply)
{
    if (size == 0)
        return 0;
    // First byte: piece size and whether the peer closes after the last byte.
    const bool closes = data[0] & 1;
    const qsizetype piece = 1 + (data[0] >> 1);
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const HttpAccess::ReplyReading whole = HttpAccess::readReply(bytes, bytes.size() + 1, closes);
    const HttpAccess::ReplyReading pieces = HttpAccess::readReply(bytes, piece, closes);
    TM_FUZZ_CHECK(sameReading(whole, pieces));

    TM_FUZZ_CHECK(whole.body.size() <= bytes.size());
    if (whole.response) {
        TM_FUZZ_CHECK(whole.response->statusCode >= 100 && whole.response->statusCode <= 999);
        TM_FUZZ_CHECK(whole.response->expectedContentLength >= -1);
    } else {
        TM_FUZZ_CHECK(whole.body.isEmpty() && whole.outcome != HttpAccess::Outcome::Finished);
    }
    if (whole.outcome == HttpAccess::Outcome::Finished) {
        TM_FUZZ_CHECK(whole.errorCode == -1);
        // A reply that announced its length ends exactly there.
        if (whole.response->expectedContentLength >= 0)
            TM_FUZZ_CHECK(whole.body.size() == whole.response->expectedContentLength);
    }
    if (whole.outcome == HttpAccess::Outcome::Failed)
        TM_FUZZ_CHECK(whole.errorCode != -1);
    // A peer that stays connected leaves an until-close body unfinished.
    if (!closes && whole.outcome == HttpAccess::Outcome::Finished)
        TM_FUZZ_CHECK(!whole.response->header("Content-Length").isNull() ||
                      whole.response->header("Transfer-Encoding").toLower().contains("chunked") ||
                      whole.response->expectedContentLength == 0);
    return 0;
}

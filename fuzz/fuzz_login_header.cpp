// The login reply's "Server" header carries the session key; header text is
// split into fields the same way for what is sent. Neither may read past its
// input, and a key is never longer than the part of the header examined.
#include "FuzzEntry.h"
#include "KorvexCameraAccess.h"

#include <QByteArray>
#include <QString>

TM_FUZZ_ENTRY(FuzzLoginHeader)
{
    const QByteArray value(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto key = KorvexCameraAccess::sessionKeyFromServerHeader(value)) {
        TM_FUZZ_CHECK(value.left(255).contains("Set-Cookie:"));
        TM_FUZZ_CHECK(key->size() <= 255);
    } else {
        TM_FUZZ_CHECK(!value.left(255).contains("Set-Cookie:"));
    }

    const auto fields = HttpAccess::splitHeader(QString::fromUtf8(value));
    for (const auto& field : fields)
        TM_FUZZ_CHECK(!field.first.contains("\r\n") && !field.second.contains("\r\n"));
    HttpResponse response;
    response.headers = fields;
    const QByteArray server = response.header("server");
    TM_FUZZ_CHECK(server.isNull() || fields.size() > 0);
    return 0;
}

// Settings, clock, format, reset and the cloud settings.
#include "CameraConfig.h"
#include "KorvexCameraAccess.h"

#include <Log.h>

#include <QAbstractSocket>
#include <QTimeZone>
#include <iterator>

namespace {
// Settings and the clock are read with GET from this path and written with POST to the next one.
// The two differ only in their last letters and are easily mixed up.
const QString kCameraSetting = QStringLiteral("/CGI/CameraSetting");
const QString kCameraSetup = QStringLiteral("/CGI/CameraSetup");

// One clock field as a camera sends it: minDigits to maxDigits ASCII digits
// and nothing else (some cameras drop the leading zeros).
std::optional<int> clockField(const QString& text, qsizetype minDigits, qsizetype maxDigits)
{
    // The length limit also keeps the sum below from overflowing, since callers allow four digits
    // at most. Empty text is refused here, because the minimum is at least 1.
    if (text.size() < minDigits || text.size() > maxDigits)
        return std::nullopt;
    int value = 0;
    for (const QChar ch : text) {
        // Compared with the ASCII digits rather than by QChar::isDigit, which also accepts digits
        // of other scripts, for which the subtraction below would give wrong values. A sign or a
        // space is refused too.
        if (ch < QLatin1Char('0') || ch > QLatin1Char('9'))
            return std::nullopt;
        // For "2024" the value runs 2, 20, 202, 2024.
        value = value * 10 + (ch.unicode() - '0');
    }
    return value;
}

// The camera's clock holds local time without a zone.
QString timeItem(const QDateTime& when)
{
    // A time given in UTC is converted first: 10:30 UTC goes out as 12:30 on a computer two hours
    // ahead.
    const QDateTime local = when.toLocalTime();
    // The fields are zero-padded and there are no seconds, so 14:05:59 is sent as 14:05.
    return QStringLiteral("<Item><Time><Year>%1</Year><Month>%2</Month><Day>%3</Day><Hour>%4</Hour><Minute>%5</Minute>"
                          "</Time></Item>")
        .arg(local.toString(QStringLiteral("yyyy")), local.toString(QStringLiteral("MM")),
             local.toString(QStringLiteral("dd")), local.toString(QStringLiteral("HH")),
             local.toString(QStringLiteral("mm")));
}
}

// Gives a time only when all five fields are present, well formed and make a real date and time;
// one bad field refuses the whole reply.
std::optional<QDateTime> KorvexCameraAccess::readDateTime(const QString& reply)
{
    // The year has four digits; month, day, hour and minute one or two.
    const struct {
        const char* tag;
        qsizetype minDigits, maxDigits;
    } fields[] = {{"Year", 4, 4}, {"Month", 1, 2}, {"Day", 1, 2}, {"Hour", 1, 2}, {"Minute", 1, 2}};
    int values[std::size(fields)] = {};
    qsizetype pos = 0;
    // Each search starts where the previous field ended, so the table's order must be the order of
    // the fields in the reply.
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        qsizetype last = 0;
        const auto value = clockField(GetStringWithTag(reply, QLatin1String(fields[i].tag), pos, &last),
                                      fields[i].minDigits, fields[i].maxDigits);
        if (!value)
            return std::nullopt;
        values[i] = *value;
        pos = last;
    }
    // Digits alone do not make a date: 30 February or hour 24 passes clockField and is refused
    // here.
    const QDate date(values[0], values[1], values[2]);
    const QTime time(values[3], values[4]);
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    // The reply names no zone, so the fields are read in this computer's zone, the counterpart of
    // the conversion in timeItem.
    const QDateTime when(date, time, QTimeZone::systemTimeZone());
    if (!when.isValid())
        return std::nullopt;
    return when;
}

// The map is both request and answer: its keys name the settings to read and their values are
// replaced. When the command fails the map is left as it was.
bool KorvexCameraAccess::GetCameraSettings(QVariantMap& settings)
{
    QStringList upper;
    // The query uses capitals, but the reply is searched with the key as the caller spelled it.
    // The keys Sound and Time give "SOUND&TIME".
    for (const QString& key : settings.keys())
        upper.append(key.toUpper());
    const QString query = upper.join(QLatin1Char('&'));
    Log::write(QStringLiteral("GetCameraSettings request: %1").arg(query));
    const Reply reply = sendCommand(kCameraSetting, query, QStringLiteral("GET"), QString(), true);
    if (reply.result != 1)
        return false;
    const QString text = reply.text();
    Log::write(QStringLiteral("GetCameraSettings retstr: %1").arg(loggable(text)));
    // keys() returns a list of its own, so inserting into the map inside the loop does not disturb
    // the iteration.
    for (const QString& key : settings.keys()) {
        if (key == QLatin1String("Time")) {
            if (auto when = readDateTime(text)) {
                settings.insert(key, *when);
            } else {
                Log::write(QStringLiteral("GetCameraSettings something wrong: get Time error!"));
                // An unreadable clock is asked for once more by a request of its own. If that
                // fails too, Time holds an invalid QVariant and the method still returns true, so
                // callers must check the value.
                const auto again = GetCameraDateTime();
                settings.insert(key, again ? QVariant(*again) : QVariant());
            }
        } else {
            settings.insert(key, GetStringWithTag(text, key, 0));
        }
    }
    return true;
}

// Sound and the two modes are always written, and a key missing from the map gives an empty
// element. The identity and the time are added only on request.
QString KorvexCameraAccess::settingsDocument(const QVariantMap& settings, bool saveID, bool saveTime)
{
    QString items;
    if (saveID) {
        const QVariantMap id = settings.value(QStringLiteral("IDPassword")).toMap();
        items += QStringLiteral("<Item><IDPassword><ID>%1</ID><Password>%2</Password></IDPassword></Item>")
                     .arg(id.value(QStringLiteral("ID")).toString(), id.value(QStringLiteral("Password")).toString());
    }
    if (saveTime) {
        const QDateTime when = settings.value(QStringLiteral("Time")).toDateTime();
        // An invalid time is left out, so the other settings are still sent.
        if (when.isValid())
            items += timeItem(when);
    }
    items += QStringLiteral("<Item><Sound>%1</Sound></Item><Item><VIDEO_MODE>%2</VIDEO_MODE></Item>"
                            "<Item><PHOTO_MODE>%3</PHOTO_MODE></Item>")
                 .arg(settings.value(QStringLiteral("Sound")).toString(),
                      settings.value(QStringLiteral("VIDEO_MODE")).toString(),
                      settings.value(QStringLiteral("PHOTO_MODE")).toString());
    return QStringLiteral("<CameraSetup>%1</CameraSetup>").arg(items);
}

bool KorvexCameraAccess::SetCameraSettings(QVariantMap& settings, bool saveID, bool saveTime)
{
    // Built before IDPassword is removed below; afterwards the ID and password elements would be
    // empty.
    const QString document = settingsDocument(settings, saveID, saveTime);
    QStringList secrets;
    if (saveID) {
        // The password is copied for masking before its entry is dropped. The caller's map loses
        // IDPassword even when the command then fails.
        secrets << settings.value(QStringLiteral("IDPassword")).toMap().value(QStringLiteral("Password")).toString();
        settings.remove(QStringLiteral("IDPassword"));
    }
    // The document may carry the Wi-Fi password: it is never logged, nor is
    // the password when a camera repeats it in its reply.
    const Reply reply = sendCommand(kCameraSetup, document, QStringLiteral("POST"), QString(), true);
    if (reply.result != 1)
        return false;
    Log::write(QStringLiteral("SetCameraSettings retstr: %1").arg(loggable(reply.text(), secrets)));
    return true;
}

// Returns a masked copy for the log and leaves the reply itself alone, so callers can go on
// parsing the original text.
QString KorvexCameraAccess::loggable(const QString& reply, const QStringList& secrets)
{
    static const QString kMask = QStringLiteral("********");
    QString text = reply;
    // The search is case-sensitive, so both spellings that occur in the documents are looked for.
    for (const char* tag : {"Password", "PASSWORD"}) {
        const QString open = QStringLiteral("<%1>").arg(QLatin1String(tag));
        const QString close = QStringLiteral("</%1>").arg(QLatin1String(tag));
        qsizetype at = 0;
        while ((at = text.indexOf(open, at)) >= 0) {
            const qsizetype begin = at + open.size();
            const qsizetype end = text.indexOf(close, begin);
            // Without a closing tag the end of the password is unknown, so everything after the
            // opening tag is masked.
            if (end < 0) {
                text.replace(begin, text.size() - begin, kMask);
                break;
            }
            text.replace(begin, end - begin, kMask);
            // Continues behind the closing tag, or the same element would be found again for ever.
            // In "<Password>abc</Password>" begin is 10 and end is 13; after the mask of 8
            // characters, at is 10 + 8 + 11 = 29, the new length.
            at = begin + kMask.size() + close.size();
        }
    }
    // Catches a password repeated outside the tags. Empty entries are skipped, since
    // QString::replace with an empty search text would put the mask around every character.
    for (const QString& secret : secrets)
        if (!secret.isEmpty())
            text.replace(secret, kMask);
    return text;
}

std::optional<QDateTime> KorvexCameraAccess::GetCameraDateTime()
{
    // Bounded: a camera that is gone must not hold the main thread for ever.
    Reply reply;
    // Results other than 1 and 0 are asked again, and the last reply is the one judged below.
    for (int attempt = 0; attempt < kDateTimeAttempts; ++attempt) {
        reply = sendCommand(kCameraSetting, QStringLiteral("TIME"), QStringLiteral("GET"), QString(QLatin1String("")),
                            true);
        if (reply.result == 1)
            break;
        // Refused (low battery) or failed on a busy client: asking again now gives the same answer.
        if (reply.result == 0)
            break;
    }
    if (reply.result != 1)
        return std::nullopt;
    const QString text = reply.text();
    Log::write(QStringLiteral("GetCameraDateTime %1").arg(loggable(text)));
    // A reply that came but holds no readable clock gives none; it is not asked for again.
    return readDateTime(text);
}

bool KorvexCameraAccess::FormatSD()
{
    return confirmAction(QStringLiteral("<RemoteControl><Action>FORMATSD</Action></RemoteControl>"),
                         QStringLiteral("FORMATSD"));
}

bool KorvexCameraAccess::setDefault()
{
    return confirmAction(QStringLiteral("<RemoteControl><Action>DEFAULT</Action></RemoteControl>"),
                         QStringLiteral("DEFAULT"));
}

// An invalid date is refused first, since timeItem would turn it into empty fields.
bool KorvexCameraAccess::SetCameraDateTime(const QDateTime& date)
{
    if (!date.isValid())
        return false;
    const QString body = QStringLiteral("<CameraSetup>%1</CameraSetup>").arg(timeItem(date));
    return SendCommandRaw(kCameraSetup, body, QStringLiteral("POST"), QString(QLatin1String("")), true) == 1;
}

// Asks the camera at the given endpoint, through sendAside. On success result is 1 and time is
// set; a refusal puts the camera's own code into result and leaves time unset.
KorvexCameraAccess::ClockAnswer KorvexCameraAccess::readClockAt(const NuvolanCamera::Endpoint& camera,
                                                                const std::atomic<bool>* cancel)
{
    ClockAnswer answer;
    if (camera.ipAddress.isEmpty())
        return answer;
    QString header;
    // Without a session the cookie header is left out altogether rather than sent empty.
    if (camera.session)
        header = QStringLiteral("Cookie: Session=%1\r\n").arg(*camera.session);
    const Reply reply =
        sendAside(QStringLiteral("GET"), cameraUrl(camera.ipAddress, kCameraSetting, QStringLiteral("TIME")), header,
                  QByteArray(), cancel);
    // A reply cut short is not parsed, since its error code or part of the time could be lacking.
    if (reply.result != WWW_SUCCESS || !reply.complete)
        return answer;
    const QString text = reply.text();
    const long code = GetLongWithTag(text, QStringLiteral("ErrorCode"));
    if (code != 0) {
        answer.result = code;
        return answer;
    }
    answer.time = readDateTime(text);
    // A reply without a readable clock counts as a failed request, so a result of 1 from here
    // means that time is set.
    answer.result = answer.time ? 1 : WWW_FAIL_SEND_REQUEST;
    return answer;
}

// WWW_FAIL_SEND_REQUEST stands for a missing address, an invalid date, a failed request and a
// reply cut short alike. Any other value is 1 for success or the camera's error code.
long KorvexCameraAccess::setClockAt(const NuvolanCamera::Endpoint& camera, const QDateTime& date,
                                    const std::atomic<bool>* cancel)
{
    if (camera.ipAddress.isEmpty() || !date.isValid())
        return WWW_FAIL_SEND_REQUEST;
    QString header;
    if (camera.session)
        header = QStringLiteral("Cookie: Session=%1\r\n").arg(*camera.session);
    const QString body = QStringLiteral("<CameraSetup>%1</CameraSetup>").arg(timeItem(date));
    const Reply reply =
        sendAside(QStringLiteral("POST"), cameraUrl(camera.ipAddress, kCameraSetup), header, body.toUtf8(), cancel);
    if (reply.result != WWW_SUCCESS || !reply.complete)
        return WWW_FAIL_SEND_REQUEST;
    const long code = GetLongWithTag(reply.text(), QStringLiteral("ErrorCode"));
    return code == 0 ? 1 : code;
}

// ---- cloud ------------------------------------------------------------------------

bool KorvexCameraAccess::GetCloudSettings(QVariantMap& cloud)
{
    // The caller's map chooses what is read: its keys name the sections, and the keys of each
    // inner map name the fields.
    const Reply reply =
        sendCommand(QStringLiteral("/CGI/CloudmodeInfo"), QStringLiteral(""), QStringLiteral("GET"), QString(), true);
    if (reply.result != 1)
        return false;
    // Carries passwords: never logged.
    const QString text = xorDecode(reply.body);
    for (const QString& key : cloud.keys()) {
        // This section repeats its entries, so it becomes a list, while the others are maps with
        // one value for each field.
        if (key == QLatin1String("APList")) {
            cloud.insert(key, parseAccessPoints(text));
            continue;
        }
        const QString section = GetStringWithTag(text, key, 0);
        // A section that is absent or empty leaves the caller's values in place.
        if (section.isEmpty())
            continue;
        QVariantMap fields = cloud.value(key).toMap();
        for (const QString& field : fields.keys())
            fields.insert(field, GetStringWithTag(section, field, 0));
        // toMap() gave a copy, so the changed fields have to be put back.
        cloud.insert(key, fields);
    }
    return true;
}

// The STATUS and ACTIVE values are fixed text here; what the map holds under those names for
// Ustream and Youtube is not sent.
QString KorvexCameraAccess::cloudDocument(const QVariantMap& cloud)
{
    const QVariantMap ustream = cloud.value(QStringLiteral("Ustream")).toMap();
    const QVariantMap youtube = cloud.value(QStringLiteral("Youtube")).toMap();
    // The fallback is for a missing key only. Without NEW the document says 0, but a NEW that is
    // present and empty is written empty.
    auto get = [](const QVariantMap& m, const char* key, const char* fallback) {
        const auto it = m.constFind(QLatin1String(key));
        return it == m.constEnd() ? QString::fromLatin1(fallback) : it.value().toString();
    };
    QString aps;
    for (const QVariant& v : cloud.value(QStringLiteral("APList")).toList()) {
        const QVariantMap ap = v.toMap();
        aps +=
            QStringLiteral(
                "<AP><SSID>%1</SSID><PASSWORD>%2</PASSWORD><CIPHER>%3</CIPHER><CloudACTIVE>%4</CloudACTIVE></AP>")
                .arg(get(ap, "SSID", ""), get(ap, "PASSWORD", ""), get(ap, "CIPHER", ""), get(ap, "CloudACTIVE", ""));
    }
    // All nine Ustream markers are filled by a single arg() call, so a "%5" inside a password is
    // not taken for a marker. Splitting the call would lose that.
    return QStringLiteral("<CloudSetting>") +
           QStringLiteral("<Ustream><NEW>%1</NEW><EMAIL>%2</EMAIL><STATUS>0</STATUS><USERNAME>%3</USERNAME>"
                          "<PASSWORD>%4</PASSWORD><ACCESS_TOKEN>%5</ACCESS_TOKEN><MAC_KEY>%6</MAC_KEY>"
                          "<CREATED_AT>%7</CREATED_AT><CHANNEL_ID>%8</CHANNEL_ID><CHANNEL_NAME>%9</CHANNEL_NAME>"
                          "<ACTIVE>1</ACTIVE></Ustream>")
               .arg(get(ustream, "NEW", "0"), get(ustream, "EMAIL", ""), get(ustream, "USERNAME", ""),
                    get(ustream, "PASSWORD", ""), get(ustream, "ACCESS_TOKEN", ""), get(ustream, "MAC_KEY", ""),
                    get(ustream, "CREATED_AT", ""), get(ustream, "CHANNEL_ID", ""), get(ustream, "CHANNEL_NAME", "")) +
           QStringLiteral("<Youtube><STATUS>0</STATUS><USERNAME>%1</USERNAME><PASSWORD>%2</PASSWORD></Youtube>")
               .arg(get(youtube, "USERNAME", ""), get(youtube, "PASSWORD", "")) +
           QStringLiteral("<APList><STATUS>0</STATUS>") + aps + QStringLiteral("</APList>") +
           QStringLiteral("</CloudSetting>");
}

// The order of the tests carries the meaning. A reply that has begun is judged on its own content;
// only without one do the write and the way the connection ended count. A fully written request
// whose connection the camera then closes gives ClosedUnanswered.
KorvexCameraAccess::CloudSaveAnswer KorvexCameraAccess::judgeCloudSave(bool written, HttpAccess::Outcome outcome,
                                                                       qint64 errorCode, bool replyStarted,
                                                                       bool complete, const QByteArray& body)
{
    using O = HttpAccess::Outcome;
    if (replyStarted) {
        if (!complete)
            return CloudSaveAnswer::BadReply;
        // A complete reply with an empty body is a confirmation; there is no error code to read.
        if (body.isEmpty())
            return CloudSaveAnswer::Confirmed;
        return GetLongWithTag(QString::fromUtf8(body), QStringLiteral("ErrorCode")) == 0 ? CloudSaveAnswer::Confirmed
                                                                                         : CloudSaveAnswer::ErrorCode;
    }
    // Must come before the next two tests, so that a close or a timeout counts in the camera's
    // favour only once the request was written.
    if (!written)
        return CloudSaveAnswer::NotSent;
    if (outcome == O::Failed && errorCode == qint64(QAbstractSocket::RemoteHostClosedError))
        return CloudSaveAnswer::ClosedUnanswered;
    if (outcome == O::TimedOut)
        return CloudSaveAnswer::SilentAfterWrite;
    return CloudSaveAnswer::NotSent;   // reset, cancelled: not known to have arrived
}

// Silence after a written request counts as saved. An error code, a reply cut short and a request
// not known to have arrived do not.
bool KorvexCameraAccess::cloudSaveSucceeded(CloudSaveAnswer answer)
{
    return answer == CloudSaveAnswer::Confirmed || answer == CloudSaveAnswer::ClosedUnanswered ||
           answer == CloudSaveAnswer::SilentAfterWrite;
}

bool KorvexCameraAccess::SetCloudSettings(const QVariantMap& cloud)
{
    // Carries passwords: never logged.
    const QByteArray data = xorEncode(cloudDocument(cloud));
    const Reply reply = sendData(QStringLiteral("/CGI/CloudmodeSetup"), data, QString());
    const CloudSaveAnswer answer =
        judgeCloudSave(reply.written, reply.outcome, reply.errorCode, reply.replyStarted, reply.complete, reply.body);
    // Indexed by the number of the answer, so the names must stay in the order of the
    // CloudSaveAnswer values, and a new value needs a name here.
    static const char* const kNames[] = {"confirmed", "closed without a reply", "no reply in time", "error code",
                                         "not sent",  "reply cut short"};
    Log::f("SetCloudSettings: %s", kNames[int(answer)]);
    // Only this answer carries a code from the camera to hand on; the other failures are told by
    // the return value alone.
    if (answer == CloudSaveAnswer::ErrorCode)
        handleErrorCode(GetLongWithTag(reply.text(), QStringLiteral("ErrorCode")), true);
    return cloudSaveSucceeded(answer);
}

// None means that the command failed; otherwise the reply's text is handed over unparsed.
std::optional<QString> KorvexCameraAccess::ScanAP()
{
    const Reply reply =
        sendCommand(QStringLiteral("/CGI/ScanAP"), QStringLiteral(""), QStringLiteral("GET"), QStringLiteral(""), true);
    if (reply.result != 1)
        return std::nullopt;
    return reply.text();
}

QByteArray KorvexCameraAccess::xorEncode(const QString& text) { return xorEncode(text, CameraConfig::cloudMask()); }

// Each UTF-8 byte is XORed with the mask, and the 16-bit sum of the masked bytes follows, high
// byte first. With mask 0x01, "AB" (41 42) becomes 40 43, the sum is 0x83 and the result is 40 43
// 00 83.
QByteArray KorvexCameraAccess::xorEncode(const QString& text, quint8 mask)
{
    const QByteArray bytes = text.toUtf8();
    // Empty text gives no bytes at all, not even a sum.
    if (bytes.isEmpty())
        return QByteArray();
    // The buffer starts uninitialised, so each byte has to be written: the loop fills the text's
    // part and the last two lines the sum.
    QByteArray out(bytes.size() + 2, Qt::Uninitialized);
    quint32 sum = 0;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const quint8 b = static_cast<quint8>(bytes.at(i)) ^ mask;
        out[i] = static_cast<char>(b);
        sum += b;
    }
    // Only the low 16 bits are kept: a sum of 0x12345 is sent as 23 45.
    sum &= 0xFFFF;
    out[bytes.size()] = static_cast<char>((sum >> 8) & 0xFF);
    out[bytes.size() + 1] = static_cast<char>(sum & 0xFF);
    return out;
}

// Reads entries until no further SSID is found. Within an entry the fields are expected in the
// order PASSWORD, CIPHER, CloudACTIVE, because pos only moves forward.
QVariantList KorvexCameraAccess::parseAccessPoints(const QString& text)
{
    QVariantList list;
    qsizetype pos = 0;
    while (pos < text.size()) {
        QStringList values;
        qsizetype last = 0;
        values.append(GetStringWithTag(text, QStringLiteral("SSID"), pos, &last));
        if (values[0].isEmpty())
            break;
        pos = last;
        // An access point's fields are read only up to the next one.
        const qsizetype next = text.indexOf(QLatin1String("<SSID>"), pos);
        // Cut from the left end, so positions in entry are the same as in text and pos can be used
        // for both.
        const QString entry = text.left(next < 0 ? text.size() : next);
        for (const char* tag : {"PASSWORD", "CIPHER", "CloudACTIVE"}) {
            // Reset for each tag, so a missing one does not take over the previous end. It still
            // adds a value to the list, which keeps the indexes 1 to 3 below right.
            last = 0;
            values.append(GetStringWithTag(entry, QLatin1String(tag), pos, &last));
            if (last > 0)
                pos = last;
        }
        QVariantMap ap;
        ap.insert(QStringLiteral("SSID"), values[0]);
        ap.insert(QStringLiteral("PASSWORD"), values[1]);
        ap.insert(QStringLiteral("CIPHER"), values[2]);
        ap.insert(QStringLiteral("CloudACTIVE"), values[3]);
        list.append(ap);
    }
    return list;
}

QString KorvexCameraAccess::xorDecode(const QByteArray& data) { return xorDecode(data, CameraConfig::cloudMask()); }

// XOR undoes itself, so the mask must be the one used for encoding. The two sum bytes at the end
// are not part of the text: with mask 0x01, 40 43 00 83 gives "AB".
QString KorvexCameraAccess::xorDecode(const QByteArray& data, quint8 mask)
{
    // Also keeps the size minus 2 below from going negative. Exactly two bytes give empty text.
    if (data.size() < 2)
        return QStringLiteral("");
    QByteArray out;
    out.reserve(data.size() - 2);
    for (qsizetype i = 0; i < data.size() - 2; ++i) {
        const char b = static_cast<char>(static_cast<quint8>(data.at(i)) ^ mask);
        // A byte equal to the mask decodes to zero and ends the text, whatever follows it.
        if (b == 0)
            break;
        out.append(b);
    }
    // Converted only once all bytes are collected, since one UTF-8 character may span several of
    // them.
    return QString::fromUtf8(out);
}

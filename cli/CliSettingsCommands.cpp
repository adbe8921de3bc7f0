// settings, clock and cloud: reading and changing the camera's setup.
#include "CameraSession.h"
#include "CliApp.h"
#include "CliController.h"

#include <CameraText.h>
#include <KorvexCameraAccess.h>
#include <NuvolanCamera.h>
#include <SavedPasswords.h>

#include <QDateTime>
#include <QJsonArray>

namespace {
// Used for reading and for printing times. It stops at the minute, so a time given by the user has
// zero seconds and a printed one drops them.
const QString kTimeFormat = QStringLiteral("yyyy-MM-ddTHH:mm");
// The same length for any password, so the output does not show how long the real one is.
const QString kMask = QStringLiteral("********");

// Input is turned to upper case before it is looked up here and in kPhotoModes, so an entry with
// small letters would never match.
const QStringList kVideoModes = {
    QStringLiteral("VIDEO"),         QStringLiteral("ENDLESS_REC"), QStringLiteral("VIDEO_TIME_LAPSE"),
    QStringLiteral("VIDEO_EFFECTS"), QStringLiteral("VIDEO_PHOTO"), QStringLiteral("HIGH_SPEED")};
const QStringList kPhotoModes = {QStringLiteral("PHOTO"), QStringLiteral("BURST"), QStringLiteral("PHOTO_TIME_LAPSE")};

// Text that does not fit the format gives a null QDateTime, which callers detect with isValid().
// The result is in local time.
QDateTime parseTime(const QString& text)
{
    QDateTime t = QDateTime::fromString(text, kTimeFormat);
    return t.isValid() ? t : QDateTime();
}

// KEY=VALUE; false when there is no "=".
bool splitAssignment(const QString& text, QString* key, QString* value)
{
    // Splits at the first "=", so a value may contain more of them: ID=a=b gives the key ID and
    // the value a=b. An empty key (=x) is refused, while an empty value (KEY=) passes and is left
    // to the caller to judge.
    const qsizetype eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0)
        return false;
    *key = text.left(eq);
    *value = text.mid(eq + 1);
    return true;
}
}   // namespace

// ---- settings ----

int CliApp::cmdSettings()
{
    const QString action = m_args.isEmpty() ? QString() : m_args.takeFirst();
    if (action == QLatin1String("get"))
        return settingsGet();
    if (action == QLatin1String("set"))
        return settingsSet();
    return usage(QStringLiteral("say settings get or settings set KEY=VALUE..."));
}

int CliApp::settingsGet()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("settings get takes no arguments"));
    auto session = openSession();
    if (!session)
        return m_exit;
    // GetCameraSettings gets the map with these keys in place, and the values are read back under
    // the same keys.
    QVariantMap settings{{QStringLiteral("Time"), QVariant()},
                         {QStringLiteral("Sound"), QString()},
                         {QStringLiteral("VIDEO_MODE"), QString()},
                         {QStringLiteral("PHOTO_MODE"), QString()}};
    if (!m_access->GetCameraSettings(settings))
        return failed(QStringLiteral("reading the settings"));
    const QDateTime time = settings.value(QStringLiteral("Time")).toDateTime();
    QJsonObject json;
    // A clock that could not be understood is no error here: it becomes null in the JSON and an
    // empty value in the text.
    json.insert(QStringLiteral("Time"), time.isValid() ? QJsonValue(time.toString(kTimeFormat)) : QJsonValue());
    print(QStringLiteral("Time=%1").arg(time.isValid() ? time.toString(kTimeFormat) : QString()));
    for (const char* key : {"Sound", "VIDEO_MODE", "PHOTO_MODE"}) {
        const QString value = settings.value(QLatin1String(key)).toString();
        json.insert(QLatin1String(key), value);
        print(QStringLiteral("%1=%2").arg(QLatin1String(key), value));
    }
    // The network name is not among the settings read above; it is the one held in m_ssid.
    json.insert(QStringLiteral("ID"), m_ssid);
    print(QStringLiteral("ID=%1").arg(m_ssid));
    m_result.insert(QStringLiteral("settings"), json);
    return kExitOk;
}

// Checks all assignments before it opens a session, then reads the current settings, lays the
// changes over them and writes the whole back. A mistake in the last argument therefore leaves the
// camera untouched.
int CliApp::settingsSet()
{
    if (m_args.isEmpty())
        return usage(QStringLiteral("settings set needs KEY=VALUE"));
    // An empty optional means that the key was not given, and the camera's value stays. If a key
    // is given twice, the later value wins.
    std::optional<QString> sound, videoMode, photoMode, id, newPassword;
    std::optional<QDateTime> time;
    for (const QString& arg : std::as_const(m_args)) {
        QString key, value;
        if (!splitAssignment(arg, &key, &value))
            return usage(QStringLiteral("not KEY=VALUE: %1").arg(arg));
        if (value == QLatin1String("-")) {   // a secret kept off the command line
            // Each "-" takes one line of standard input, in the order of the arguments, so two of
            // them need two lines. The line then passes the same checks as a value typed in place.
            const std::optional<QString> line = stdinLine();
            if (!line)
                return usage(QStringLiteral("%1=-: standard input ended before its value").arg(key));
            value = *line;
        }
        // Keys are matched without regard to case, but messages show the key as the user wrote it.
        const QString k = key.toUpper();
        if (k == QLatin1String("SOUND")) {
            value = value.toUpper();
            if (value != QLatin1String("ON") && value != QLatin1String("OFF"))
                return usage(QStringLiteral("Sound is ON or OFF"));
            sound = value;
        } else if (k == QLatin1String("VIDEO_MODE")) {
            value = value.toUpper();
            if (!kVideoModes.contains(value))
                return usage(QStringLiteral("VIDEO_MODE is one of %1").arg(kVideoModes.join(QStringLiteral(", "))));
            videoMode = value;
        } else if (k == QLatin1String("PHOTO_MODE")) {
            value = value.toUpper();
            if (!kPhotoModes.contains(value))
                return usage(QStringLiteral("PHOTO_MODE is one of %1").arg(kPhotoModes.join(QStringLiteral(", "))));
            photoMode = value;
        } else if (k == QLatin1String("TIME")) {
            const QDateTime t = parseTime(value);
            if (!t.isValid())
                return usage(QStringLiteral("Time is written yyyy-MM-ddTHH:mm"));
            time = t;
        } else if (k == QLatin1String("ID")) {
            if (!value.startsWith(CameraText::kCameraNamePrefix) || value.size() > 32 || !CameraText::plainText(value))
                return usage(QStringLiteral("ID begins with QLT-, has at most 32 characters and no &, < or >"));
            id = value;
        } else if (k == QLatin1String("PASSWORD")) {
            // The message states the rule and leaves out the value, so a rejected password is not
            // printed.
            if (value.size() < 8 || value.size() > 32 || !CameraText::plainText(value))
                return usage(QStringLiteral("Password has 8 to 32 characters and no &, < or >"));
            newPassword = value;
        } else {
            return usage(QStringLiteral("unknown setting: %1").arg(key));
        }
    }

    auto session = openSession();
    if (!session)
        return m_exit;
    // The camera takes sound and both modes in every write: start from what it has.
    QVariantMap settings{{QStringLiteral("Sound"), QString()},
                         {QStringLiteral("VIDEO_MODE"), QString()},
                         {QStringLiteral("PHOTO_MODE"), QString()}};
    if (!m_access->GetCameraSettings(settings))
        return failed(QStringLiteral("reading the settings"));
    // From here on only what was given replaces the values just read. With Sound=ON alone, both
    // modes go back as the camera reported them.
    if (sound)
        settings.insert(QStringLiteral("Sound"), *sound);
    if (videoMode)
        settings.insert(QStringLiteral("VIDEO_MODE"), *videoMode);
    if (photoMode)
        settings.insert(QStringLiteral("PHOTO_MODE"), *photoMode);
    if (time)
        settings.insert(QStringLiteral("Time"), *time);
    // Name and password are written as a pair, so giving one of them means sending the other as
    // well. With PASSWORD alone, the name is the current m_ssid; with ID alone, the password is
    // the current m_password.
    const bool saveID = id || newPassword;
    const QString newId = id.value_or(m_ssid);
    const QString newPass = newPassword.value_or(m_password);
    if (saveID) {
        // Possible only when PASSWORD came without ID, because a given ID must begin with the
        // prefix and cannot be empty.
        if (newId.isEmpty())
            return fail(kExitFailed, 0, QStringLiteral("the camera did not say its network name; give ID as well"));
        settings.insert(QStringLiteral("IDPassword"),
                        QVariantMap{{QStringLiteral("ID"), newId}, {QStringLiteral("Password"), newPass}});
    }
    m_controller->resetErrors();
    // The two flags say whether the map holds IDPassword and Time; they have to agree with the
    // inserts above.
    if (!m_access->SetCameraSettings(settings, saveID, time.has_value()))
        return failed(QStringLiteral("changing the settings"));
    // Keep the saved password in step with the camera's new network.
    // Only the joined network's entry moves: the camera's own word for its
    // name never chooses which saved secret is moved or removed.
    if (saveID) {
        // Runs after the camera has accepted the change; doing it earlier would store a password
        // that a refused write never put into use. Without a joined network, newId stands for the
        // old name too, so no other entry is addressed.
        const std::optional<QString> joined = joinedNetwork();
        SavedPasswords(SavedPasswords::defaultFolder()).updateSSIDPasswd(joined.value_or(newId), newId, newPass);
    }
    // Reports the values that were sent, without reading them back. A new password appears neither
    // here nor in the printed lines.
    QJsonObject json;
    for (const char* key : {"Sound", "VIDEO_MODE", "PHOTO_MODE"})
        json.insert(QLatin1String(key), settings.value(QLatin1String(key)).toString());
    if (time)
        json.insert(QStringLiteral("Time"), time->toString(kTimeFormat));
    if (saveID)
        json.insert(QStringLiteral("ID"), newId);
    m_result.insert(QStringLiteral("settings"), json);
    print(QStringLiteral("settings saved"));
    if (saveID)
        print(QStringLiteral("the camera's network is now %1").arg(newId));
    return kExitOk;
}

// ---- clock ----

int CliApp::cmdClock()
{
    const QString action = m_args.isEmpty() ? QString() : m_args.takeFirst();
    if (action == QLatin1String("get")) {
        if (!m_args.isEmpty())
            return usage(QStringLiteral("clock get takes no arguments"));
        auto session = openSession();
        if (!session)
            return m_exit;
        const std::optional<QDateTime> time = m_access->GetCameraDateTime();
        // No answer and an answer that is not a valid time are treated alike.
        if (!time || !time->isValid())
            return failed(QStringLiteral("reading the clock"));
        m_result.insert(QStringLiteral("time"), time->toString(kTimeFormat));
        print(time->toString(kTimeFormat));
        return kExitOk;
    }
    if (action == QLatin1String("set")) {
        const QStringList addresses = cameraAddresses();
        // The addresses come without repeats, so one camera named twice still takes the path for a
        // single camera below, where a time may be given.
        if (addresses.size() > 1) {
            // Together, the cameras are set at the turn of a minute of the computer's clock, so a
            // time of the user's choice has no place there.
            if (!m_args.isEmpty())
                return usage(QStringLiteral("several cameras are set to the computer's time: give no time"));
            return clockSetTogether(addresses);
        }
        if (m_args.size() > 1)
            return usage(QStringLiteral("clock set takes one time"));
        // Without an argument the computer's present time is used; a given time replaces it or
        // ends the command before the login.
        QDateTime time = QDateTime::currentDateTime();
        if (!m_args.isEmpty()) {
            time = parseTime(m_args.first());
            if (!time.isValid())
                return usage(QStringLiteral("the time is written yyyy-MM-ddTHH:mm"));
        }
        auto session = openSession();
        if (!session)
            return m_exit;
        if (!m_access->SetCameraDateTime(time))
            return failed(QStringLiteral("setting the clock"));
        m_result.insert(QStringLiteral("time"), time.toString(kTimeFormat));
        print(QStringLiteral("clock set to %1").arg(time.toString(kTimeFormat)));
        return kExitOk;
    }
    return usage(QStringLiteral("say clock get or clock set [yyyy-MM-ddTHH:mm]"));
}

// ---- cloud ----

namespace {
// These lists fix the spelling of the fields, their order in the output and what cloudSet accepts,
// so a field added here takes effect in reading and writing alike.
const QStringList kUstreamFields = {QStringLiteral("USERNAME"), QStringLiteral("PASSWORD"), QStringLiteral("EMAIL")};
const QStringList kYoutubeFields = {QStringLiteral("USERNAME"), QStringLiteral("PASSWORD")};
const QStringList kApFields = {QStringLiteral("SSID"), QStringLiteral("PASSWORD"), QStringLiteral("CIPHER"),
                               QStringLiteral("CloudACTIVE")};

// An empty document with each Ustream and Youtube field present as an empty string and no access
// points. Both cloud commands have GetCloudSettings fill it in.
QVariantMap cloudShape()
{
    QVariantMap ustream, youtube;
    for (const QString& f : kUstreamFields)
        ustream.insert(f, QString());
    for (const QString& f : kYoutubeFields)
        youtube.insert(f, QString());
    return {{QStringLiteral("Ustream"), ustream},
            {QStringLiteral("Youtube"), youtube},
            {QStringLiteral("APList"), QVariantList()}};
}

// Masks a password that is set but leaves an empty one empty, so the user can see that none is
// stored. The text and the JSON both use the result.
QString shown(const QString& field, const QString& value)
{
    return field == QLatin1String("PASSWORD") && !value.isEmpty() ? kMask : value;
}

// Finds the list's own spelling for a name in any case: "password" gives "PASSWORD". An unknown
// name gives an empty string, which cloudSet reports as an unknown setting.
QString canonical(const QStringList& names, const QString& given)
{
    for (const QString& n : names)
        if (n.compare(given, Qt::CaseInsensitive) == 0)
            return n;
    return {};
}
}   // namespace

int CliApp::cmdCloud()
{
    const QString action = m_args.isEmpty() ? QString() : m_args.takeFirst();
    if (action == QLatin1String("get"))
        return cloudGet();
    if (action == QLatin1String("set"))
        return cloudSet();
    return usage(QStringLiteral("say cloud get or cloud set KEY=VALUE..."));
}

// Prints each value as section.field=value and stores the same values in the JSON, with passwords
// masked in both.
int CliApp::cloudGet()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("cloud get takes no arguments"));
    auto session = openSession();
    if (!session)
        return m_exit;
    QVariantMap cloud = cloudShape();
    if (!m_access->GetCloudSettings(cloud))
        return failed(QStringLiteral("reading the cloud settings"));

    QJsonObject json;
    // The pairs fix the order of the output; going through the QVariantMap itself would sort the
    // keys.
    for (const auto& [section, fields] :
         {std::pair{QStringLiteral("Ustream"), kUstreamFields}, std::pair{QStringLiteral("Youtube"), kYoutubeFields}}) {
        const QVariantMap values = cloud.value(section).toMap();
        QJsonObject part;
        for (const QString& f : fields) {
            const QString v = shown(f, values.value(f).toString());
            part.insert(f, v);
            print(QStringLiteral("%1.%2=%3").arg(section, f, v));
        }
        json.insert(section, part);
    }
    QJsonArray aps;
    // Access points are counted from 1, so that the AP2 printed here is the AP2 that cloudSet
    // changes.
    int n = 0;
    for (const QVariant& item : cloud.value(QStringLiteral("APList")).toList()) {
        const QVariantMap ap = item.toMap();
        ++n;
        QJsonObject record;
        for (const QString& f : kApFields) {
            const QString v = shown(f, ap.value(f).toString());
            record.insert(f, v);
            print(QStringLiteral("AP%1.%2=%3").arg(n).arg(f, v));
        }
        aps.append(record);
    }
    json.insert(QStringLiteral("APList"), aps);
    m_result.insert(QStringLiteral("cloud"), json);
    return kExitOk;
}

// Turns the arguments into a list of changes first, then logs in, reads the present document,
// applies the changes in order and sends all of it back. Nothing is written if an argument or an
// index turns out to be wrong.
int CliApp::cloudSet()
{
    if (m_args.isEmpty())
        return usage(QStringLiteral("cloud set needs KEY=VALUE"));
    // One checked assignment. It waits here because whether APn exists is not known until the
    // camera's list has been read.
    struct Change {
        QString section;   // "Ustream", "Youtube" or "AP"
        int index = 0;     // APn
        QString field;     // empty: remove APn
        QString value;
    };
    QList<Change> changes;
    for (const QString& arg : std::as_const(m_args)) {
        QString key, value;
        if (!splitAssignment(arg, &key, &value))
            return usage(QStringLiteral("not KEY=VALUE: %1").arg(arg));
        if (value == QLatin1String("-")) {   // a secret kept off the command line
            // Read before the check for plain text, so a value from standard input has to pass it
            // too.
            const std::optional<QString> line = stdinLine();
            if (!line)
                return usage(QStringLiteral("%1=-: standard input ended before its value").arg(key));
            value = *line;
        }
        // The camera's documents are built without escaping.
        if (!CameraText::plainText(value))
            return usage(QStringLiteral("values are printable ASCII without &, < or >: %1").arg(key));
        // The section ends at the first dot and the rest is the field: AP2.SSID gives AP2 and
        // SSID, while AP2 alone gives an empty field.
        const QString section = key.section(QLatin1Char('.'), 0, 0);
        const QString field = key.section(QLatin1Char('.'), 1);
        Change c;
        if (section.compare(QLatin1String("Ustream"), Qt::CaseInsensitive) == 0) {
            c.section = QStringLiteral("Ustream");
            // NEW is accepted for setting only; it is not in kUstreamFields, so cloudGet does not
            // print it.
            c.field = canonical(kUstreamFields + QStringList{QStringLiteral("NEW")}, field);
        } else if (section.compare(QLatin1String("Youtube"), Qt::CaseInsensitive) == 0) {
            c.section = QStringLiteral("Youtube");
            c.field = canonical(kYoutubeFields, field);
        } else if (section.startsWith(QLatin1String("AP"), Qt::CaseInsensitive)) {
            bool ok = false;
            c.section = QStringLiteral("AP");
            // The number follows the two letters: ap3 gives 3. AP alone or APX does not parse, and
            // AP0 is refused because the count starts at 1.
            c.index = section.mid(2).toInt(&ok);
            if (!ok || c.index < 1)
                return usage(QStringLiteral("unknown cloud setting: %1").arg(key));
            // Without a field, the one valid form is an empty value: AP2= removes the second
            // access point, while AP2=x is an error. The change is stored with its field empty,
            // which is how the loop below recognises a removal.
            if (field.isEmpty()) {
                if (!value.isEmpty())
                    return usage(QStringLiteral("%1= (empty) removes an access point").arg(section));
                changes.append(c);
                continue;
            }
            c.field = canonical(kApFields, field);
        }
        // An empty section means that none of the prefixes matched; an empty field means that the
        // section does not have it.
        if (c.section.isEmpty() || c.field.isEmpty())
            return usage(QStringLiteral("unknown cloud setting: %1").arg(key));
        c.value = value;
        changes.append(c);
    }

    auto session = openSession();
    if (!session)
        return m_exit;
    // The camera takes the whole document: start from what it has.
    QVariantMap cloud = cloudShape();
    if (!m_access->GetCloudSettings(cloud))
        return failed(QStringLiteral("reading the cloud settings"));
    QVariantList aps = cloud.value(QStringLiteral("APList")).toList();
    // Each change sees the list as the earlier ones left it. After AP1= the former AP2 is number
    // 1, so AP1.SSID=x in the same command changes that one.
    for (const Change& c : std::as_const(changes)) {
        if (c.section == QLatin1String("AP")) {
            // A removal needs an existing entry, while setting a field may go one past the end to
            // add one. With two access points, AP3.SSID=x adds a third, but AP3= and AP4.SSID=x
            // are refused, before anything is sent.
            if (c.index > aps.size() + (c.field.isEmpty() ? 0 : 1))
                return fail(
                    kExitUsage, 0,
                    QStringLiteral("there is no access point %1 (the camera has %2)").arg(c.index).arg(aps.size()));
            if (c.field.isEmpty()) {
                aps.removeAt(c.index - 1);
                continue;
            }
            // The new entry starts with each field present, so one that is not given goes out
            // empty, or as 0 for CloudACTIVE. Later AP3 assignments in the same command find the
            // entry and fill it further.
            if (c.index == aps.size() + 1)
                aps.append(QVariantMap{{QStringLiteral("SSID"), QString()},
                                       {QStringLiteral("PASSWORD"), QString()},
                                       {QStringLiteral("CIPHER"), QString()},
                                       {QStringLiteral("CloudACTIVE"), QStringLiteral("0")}});
            // toMap() returns a copy, so the changed map has to be stored back into the list; the
            // sections below need the same.
            QVariantMap ap = aps[c.index - 1].toMap();
            ap.insert(c.field, c.value);
            aps[c.index - 1] = ap;
            continue;
        }
        QVariantMap part = cloud.value(c.section).toMap();
        part.insert(c.field, c.value);
        cloud.insert(c.section, part);
    }
    // aps was a working copy; without this line, changes to access points would not reach the
    // document that is sent.
    cloud.insert(QStringLiteral("APList"), aps);

    // Clears what the login and the reading left behind, so the error reported below belongs to
    // the upload.
    m_controller->resetErrors();
    if (!m_access->SetCloudSettings(cloud)) {
        // The camera answers an upload it refused with a body naming the code.
        const QString reply = m_access->ReturnData ? QString::fromUtf8(*m_access->ReturnData) : QString();
        // A code found in the reply is more exact than the general message and is used first. When
        // it is 0, failed() reports the upload instead.
        if (const long code = KorvexCameraAccess::GetLongWithTag(reply, QStringLiteral("ErrorCode")))
            return failedCode(code);
        return failed(QStringLiteral("saving the cloud settings"));
    }
    print(QStringLiteral("cloud settings saved"));
    m_result.insert(QStringLiteral("saved"), true);
    return kExitOk;
}

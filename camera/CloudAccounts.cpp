/*
 * Edits the cloud settings map in place and keeps no state of its own. applyAccounts compares the
 * typed fields with what the map still holds from the camera, works on copies and stores them only
 * when every check has passed. The access-point functions share the APList records; since toList
 * and toMap return copies, those that change a record must put both the record and the list back.
 * activate relies on deactivateAll to clear the previous choice, and appends new networks at the
 * end, which gives trimAccessPoints its order of age.
 */
#include "CloudAccounts.h"

#include <Localization.h>

#include <QVariantList>
#include <algorithm>
#include <cmath>

namespace {
const QString kAPList = QStringLiteral("APList");
const QString kSSID = QStringLiteral("SSID");
const QString kPassword = QStringLiteral("PASSWORD");
const QString kCipher = QStringLiteral("CIPHER");
const QString kActive = QStringLiteral("CloudACTIVE");
const QString kUsername = QStringLiteral("USERNAME");

// Only the text "1" is active; a record without the key reads as an empty text and so counts as
// inactive.
bool isActive(const QVariantMap& record) { return record.value(kActive).toString() == QLatin1String("1"); }

// A user name without its password or the reverse: what is missing.
std::optional<CloudAccounts::Refusal> pairRefusal(const QString& username, const QString& password, const char* service,
                                                  CloudAccounts::Field usernameField,
                                                  CloudAccounts::Field passwordField)
{
    // Equal flags mean both filled or both empty, and either is acceptable. Past this line exactly
    // one of the two is missing.
    if (username.isEmpty() == password.isEmpty())
        return std::nullopt;
    if (username.isEmpty())
        return CloudAccounts::Refusal{Localized("Username_is_required"), QLatin1String(service), usernameField};
    return CloudAccounts::Refusal{Localized("Password_is_required"), QLatin1String(service), passwordField};
}
}

namespace CloudAccounts {

// Checks only the kinds of character; the minimum length is tested separately in applyAccounts.
bool checkUstreamPasswd(const QString& text)
{
    const bool upper = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isUpper(); });
    const bool digit = std::any_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    return upper && digit;
}

// Blank account fields compared with this map count as unchanged, so applyAccounts accepts them
// without checks.
QVariantMap emptyCloud()
{
    QVariantMap ustream{{kUsername, QString()}, {kPassword, QString()}, {QStringLiteral("EMAIL"), QString()}};
    for (const QString& key : kUstreamSessionKeys)
        ustream.insert(key, QString());
    return {{QStringLiteral("Ustream"), ustream},
            {QStringLiteral("Youtube"), QVariantMap{{kUsername, QString()}, {kPassword, QString()}}},
            {kAPList, QVariantList()}};
}

std::optional<Refusal> applyAccounts(QVariantMap& cloud, const Fields& f)
{
    // A copy: a refusal further down, even one about Ustream, leaves the Youtube account in cloud
    // untouched.
    QVariantMap youtube = cloud.value(QStringLiteral("Youtube")).toMap();
    // Relies on cloud still holding the values read. A camera that reported a user name without a
    // password can therefore still be saved as long as the user leaves both alone.
    const bool youtubeAsRead = f.youtubeUsername == youtube.value(kUsername).toString() &&
                               f.youtubePassword == youtube.value(kPassword).toString();
    if (!youtubeAsRead) {
        if (auto refusal = pairRefusal(f.youtubeUsername, f.youtubePassword, "Youtube", Field::YoutubeUsername,
                                       Field::YoutubePassword))
            return refusal;
    }
    youtube.insert(kUsername, f.youtubeUsername);
    youtube.insert(kPassword, f.youtubePassword);

    QVariantMap ustream = cloud.value(QStringLiteral("Ustream")).toMap();
    const QString readUsername = ustream.value(kUsername).toString();
    const bool ustreamAsRead =
        !f.ustreamNew && f.ustreamUsername == readUsername && f.ustreamPassword == ustream.value(kPassword).toString();
    // Changing only the password keeps the session; a new account clears it even under the same
    // user name.
    if (f.ustreamNew || f.ustreamUsername != readUsername) {
        for (const QString& key : kUstreamSessionKeys)
            ustream.insert(key, QString());
    }
    if (ustreamAsRead) {
        // Written for an unchanged account too, so that a "1" left in the map by an earlier save
        // does not ask for the account again.
        ustream.insert(QStringLiteral("NEW"), QStringLiteral("0"));
    } else if (f.ustreamNew) {
        std::optional<Refusal> refusal;
        // Collects every problem in one message, but only the first call sets the field. With all
        // fields blank and ustreamNew set, five lines are listed and the field is UstreamUsername.
        auto add = [&refusal](const char* key, Field field) {
            if (!refusal)
                refusal = Refusal{QString(), QStringLiteral("Ustream"), field};
            refusal->message += Localized(key) + QLatin1Char('\n');
        };
        if (f.ustreamUsername.isEmpty())
            add("Username_is_required", Field::UstreamUsername);
        if (f.ustreamEmail.isEmpty())
            add("UstreamEmailErr_2", Field::UstreamEmail);
        // An empty e-mail fails this test as well as the one above, so it adds two lines.
        if (!f.ustreamEmail.contains(QLatin1Char('@')))
            add("UstreamEmailErr_1", Field::UstreamEmail);
        if (f.ustreamPassword.isEmpty())
            add("Password_is_required", Field::UstreamPassword);
        if (f.ustreamPassword != f.ustreamConfirm)
            add("Setup_PswNotTheSame_M", Field::UstreamConfirm);
        // "Abcdef1" passes with exactly 7 characters; "Abcde1" is too short and "abcdef1" has no
        // upper-case letter.
        if (f.ustreamPassword.size() < 7 || !checkUstreamPasswd(f.ustreamPassword))
            add("Setup_UstreamPwErr", Field::UstreamPassword);
        if (refusal)
            return refusal;
        ustream.insert(QStringLiteral("NEW"), QStringLiteral("1"));
        // The e-mail is stored only for a new account; in the other cases the value read stays.
        ustream.insert(QStringLiteral("EMAIL"), f.ustreamEmail);
    } else {
        if (auto refusal = pairRefusal(f.ustreamUsername, f.ustreamPassword, "Ustream", Field::UstreamUsername,
                                       Field::UstreamPassword))
            return refusal;
        ustream.insert(QStringLiteral("NEW"), QStringLiteral("0"));
    }
    ustream.insert(kUsername, f.ustreamUsername);
    ustream.insert(kPassword, f.ustreamPassword);

    // Both accounts are written together after the last possible refusal, which is what keeps
    // cloud unchanged on failure.
    cloud.insert(QStringLiteral("Youtube"), youtube);
    cloud.insert(QStringLiteral("Ustream"), ustream);
    return std::nullopt;
}

std::optional<QString> trimAccessPoints(QVariantMap& cloud)
{
    QVariantList list = cloud.value(kAPList).toList();
    // Ten records are left alone; with eleven, one goes. A caller with twelve has to call twice to
    // get down to ten.
    if (list.size() <= kMaxAccessPoints)
        return std::nullopt;
    for (qsizetype i = 0; i < list.size(); ++i) {
        const QVariantMap record = list[i].toMap();
        if (isActive(record))
            continue;
        // Removing inside the loop is fine because the function returns before the index is used
        // again. If the first record is active, the second is the one tried next.
        list.removeAt(i);
        cloud.insert(kAPList, list);
        return record.value(kSSID).toString();
    }
    return std::nullopt;
}

void deactivateAll(QVariantMap& cloud)
{
    QVariantList list = cloud.value(kAPList).toList();
    for (QVariant& v : list) {
        QVariantMap record = v.toMap();
        if (isActive(record)) {
            record.insert(kActive, QStringLiteral("0"));
            // record is a copy, so the change reaches the list only through this assignment, and
            // cloud only through the insert at the end.
            v = record;
        }
    }
    cloud.insert(kAPList, list);
}

QString savedPassword(const QVariantMap& cloud, const QString& ssid)
{
    // The loop runs on after a match so that the last record wins. An empty result may mean an
    // unknown SSID or a record saved with an empty password.
    QString password;
    for (const QVariant& v : cloud.value(kAPList).toList()) {
        const QVariantMap record = v.toMap();
        if (record.value(kSSID).toString() == ssid)
            password = record.value(kPassword).toString();
    }
    return password;
}

void activate(QVariantMap& cloud, const QString& ssid, const QString& password, const QString& cipher)
{
    deactivateAll(cloud);
    // Must be read after deactivateAll: a list copied earlier would bring the old active flags
    // back when it is stored below.
    QVariantList list = cloud.value(kAPList).toList();
    bool saved = false;
    for (QVariant& v : list) {
        QVariantMap record = v.toMap();
        if (record.value(kSSID).toString() != ssid)
            continue;
        // There is no break after a match, so duplicates of the SSID all get the same password,
        // cipher and active flag.
        record.insert(kActive, QStringLiteral("1"));
        record.insert(kPassword, password);
        record.insert(kCipher, cipher);
        v = record;
        saved = true;
    }
    // A new record goes to the end, as the newest. The list may now exceed kMaxAccessPoints;
    // trimming is left to trimAccessPoints.
    if (!saved)
        list.append(
            QVariantMap{{kSSID, ssid}, {kPassword, password}, {kCipher, cipher}, {kActive, QStringLiteral("1")}});
    cloud.insert(kAPList, list);
}

bool forget(QVariantMap& cloud, const QString& ssid)
{
    QVariantList list = cloud.value(kAPList).toList();
    const qsizetype removed =
        list.removeIf([&](const QVariant& v) { return v.toMap().value(kSSID).toString() == ssid; });
    // Returning before the insert leaves cloud exactly as it was, without adding an empty APList
    // to a map that had none.
    if (removed == 0)
        return false;
    cloud.insert(kAPList, list);
    return true;
}

std::optional<QVariantMap> activeRecord(const QVariantMap& cloud)
{
    // Keeps the last match, as savedPassword does, so duplicates of one SSID give the same record
    // in both.
    std::optional<QVariantMap> found;
    for (const QVariant& v : cloud.value(kAPList).toList())
        if (isActive(v.toMap()))
            found = v.toMap();
    return found;
}

int fittedPointSize(double titleWidth, double buttonWidth, int basePoints)
{
    // A button width of zero or less gives no usable ratio, so the base size is returned and the
    // division below is not reached.
    if (titleWidth <= buttonWidth || buttonWidth <= 0)
        return basePoints;
    // A title 160 wide in a button 128 wide has the ratio 1.25; 16 / 1.25 is 12.8, so the size is
    // 12. Rounding down keeps the title from exceeding the button, and the minimum of 1 avoids a
    // size of zero.
    return std::max(1, int(std::floor(basePoints / (titleWidth / buttonWidth))));
}

}

#pragma once
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

// The rules of the cloud settings that need no widget: the streaming
// accounts as the Setup page stores them, the access-point records that the
// access-point screen changes, and the fitting of the access-point button's
// title. The dictionary is the controller's CloudSettings: "Ustream",
// "Youtube" (QVariantMap of QString) and "APList" (QVariantList of records
// with "SSID", "PASSWORD", "CIPHER", "CloudACTIVE").
namespace CloudAccounts {

// The streaming account fields as typed on the Setup page.
struct Fields {
    QString youtubeUsername;
    QString youtubePassword;
    bool ustreamNew = false;   // create a new Ustream account
    QString ustreamEmail;
    QString ustreamUsername;
    QString ustreamPassword;
    QString ustreamConfirm;
};

// The account fields, to name the one a refusal is about.
enum class Field { YoutubeUsername, YoutubePassword, UstreamEmail, UstreamUsername, UstreamPassword, UstreamConfirm };

// Why a save cannot go ahead: the alert's message (localized texts, each
// followed by a line break where several are listed), its informative text
// and the field of the first item (the one to correct first).
struct Refusal {
    QString message;
    QString informative;
    Field field = Field::YoutubeUsername;
};

// At least one upper-case letter and at least one decimal digit.
bool checkUstreamPasswd(const QString& text);

// The Ustream session the camera keeps with the account: read with it and
// written back as read while the account's user name stays the same.
inline const QStringList kUstreamSessionKeys = {QStringLiteral("ACCESS_TOKEN"), QStringLiteral("MAC_KEY"),
                                                QStringLiteral("CREATED_AT"), QStringLiteral("CHANNEL_ID"),
                                                QStringLiteral("CHANNEL_NAME")};

// The shape the Setup page reads: both accounts (Ustream with its session)
// empty and no access point.
QVariantMap emptyCloud();

// Stores the account fields in cloud, or says why they cannot be saved (and
// leaves cloud as it was). cloud holds what was read from the camera. An
// account whose fields still hold what was read is kept as it is, unchecked:
// a save that changes something else is never refused for it. Otherwise a
// user name and its password go together: both filled or both empty. A new
// Ustream account (only when the user asked for one) needs a user name, an
// e-mail with "@", a password of at least 7 characters with an upper-case
// letter and a digit, and the same password twice; every missing item is
// listed. An existing account is saved with "NEW" "0", so a new-account
// request never outlives the save that made it. A new account, or a changed
// Ustream user name, starts without the old account's session.
std::optional<Refusal> applyAccounts(QVariantMap& cloud, const Fields& fields);

inline constexpr int kMaxAccessPoints = 10;

// With more than kMaxAccessPoints records, removes the oldest one that is
// not active and returns its SSID; one record per call. The active access
// point is never dropped (the camera would lose the network it streams on).
std::optional<QString> trimAccessPoints(QVariantMap& cloud);

// Every record's "CloudACTIVE" becomes "0"; the records stay.
void deactivateAll(QVariantMap& cloud);

// The "PASSWORD" of the last record with that SSID, or an empty text.
QString savedPassword(const QVariantMap& cloud, const QString& ssid);

// Makes ssid the one active access point: every other record is
// deactivated; the records with that SSID take the password and the cipher,
// or, when none is saved, a record is appended.
void activate(QVariantMap& cloud, const QString& ssid, const QString& password, const QString& cipher);

// Removes every record with that SSID; false when there was none.
bool forget(QVariantMap& cloud, const QString& ssid);

// The last active record, if any.
std::optional<QVariantMap> activeRecord(const QVariantMap& cloud);

// The point size that fits a title measured titleWidth wide at basePoints
// into a button buttonWidth wide: basePoints when it fits, otherwise
// floor(basePoints / (titleWidth / buttonWidth)), at least 1.
int fittedPointSize(double titleWidth, double buttonWidth, int basePoints = 16);

}

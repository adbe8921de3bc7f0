/*
 * Checks the rules behind the cloud page on plain QVariantMaps, without a window or a camera:
 * validating and storing the two accounts, trimming, activating and forgetting access points, and
 * fitting the title font. The helpers build a settings map, a CloudAccounts function changes it in
 * place, and the tests compare the map and the returned value. The order of the records counts
 * throughout, since it decides which one is the oldest.
 */
#include "CloudAccounts.h"
#include "Localization.h"

#include <QVariantList>
#include <gtest/gtest.h>

namespace {
// Values are strings throughout, as in the camera's document; the active flag is "1" or "0", not a
// bool.
QVariantMap record(const QString& ssid, bool active, const QString& password = QStringLiteral("pw"))
{
    return {{QStringLiteral("SSID"), ssid},
            {QStringLiteral("PASSWORD"), password},
            {QStringLiteral("CIPHER"), QStringLiteral("WPA2")},
            {QStringLiteral("CloudACTIVE"), QLatin1String(active ? "1" : "0")}};
}

QVariantMap cloudWith(const QVariantList& aps)
{
    // The e-mail starts with a value of its own, so that a refused save which still wrote or
    // cleared it would show in the comparison.
    return {{QStringLiteral("Ustream"), QVariantMap{{QStringLiteral("USERNAME"), QString()},
                                                    {QStringLiteral("PASSWORD"), QString()},
                                                    {QStringLiteral("EMAIL"), QStringLiteral("old@x")}}},
            {QStringLiteral("Youtube"),
             QVariantMap{{QStringLiteral("USERNAME"), QString()}, {QStringLiteral("PASSWORD"), QString()}}},
            {QStringLiteral("APList"), aps}};
}

// Keeps order and repeated names, so a comparison also notices a record that moved or was doubled.
QStringList ssids(const QVariantMap& cloud)
{
    QStringList out;
    for (const QVariant& v : cloud.value(QStringLiteral("APList")).toList())
        out << v.toMap().value(QStringLiteral("SSID")).toString();
    return out;
}

// Each message ends with a line break, the last one too. The expected text for a new account has
// this form, while the simpler refusals are a bare message without a break.
QString lines(std::initializer_list<const char*> keys)
{
    QString s;
    for (const char* k : keys)
        s += Localized(k) + QLatin1Char('\n');
    return s;
}
}

TEST(CloudAccounts, UstreamPasswordNeedsAnUpperCaseLetterAndADigit)
{
    // "abcd1234" lacks the capital and "ABCDEFGH" the digit. "7Z" passes, so neither length nor
    // position matters to this check; the length is judged in applyAccounts().
    const struct {
        const char* text;
        bool ok;
    } cases[] = {{"abcd1234", false}, {"aBcd1234", true}, {"ABCDEFGH", false}, {"", false}, {"7Z", true}};
    for (const auto& c : cases)
        EXPECT_EQ(CloudAccounts::checkUstreamPasswd(QString::fromLatin1(c.text)), c.ok) << c.text;
}

TEST(CloudAccounts, RefusedAccountsNameEveryMissingItemInOrderAndChangeNothing)
{
    using F = CloudAccounts::Fields;
    using Id = CloudAccounts::Field;
    // The fields are the YouTube user and password, the new-account flag, then the Ustream e-mail,
    // user, password and confirmation. With nothing typed, five messages appear: the e-mail is
    // reported both as missing and as malformed, but two equal empty passwords give no mismatch.
    // "Abcd12" has its capital and digit and is refused for its length alone.
    const struct {
        const char* name;
        F fields;
        QString message;
        const char* informative;
        // The first wrong input in the order of the messages: with a bad e-mail and a bad password
        // it is the e-mail.
        Id field;   // to correct first
    } cases[] = {
        {"youtube user only", F{"yt", "", false, "", "", "", ""}, Localized("Password_is_required"), "Youtube",
         Id::YoutubePassword},
        {"youtube password only", F{"", "pw", false, "", "", "", ""}, Localized("Username_is_required"), "Youtube",
         Id::YoutubeUsername},
        {"existing ustream user only", F{"", "", false, "", "us", "", ""}, Localized("Password_is_required"), "Ustream",
         Id::UstreamPassword},
        {"existing ustream password only", F{"", "", false, "", "", "pw", ""}, Localized("Username_is_required"),
         "Ustream", Id::UstreamUsername},
        {"new account, nothing typed", F{"", "", true, "", "", "", ""},
         lines({"Username_is_required", "UstreamEmailErr_2", "UstreamEmailErr_1", "Password_is_required",
                "Setup_UstreamPwErr"}),
         "Ustream", Id::UstreamUsername},
        {"new account, e-mail without @, no upper case", F{"", "", true, "me.example", "me", "abcd1234", "abcd1234"},
         lines({"UstreamEmailErr_1", "Setup_UstreamPwErr"}), "Ustream", Id::UstreamEmail},
        {"new account, six characters", F{"", "", true, "me@x", "me", "Abcd12", "Abcd12"},
         lines({"Setup_UstreamPwErr"}), "Ustream", Id::UstreamPassword},
        {"new account, confirmation differs", F{"", "", true, "me@x", "me", "Abcd1234", "Abcd1235"},
         lines({"Setup_PswNotTheSame_M"}), "Ustream", Id::UstreamConfirm},
    };
    for (const auto& c : cases) {
        QVariantMap cloud = cloudWith({});
        // Kept to show that validation finishes before anything is written: a refusal must not
        // leave half of the accounts stored.
        const QVariantMap before = cloud;
        const auto refusal = CloudAccounts::applyAccounts(cloud, c.fields);
        // Fatal, because the lines below read the refusal and there would be none to read.
        ASSERT_TRUE(refusal.has_value()) << c.name;
        EXPECT_EQ(refusal->message, c.message) << c.name;
        EXPECT_EQ(refusal->informative, QString::fromLatin1(c.informative)) << c.name;
        EXPECT_EQ(refusal->field, c.field) << c.name;
        EXPECT_EQ(cloud, before) << c.name;
    }
}

TEST(CloudAccounts, AcceptedAccountsAreStoredAndAnExistingAccountIsNeverNew)
{
    QVariantMap cloud = cloudWith({});
    // An empty result means accepted. "Abcd1234" meets the rules with eight characters, a capital
    // and a digit, and matches its confirmation.
    ASSERT_FALSE(CloudAccounts::applyAccounts(cloud, {"yt", "ytpw", true, "me@x", "me", "Abcd1234", "Abcd1234"}));
    QVariantMap ustream = cloud.value(QStringLiteral("Ustream")).toMap();
    EXPECT_EQ(ustream.value(QStringLiteral("NEW")).toString(), QStringLiteral("1"));
    EXPECT_EQ(ustream.value(QStringLiteral("EMAIL")).toString(), QStringLiteral("me@x"));
    EXPECT_EQ(ustream.value(QStringLiteral("USERNAME")).toString(), QStringLiteral("me"));
    EXPECT_EQ(cloud.value(QStringLiteral("Youtube")).toMap().value(QStringLiteral("PASSWORD")).toString(),
              QStringLiteral("ytpw"));

    // The next save of an existing account (both empty is allowed) no
    // longer asks for a new one.
    ASSERT_FALSE(CloudAccounts::applyAccounts(cloud, {"", "", false, "", "", "", ""}));
    ustream = cloud.value(QStringLiteral("Ustream")).toMap();
    EXPECT_EQ(ustream.value(QStringLiteral("NEW")).toString(), QStringLiteral("0"));
    EXPECT_EQ(ustream.value(QStringLiteral("USERNAME")).toString(), QString());
}

TEST(CloudAccounts, TrimDropsTheOldestInactiveRecordOncePerSaveAndSparesTheActiveOne)
{
    // Ten records are still allowed, so nothing is removed. Eleven become ten, but twelve become
    // only eleven: one call drops a single record even when the list remains too long.
    for (int n : {10, 11, 12}) {
        QVariantList aps;
        for (int i = 0; i < n; ++i)
            aps << record(QStringLiteral("AP%1").arg(i), i == 0);
        QVariantMap cloud = cloudWith(aps);
        const auto removed = CloudAccounts::trimAccessPoints(cloud);
        if (n == 10) {
            EXPECT_FALSE(removed.has_value());
            EXPECT_EQ(ssids(cloud).size(), 10);
            continue;
        }
        ASSERT_TRUE(removed.has_value()) << n;
        // The name of the dropped network is returned, so the caller can tell which one went.
        EXPECT_EQ(*removed, QStringLiteral("AP1")) << n;
        const QStringList left = ssids(cloud);
        EXPECT_EQ(left.size(), n - 1);
        EXPECT_EQ(left.first(), QStringLiteral("AP0"));
        EXPECT_FALSE(left.contains(QStringLiteral("AP1")));
    }
}

TEST(CloudAccounts, ActivationKeepsOneActiveUpdatesSavedNamesAndAppendsNewOnes)
{
    // B is saved twice with different passwords, to show how each function treats repeated names.
    QVariantMap cloud = cloudWith({record(QStringLiteral("A"), true, QStringLiteral("a1")),
                                   record(QStringLiteral("B"), false, QStringLiteral("b-old")),
                                   record(QStringLiteral("B"), false, QStringLiteral("b-last"))});
    // With repeated names the last record's password counts; an unknown name gives an empty
    // string.
    EXPECT_EQ(CloudAccounts::savedPassword(cloud, QStringLiteral("B")), QStringLiteral("b-last"));
    EXPECT_EQ(CloudAccounts::savedPassword(cloud, QStringLiteral("Z")), QString());

    // The name exists, so nothing is appended. Both B records take the new password, the empty
    // cipher and the active flag: one active network means one name, not necessarily one record.
    CloudAccounts::activate(cloud, QStringLiteral("B"), QStringLiteral("b-new"), QString());
    EXPECT_EQ(ssids(cloud), (QStringList{"A", "B", "B"}));
    const QVariantList aps = cloud.value(QStringLiteral("APList")).toList();
    EXPECT_EQ(aps[0].toMap().value(QStringLiteral("CloudACTIVE")).toString(), QStringLiteral("0"));
    for (int i : {1, 2}) {
        EXPECT_EQ(aps[i].toMap().value(QStringLiteral("CloudACTIVE")).toString(), QStringLiteral("1"));
        EXPECT_EQ(aps[i].toMap().value(QStringLiteral("PASSWORD")).toString(), QStringLiteral("b-new"));
        EXPECT_EQ(aps[i].toMap().value(QStringLiteral("CIPHER")).toString(), QString());
    }

    // C has no record yet, so it is appended at the end, and both B records lose the flag.
    CloudAccounts::activate(cloud, QStringLiteral("C"), QString(), QStringLiteral("NONE"));
    EXPECT_EQ(ssids(cloud), (QStringList{"A", "B", "B", "C"}));
    EXPECT_EQ(CloudAccounts::activeRecord(cloud)->value(QStringLiteral("SSID")).toString(), QStringLiteral("C"));

    CloudAccounts::deactivateAll(cloud);
    // Without an active record the result is empty, so a caller has to check it before reading it.
    // The records themselves stay.
    EXPECT_FALSE(CloudAccounts::activeRecord(cloud).has_value());
    EXPECT_EQ(ssids(cloud).size(), 4);

    // One call removes both B records; the second finds none and returns false.
    EXPECT_TRUE(CloudAccounts::forget(cloud, QStringLiteral("B")));
    EXPECT_FALSE(CloudAccounts::forget(cloud, QStringLiteral("B")));
    EXPECT_EQ(ssids(cloud), (QStringList{"A", "C"}));
}

TEST(CloudAccounts, TitleFontShrinksByTheOverflowRatio)
{
    // Up to a ratio of 1 the title fits and keeps 16 points. Beyond that, 16 is divided by the
    // ratio and rounded down: 16 / 1.5 = 10.67 gives 10 and 16 / 3 = 5.33 gives 5. At 100 the
    // quotient is 0.16, and the size stops at 1 instead of reaching 0.
    const struct {
        double ratio;
        int points;
    } cases[] = {{0.5, 16}, {1.0, 16}, {1.5, 10}, {3.0, 5}, {100.0, 1}};
    for (const auto& c : cases)
        EXPECT_EQ(CloudAccounts::fittedPointSize(200.0 * c.ratio, 200.0), c.points) << c.ratio;
}

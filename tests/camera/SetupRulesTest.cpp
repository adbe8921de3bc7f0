// The Setup page's text rules and its access-point list.
#include <CameraText.h>
#include <CloudAccessPoints.h>

#include <gtest/gtest.h>

using CameraText::Field;

TEST(CameraText, PlainTextIsPrintableAsciiWithoutAmpersandOrAngleBrackets)
{
    EXPECT_TRUE(CameraText::plainText(QString()));
    // Covers space, "~", the first and last digits and letters, and the punctuation on either side
    // of those ranges, so a rule that passes only letters and digits fails here.
    EXPECT_TRUE(CameraText::plainText(QStringLiteral(" !\"#$%'()*+,-./09:;=?@AZ[\\]^_`az{|}~")));
    // 0x1f and 0x7f lie just outside the printable range, one below the space and one above "~".
    // The bad character follows "ab", so a check that looks only at the start of the text would
    // miss it.
    for (const char16_t bad : {u'&', u'<', u'>', u'\t', u'\n', u'\x7f', u'\x1f', u'\u00e9', u'\u20ac'}) {
        SCOPED_TRACE(int(bad));
        EXPECT_FALSE(CameraText::plainText(QStringLiteral("ab") + QChar(bad)));
    }
    // The 95 printable characters less "&", "<" and ">".
    int allowed = 0;
    // The loop runs on through 0xFF so that a control character or Latin-1 letter let through
    // raises the count, while a printable one refused lowers it.
    for (char16_t u = 0; u < 0x100; ++u)
        allowed += CameraText::allowedChar(QChar(u)) ? 1 : 0;
    EXPECT_EQ(allowed, 92);
}

// filterTyped gets the edited text and the text before the edit, and returns what the field is to
// hold. Five kinds of field share one table; the camera name has its own, because its prefix must
// survive the edit.
TEST(CameraText, TypingFilterPerFieldKind)
{
    // Four characters must go: "&", "<", ">" and the accented letter. The spaces on both sides of
    // that letter stay, hence the double space in longKept. 68 characters go in and 64 come out,
    // so nothing is cut for length.
    const QString longPaste = QStringLiteral("abcdefghij&klmnopqrstuvwxyz<0123456789>ABCDEFGHIJ é KLMNOPQRSTUVWXYZ");
    const QString longKept = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJ  KLMNOPQRSTUVWXYZ");
    struct Case {
        const char* what;
        QString typed;
        QString previous;
        QString kept;
    };
    // Where previous equals kept, stripping the bad character and going back to the old text look
    // the same. The long paste tells them apart: previous is empty, so only stripping gives the
    // expected text. The last row shows that these fields may be emptied.
    const QList<Case> common = {
        {"ampersand", QStringLiteral("pa&ss"), QStringLiteral("pass"), QStringLiteral("pass")},
        {"less than", QStringLiteral("pa<ss"), QStringLiteral("pass"), QStringLiteral("pass")},
        {"greater than", QStringLiteral("pa>ss"), QStringLiteral("pass"), QStringLiteral("pass")},
        {"space kept", QStringLiteral("pa ss"), QStringLiteral("pass"), QStringLiteral("pa ss")},
        {"accent", QStringLiteral("caf\u00e9"), QStringLiteral("caf"), QStringLiteral("caf")},
        {"long paste", longPaste, QString(), longKept},
        {"emptied", QString(), QStringLiteral("p"), QString()},
    };
    for (const Field field : {Field::CameraPassword, Field::YoutubeAccount, Field::UstreamAccount,
                              Field::AccessPointSsid, Field::AccessPointPassword}) {
        for (const Case& c : common) {
            SCOPED_TRACE(testing::Message() << "field " << int(field) << ": " << c.what);
            EXPECT_EQ(CameraText::filterTyped(field, c.typed, c.previous), c.kept);
        }
    }

    const QString before = QStringLiteral("QLT-Cam");
    // Bad characters are stripped as in the other fields, but the result must still begin with
    // "QLT-", in that case. If it does not, the previous text comes back: "QLTCam" gives "QLT-Cam"
    // again. Emptying the field is the exception and leaves the bare prefix. "QLT-A&B" gives
    // "QLT-AB" and not the old name, so a bad character alone does not undo the edit.
    const QList<Case> name = {
        {"typing at the end", QStringLiteral("QLT-Cam1"), before, QStringLiteral("QLT-Cam1")},
        {"ampersand", QStringLiteral("QLT-Ca&m"), before, QStringLiteral("QLT-Cam")},
        {"angle brackets", QStringLiteral("QLT-<Cam>"), before, QStringLiteral("QLT-Cam")},
        {"space kept", QStringLiteral("QLT-Ca m"), before, QStringLiteral("QLT-Ca m")},
        {"accent", QStringLiteral("QLT-Cam\u00e9"), before, QStringLiteral("QLT-Cam")},
        {"paste with ampersand", QStringLiteral("QLT-A&B"), before, QStringLiteral("QLT-AB")},
        {"long paste", QStringLiteral("QLT-") + longPaste, before, QStringLiteral("QLT-") + longKept},
        {"deleting the dash", QStringLiteral("QLT"), QStringLiteral("QLT-"), QStringLiteral("QLT-")},
        {"deleting all", QString(), before, QStringLiteral("QLT-")},
        {"deleting into the prefix", QStringLiteral("QLTCam"), before, before},
        {"typing before it", QStringLiteral("xQLT-Cam"), before, before},
        {"lower case prefix", QStringLiteral("qlt-Cam"), before, before},
        {"prefix alone", QStringLiteral("QLT-"), before, QStringLiteral("QLT-")},
    };
    for (const Case& c : name) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(CameraText::filterTyped(Field::CameraName, c.typed, c.previous), c.kept);
    }
}

namespace {
// Builds an entry through the real parser, so that its icon and signal picture are derived as for
// a camera's reply. value(0) gives a default entry if nothing was parsed, which then shows up as a
// wrong name instead of an index out of range.
AccessPointEntry scanned(const char* ssid, const char* rssi, const char* cipher)
{
    // The arg() with several arguments replaces all places in one pass, so a "%2" inside a name
    // would not be filled in by a later argument.
    const QString reply = QStringLiteral("<SSID>%1</SSID><RSSI>%2</RSSI><CIPHER>%3</CIPHER>")
                              .arg(QLatin1String(ssid), QLatin1String(rssi), QLatin1String(cipher));
    return CloudAccessPoints::parseScan(reply).value(0);
}

// One row of the saved list in the form the merge takes it: string values under these exact keys,
// with the active flag as "1" or "0". The password is the same in all rows because no check here
// depends on it.
QVariantMap saved(const char* ssid, const char* cipher, bool active)
{
    return {{QStringLiteral("SSID"), QLatin1String(ssid)},
            {QStringLiteral("PASSWORD"), QStringLiteral("pw")},
            {QStringLiteral("CIPHER"), QLatin1String(cipher)},
            {QStringLiteral("CloudACTIVE"), QLatin1String(active ? "1" : "0")}};
}

// Reduces a list to its names, so that one comparison checks both its order and its length.
QStringList names(const QList<AccessPointEntry>& list)
{
    QStringList n;
    for (const auto& e : list)
        n << e.name;
    return n;
}
}

TEST(CloudAccessPoints, ScanReplyReadsEntriesInOrderAndStopsAtAMissingField)
{
    const auto list = CloudAccessPoints::parseScan(QStringLiteral(
        "<ScanAP><ErrorCode>0</ErrorCode><AP><SSID>Home</SSID><RSSI>3</RSSI><CIPHER>WPA2</CIPHER></AP>"
        "<AP><SSID>Cafe</SSID><RSSI>9</RSSI><CIPHER>NONE</CIPHER></AP>"
        "<AP><SSID>Half</SSID><CIPHER>WPA</CIPHER></AP><AP><SSID>Never</SSID><RSSI>1</RSSI><CIPHER>WPA</CIPHER></AP>"
        "</ScanAP>"));
    // "Half" has no RSSI: it is still listed by its name, but reading ends there, so the complete
    // entry after it does not appear.
    ASSERT_EQ(names(list), (QStringList{"Home", "Cafe", "Half"}));
    EXPECT_EQ(list[0].icon, QStringLiteral("ico_lock_01.png"));
    EXPECT_EQ(list[0].signal, QStringLiteral("ico_signal_03.png"));
    EXPECT_EQ(list[1].icon, QString());                               // open
    EXPECT_EQ(list[1].signal, QStringLiteral("ico_signal_04.png"));   // clamped
    // Only the picture is clamped; the level itself stays as the camera sent it.
    EXPECT_EQ(list[1].rssi, QStringLiteral("9"));
    EXPECT_EQ(list[0].type, AccessPointEntry::ScanOnly);
    EXPECT_EQ(list[0].colour, AccessPointEntry::Colour::None);
}

TEST(CloudAccessPoints, MergeOrdersActiveSavedInRangeScanSavedOutOfRangeOther)
{
    // Scan: B, Open, A, C, B again, Bad (a name the cloud document cannot
    // carry), X with a negative level. Saved: A (active), B, C, D (out of range).
    const QList<AccessPointEntry> scan = {scanned("B", "2", "WPA2"), scanned("Open", "4", "NONE"),
                                          scanned("A", "3", "WPA2"), scanned("C", "1", "WPA"),
                                          scanned("B", "4", "WPA2"), scanned("Bad&Name", "2", "WPA2"),
                                          scanned("X", "-5", "WPA2")};
    const QVariantList apList = {saved("A", "WPA2", true), saved("B", "WPA2", false), saved("C", "WPA", false),
                                 saved("D", "NONE", false)};
    const auto list = CloudAccessPoints::mergeAndSortAP(scan, apList);
    // Seven scanned entries lose the second B, and D and "Other..." are added, which makes eight.
    // C stands before B although both inputs have B first and B has the stronger signal: that is
    // the order left when B and then C are each moved to the top. A, the active one, goes above
    // both.
    ASSERT_EQ(names(list), (QStringList{"A", "C", "B", "Open", "Bad&Name", "X", "D", "Other..."}));

    struct Row {
        const char* icon;
        const char* signal;
        const char* rssi;
        AccessPointEntry::Type type;
        const char* status;
        AccessPointEntry::Colour colour;
        // False only for the name with "&", which can be listed but not chosen.
        bool canActivate;
    };
    using T = AccessPointEntry;
    using C = AccessPointEntry::Colour;
    // Row i belongs to list[i]. The ASSERT on the names has already fixed the length at eight, so
    // the loop below cannot run past this table.
    const Row rows[] = {
        {"ico_lock.png", "ico_signal_03.png", "3", T::SavedInRange, "Active", C::Cyan, true},   // A
        {"ico_lock_01.png", "ico_signal_01.png", "1", T::SavedInRange, "", C::White, true},     // C
        {"ico_lock_01.png", "ico_signal_02.png", "2", T::SavedInRange, "", C::White, true},     // B, first scan
        {"", "ico_signal_04.png", "4", T::ScanOnly, "", C::None, true},                         // Open
        {"ico_lock_01.png", "ico_signal_02.png", "2", T::ScanOnly, "", C::None, false},         // Bad&Name
        {"ico_lock_01.png", "ico_signal_00.png", "-5", T::ScanOnly, "", C::None, true},         // X
        {"", "ico_signal_00.png", "0", T::SavedOutOfRange, "", C::White, true},                 // D
        {"", "ico_signal_00.png", "0", T::Other, "", C::White, true},                           // Other...
    };
    for (int i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(list[i].name.toStdString());
        EXPECT_EQ(list[i].icon, QLatin1String(rows[i].icon));
        EXPECT_EQ(list[i].signal, QLatin1String(rows[i].signal));
        EXPECT_EQ(list[i].rssi, QLatin1String(rows[i].rssi));
        EXPECT_EQ(list[i].type, rows[i].type);
        EXPECT_EQ(list[i].status, QLatin1String(rows[i].status));
        EXPECT_EQ(list[i].colour, rows[i].colour);
        EXPECT_EQ(list[i].canActivate, rows[i].canActivate);
    }
    EXPECT_EQ(list.last().cipher, QStringLiteral("NONE"));
    // toMap() gives the type as a number, so the order of the enum's values matters to whoever
    // reads the map.
    EXPECT_EQ(list.last().toMap().value(QStringLiteral("TYPE")).toInt(), 3);
    EXPECT_EQ(list.first().toMap().value(QStringLiteral("color")).toString(), QStringLiteral("cyan"));
    // list[3] is "Open", which has no colour: the key is left out of the map, not set to an empty
    // text.
    EXPECT_FALSE(list[3].toMap().contains(QStringLiteral("color")));
}

TEST(CloudAccessPoints, ActiveOutOfRangeStaysOnTopAndASavedOneMovesToTheTopOfAPlainScan)
{
    // Active but gone: still first, with the saved cipher's lock.
    auto list = CloudAccessPoints::mergeAndSortAP({scanned("N1", "2", "WPA2"), scanned("N2", "1", "NONE")},
                                                  {saved("Gone", "WPA2", true)});
    EXPECT_EQ(names(list), (QStringList{"Gone", "N1", "N2", "Other..."}));
    // Being active decides the place, not the type. In the test above D, also out of range but not
    // active, comes after the scanned entries.
    EXPECT_EQ(list[0].type, AccessPointEntry::SavedOutOfRange);
    EXPECT_EQ(list[0].status, QStringLiteral("Active"));

    // No active one: a saved network in range moves from its scan place to the top.
    list = CloudAccessPoints::mergeAndSortAP({scanned("N1", "2", "WPA2"), scanned("S", "4", "WPA2")},
                                             {saved("S", "WPA2", false)});
    EXPECT_EQ(names(list), (QStringList{"S", "N1", "Other..."}));
    // The level from the scan moves along with the entry.
    EXPECT_EQ(list[0].signal, QStringLiteral("ico_signal_04.png"));

    // Nothing scanned, nothing saved: "Other..." alone.
    EXPECT_EQ(names(CloudAccessPoints::mergeAndSortAP({}, {})), QStringList{"Other..."});
}

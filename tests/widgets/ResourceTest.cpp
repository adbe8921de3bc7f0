/*
 * Checks the resources built into the program: pictures found by name, translation tables and the
 * window icon. The image tests run once per listed name and compare the normal picture with its
 * @2x partner. The translation tests share process-wide state, the installed language, which their
 * fixture puts back to English after each of them. Several checks compare what the code lists,
 * such as keys or icon sizes, with what the resources really hold, so a change to one side must be
 * matched on the other.
 */
#include "DesktopIdentity.h"
#include "Keys.h"
#include "Localization.h"
#include "NamedImage.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QRegularExpression>
#include <QTranslator>
#include <gtest/gtest.h>

namespace {

// Every image name the app uses, exactly as written.
// clang-format off
const char* const kImageNames[] = {
    "bg_black_patten.png", "btn_camera_off.png", "btn_camera_on.png", "btn_radio_0.png",
    "btn_screen_off.png", "btn_screen_on.png", "btn_setup_new_account.png", "btn_setup_new_account_press.png",
    "btn_video_off.png", "btn_video_on.png", "ico_ap.png", "ico_battery.png", "ico_burst_osd.png", "ico_cam.png",
    "ico_endless_rec__osd.png", "ico_lock.png", "ico_lock_01.png", "ico_photo_time_lapse_osd.png",
    "ico_photomode_osd.png", "ico_plug.png", "ico_signal_00.png", "ico_signal_01.png", "ico_signal_02.png",
    "ico_signal_03.png", "ico_signal_04.png", "ico_video_effects_osd.png", "ico_video_high _speed__osd.png",
    "ico_video_photo_osd.png", "ico_video_time_lapse_osd.png", "ico_videomode_osd.png", "loading.png",
};
// clang-format on

class ImageByName : public ::testing::TestWithParam<const char*> {};

// Both files of a pair are needed: the name as written and the same name with @2x before the
// extension.
TEST_P(ImageByName, LoadsAtOneXWithATwiceAsLargeTwoXBeside)
{
    const QString name = QString::fromUtf8(GetParam());
    const QPixmap pixmap = NamedImage::pixmap(name);
    // Stops here because a null pixmap has size 0 x 0 and the comparisons below would say nothing
    // useful.
    ASSERT_FALSE(pixmap.isNull()) << GetParam();
    EXPECT_EQ(pixmap.devicePixelRatio(), 1.0);

    QString hiDpi = name;
    hiDpi.insert(hiDpi.lastIndexOf('.'), QStringLiteral("@2x"));
    const QImage twice(QStringLiteral(":/images/") + hiDpi);
    ASSERT_FALSE(twice.isNull()) << qPrintable(hiDpi);
    // Exactly double in both directions: a picture of 24 x 24 needs a partner of 48 x 48.
    EXPECT_EQ(twice.size(), pixmap.size() * 2);
    // Transparent where nothing is drawn, except the full-bleed pictures.
    if (!name.startsWith("bg_") && name != "loading.png") {
        // Samples the top left corner alone, so artwork that reaches into that corner would fail
        // this check.
        EXPECT_EQ(QImage(QStringLiteral(":/images/") + name).pixelColor(0, 0).alpha(), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryName, ImageByName, ::testing::ValuesIn(kImageNames));

// The odd spellings in the list above, with their doubled underscores and a blank, are the real
// names. Lookup must not correct them, and a tidied name, a number past the last signal picture or
// an empty name gives a null pixmap.
TEST(ImageByName, NearMissesOfTheSpelledNamesAreNotFound)
{
    for (const char* name : {"ico_video_high_speed_osd.png", "ico_endless_rec_osd.png", "bg_black_pattern.png",
                             "ico_signal_05.png", "no_such_image.png", ""})
        EXPECT_TRUE(NamedImage::pixmap(QString::fromUtf8(name)).isNull()) << name;
}

// Restores the English table after a test loaded another language.
struct Translations : ::testing::Test {
    // GoogleTest runs this even when an ASSERT has ended the test early, so a failure in German
    // does not spill over into the next test.
    void TearDown() override { Localization::installLanguage(QStringLiteral("en")); }
};

TEST_F(Translations, EveryKeyHasATextInEnglishAndGermanKeepingItsPlaceholders)
{
    const QList<const char*> keys = LocalizableKeys();
    ASSERT_FALSE(keys.isEmpty());
    // Matches the three placeholder forms %@, %ld and %d; captured() returns the whole match with
    // its percent sign.
    static const QRegularExpression placeholder(QStringLiteral("%(@|ld|d)"));
    for (const char* language : {"en", "de"}) {
        // A local table that is loaded but not installed, so the language of the running program
        // stays as it is.
        QTranslator table;
        ASSERT_TRUE(table.load(Localization::tableFile(QString::fromLatin1(language)))) << language;
        for (const char* key : keys) {
            // QTranslator gives an empty string for a key it does not hold, which is how a missing
            // entry shows up.
            const QString text = table.translate("Localizable", key);
            EXPECT_FALSE(text.isEmpty()) << language << ": " << key;
            QStringList wanted, found;
            for (const auto& m : placeholder.globalMatch(QString::fromUtf8(key)))
                wanted << m.captured();
            for (const auto& m : placeholder.globalMatch(text))
                found << m.captured();
            // Compares order as well as number, so a translation may not swap two different
            // placeholders. For "Ver.%@" both lists are just "%@".
            EXPECT_EQ(found, wanted) << language << ": " << key;
        }
    }
}

TEST_F(Translations, TheListedKeysCoverWhatTheWindowAndAlertsAsk)
{
    QStringList keys;
    for (const char* key : LocalizableKeys())
        keys << QString::fromUtf8(key);
    // clang-format off
    QStringList required = {"Ver.%@", "ExitApp %@", "OK", "Cancel", "NetworkError", "Loading2", "SelectKorvexCam",
                            "FailedToConnectToCamera", "Endless REC", "AP List", "Other...",
                            "btn_setup_new_account.png", "btn_setup_new_account_press.png",
                            "Setup_RestoreSuccess_M_2 %@"};
    // clang-format on
    for (int code = 1; code <= 13; ++code)
        required << QStringLiteral("ErrorCode_-%1").arg(code);
    for (const QString& key : required)
        EXPECT_TRUE(keys.contains(key)) << qPrintable(key);
    // removeDuplicates returns how many strings it dropped, so 0 means that no key is listed
    // twice. It alters the list, hence its place at the end.
    EXPECT_EQ(keys.removeDuplicates(), 0);
}

TEST_F(Translations, LookupFollowsTheInstalledLanguageAndAnUnknownKeyShowsItself)
{
    ASSERT_TRUE(Localization::installLanguage(QStringLiteral("de")));
    EXPECT_EQ(Localized("Cancel"), "Abbrechen");
    // Checks the placeholder and not the wording, which leaves the German text free to change.
    EXPECT_EQ(Localized("Ver.%@").count("%@"), 1);
    EXPECT_EQ(Localized("Add QLT-Cam ?"), "Add QLT-Cam ?");
    // The new-account images are named through the table and must exist.
    EXPECT_TRUE(NamedImage::exists(Localized("btn_setup_new_account.png")));
    EXPECT_TRUE(NamedImage::exists(Localized("btn_setup_new_account_press.png")));

    ASSERT_TRUE(Localization::installLanguage(QStringLiteral("en")));
    EXPECT_EQ(Localized("Cancel"), "Cancel");
    // An unknown key comes back as itself, so a result that differs from the key proves there is a
    // real text for it.
    EXPECT_NE(Localized("ErrorCode_-7"), "ErrorCode_-7");
    EXPECT_FALSE(Localization::installLanguage(QStringLiteral("xx")));
}

}

// The tag becomes part of a file name, so anything that could lead outside the table folder has to
// be refused, even "de/../de", which would resolve to an existing table.
TEST_F(Translations, ATableIsFoundOnlyForAPlainLanguageTag)
{
    // The build tree's tables; an installed tree's would come first.
    const QString german = Localization::tableFile(QStringLiteral("de"));
    ASSERT_FALSE(german.isEmpty());
    EXPECT_TRUE(Localization::searchPaths().contains(QFileInfo(german).absolutePath())) << german.toStdString();
    EXPECT_TRUE(german.endsWith(QLatin1String("/telmaron_de.qm")));
    // Names from the environment (LANGUAGE) that would reach another folder,
    // and languages without a table.
    for (const char* tag : {"../de", "de/../de", "/de", "de.qm", "", "xx", "de_DE/../../de"})
        EXPECT_TRUE(Localization::tableFile(QString::fromLatin1(tag)).isEmpty()) << tag;
    EXPECT_FALSE(Localization::installLanguage(QStringLiteral("../translations/telmaron_de")));
    // A refused installation leaves the current language in place.
    EXPECT_EQ(Localization::currentLanguage(), QStringLiteral("en"));
}

TEST(DesktopIdentity, BuildTreeWindowIconHasEverySizeOfTheInstalledTheme)
{
    // No installed theme beside a test binary: the built-in copy of the same
    // images, one per size, each drawn at its size.
    const DesktopIdentity::AppIcon icon = DesktopIdentity::loadIcon();
    EXPECT_EQ(icon.source, QStringLiteral(":/icons"));
    QList<int> sizes;
    for (const QSize& size : icon.icon.availableSizes())
        sizes << size.width();
    // Compares the order of the sizes too, not just which ones exist.
    EXPECT_EQ(sizes, DesktopIdentity::iconSizes());
    for (int size : DesktopIdentity::iconSizes()) {
        const QImage image = icon.icon.pixmap(QSize(size, size)).toImage();
        // QIcon does not enlarge a picture beyond the size it has, so an exact match shows that a
        // picture of at least this size is present.
        EXPECT_EQ(image.size(), QSize(size, size)) << size;
        // Opaque in the middle: the drawing fills its square.
        EXPECT_EQ(qAlpha(image.pixel(size / 2, size / 2)), 255) << size;
    }
    EXPECT_EQ(DesktopIdentity::appId(), QStringLiteral("com.telmaron.TelmaronSync"));
}

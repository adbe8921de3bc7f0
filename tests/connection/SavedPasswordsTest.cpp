/*
 * Checks a store that keeps one password per network name, as a UTF-16 file holding a single
 * element named after the network, in a folder that only the owner may enter. The fixture points
 * the store at a folder inside a fresh temporary home, so real saved passwords are not touched.
 * That folder does not exist at first: WritePasswd makes it, while tests that put a file or link
 * there themselves create it beforehand. Results are checked through the store and, where bytes,
 * modes or links matter, directly on disk.
 */
#include "SavedPasswords.h"
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace {
class SavedPasswordsTest : public ::testing::Test {
protected:
    QTemporaryDir m_home;
    QString folder() const { return m_home.filePath(QStringLiteral(".TELMARONsync")); }
    // Must stay below m_home: members are built in order of declaration, and folder() already asks
    // m_home for its path here.
    SavedPasswords store{folder()};

    // Bypasses the store, so the mark and the encoding are seen as they lie on disk. A file that
    // cannot be opened fails the test and yields an empty array.
    QByteArray rawFile(const QString& name) const
    {
        QFile f(QDir(folder()).filePath(name));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return f.readAll();
    }
    static unsigned mode(const QString& path)
    {
        // Zeroed so that a failing stat gives mode 0 and not a stray value. The mask below drops
        // the file type: 040700 for a folder becomes 0700.
        struct stat st {};
        EXPECT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
        return st.st_mode & 0777;
    }
    static QByteArray utf16WithBom(const QString& text)
    {
        QStringEncoder enc(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
        return enc(text);
    }
};
}

TEST_F(SavedPasswordsTest, FirstWriteCreatesAPrivateFileWithExactlyTheOneElementInUtf16WithMark)
{
    store.WritePasswd(QStringLiteral("QLT-7A3F01"), QStringLiteral("goodpass1"));

    const QByteArray bytes = rawFile(QStringLiteral("QLT-7A3F01"));
    const QByteArray mark =
        QSysInfo::ByteOrder == QSysInfo::LittleEndian ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    EXPECT_TRUE(bytes.startsWith(mark));
    EXPECT_EQ(bytes, utf16WithBom(QStringLiteral("<QLT-7A3F01>goodpass1</QLT-7A3F01>")));
    EXPECT_EQ(mode(folder()), 0700);
    EXPECT_EQ(mode(store.filePathFor(QStringLiteral("QLT-7A3F01"))), 0600);
    EXPECT_EQ(QDir(folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);   // no temporary left behind
}

TEST_F(SavedPasswordsTest, RewriteReplacesOnlyTheValueEvenWhenThePasswordOccursInTheName)
{
    const QString ssid = QStringLiteral("QLT-abc12345");
    store.WritePasswd(ssid, QStringLiteral("abc12345"));
    // The old password is also the tail of the tag QLT-abc12345, so a plain search and replace
    // would turn the tags into QLT-zzz99999 and the entry could no longer be found under its name.
    store.WritePasswd(ssid, QStringLiteral("zzz99999"));
    EXPECT_EQ(store.readFile(ssid), std::optional<QString>(QStringLiteral("<QLT-abc12345>zzz99999</QLT-abc12345>")));
    EXPECT_EQ(store.readPassword(ssid), std::optional<QString>(QStringLiteral("zzz99999")));
}

TEST_F(SavedPasswordsTest, EmptyOrMissingElementReadsAsEmptyAndTheNextWriteMakesOneElement)
{
    ASSERT_TRUE(store.ensureFolder());
    const QString ssid = QStringLiteral("QLT-000001");
    EXPECT_EQ(store.readPassword(ssid), std::nullopt);   // no file: the caller asks the user

    ASSERT_TRUE(store.writeFile(ssid, QStringLiteral("<QLT-000001></QLT-000001>")));
    // An element without text gives an empty string, not nullopt: the file exists but holds no
    // password.
    EXPECT_EQ(store.readPassword(ssid), std::optional<QString>(QString()));

    // There is an element, but not one named after this network, so it reads as empty. The next
    // write replaces the whole content, stray text included.
    ASSERT_TRUE(store.writeFile(ssid, QStringLiteral("garbage <Other>x</Other>")));
    EXPECT_EQ(store.readPassword(ssid), std::optional<QString>(QString()));
    store.WritePasswd(ssid, QStringLiteral("newpass12"));
    EXPECT_EQ(store.readFile(ssid), std::optional<QString>(QStringLiteral("<QLT-000001>newpass12</QLT-000001>")));
}

TEST_F(SavedPasswordsTest, FileIsReadAccordingToItsByteOrderMark)
{
    ASSERT_TRUE(store.ensureFolder());
    const QString text = QStringLiteral("<QLT-BE0001>pässwörd</QLT-BE0001>");
    QByteArray be("\xFE\xFF");
    for (QChar c : text) {
        // High byte first, whatever the host: ä is U+00E4 and becomes 00 E4. On a little-endian
        // host a reader that ignored the mark would swap each pair and find no element.
        be.append(char(c.unicode() >> 8));
        be.append(char(c.unicode() & 0xFF));
    }
    QFile f(store.filePathFor(QStringLiteral("QLT-BE0001")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(be);
    f.close();
    EXPECT_EQ(store.readPassword(QStringLiteral("QLT-BE0001")), std::optional<QString>(QStringLiteral("pässwörd")));
}

TEST_F(SavedPasswordsTest, EveryNameMapsToOneFileInsideTheFolder)
{
    // clang-format off
    const QString names[] = {
        QStringLiteral("QLT-7A3F01"), QStringLiteral("Home_Net.5G"), QStringLiteral(".."), QStringLiteral("."),
        QStringLiteral("../../etc/passwd"), QStringLiteral("a/b"), QStringLiteral(".hidden"), QString(),
        QString::fromUtf16(u"QLT-\0x", 6), QString::fromUtf16(u"QLT-\0y", 6), QStringLiteral("café ☕"), QStringLiteral("=2e2e"),
        QStringLiteral("My Camera <1>!"),
    };
    // clang-format on
    std::set<QString> files;
    // Two names differ only after an embedded NUL, so a mapping that stopped there would merge
    // them. The literal =2e2e looks like the hex form of two dots and must still get a file apart
    // from that of the name "..".
    for (const QString& n : names) {
        const QString file = SavedPasswords::fileNameFor(n);
        EXPECT_EQ(file, SavedPasswords::fileNameFor(n));
        EXPECT_FALSE(file.contains(QLatin1Char('/'))) << file.toStdString();
        EXPECT_FALSE(file.contains(QChar(0)));
        EXPECT_FALSE(file.isEmpty());
        EXPECT_FALSE(file == QLatin1String(".") || file == QLatin1String(".."));
        EXPECT_EQ(QFileInfo(store.filePathFor(n)).absolutePath(), QFileInfo(folder()).absoluteFilePath());
        files.insert(file);
    }
    // A set drops duplicates, so a single clash would leave 12 files for the 13 names.
    EXPECT_EQ(files.size(), std::size(names));   // no two names share a file
    EXPECT_EQ(SavedPasswords::fileNameFor(QStringLiteral("QLT-7A3F01")), QStringLiteral("QLT-7A3F01"));
    // The encoded form is = followed by the bytes in hex, slash included: a is 61, / is 2f, b is
    // 62.
    EXPECT_EQ(SavedPasswords::fileNameFor(QStringLiteral("a/b")), QStringLiteral("=612f62"));

    // A hostile name is written and read back inside the folder.
    store.WritePasswd(QStringLiteral("../../escape"), QStringLiteral("secret12"));
    EXPECT_FALSE(QFile::exists(m_home.filePath(QStringLiteral("escape"))));
    EXPECT_EQ(store.readPassword(QStringLiteral("../../escape")), std::optional<QString>(QStringLiteral("secret12")));
}

TEST_F(SavedPasswordsTest, UpdateMovesTheEntryToTheNewName)
{
    store.WritePasswd(QStringLiteral("QLT-OLD001"), QStringLiteral("oldpass12"));
    store.updateSSIDPasswd(QStringLiteral("QLT-OLD001"), QStringLiteral("QLT-My Cam"), QStringLiteral("newpass12"));
    EXPECT_FALSE(QFile::exists(store.filePathFor(QStringLiteral("QLT-OLD001"))));
    // The tags matter as much as the file name: a file that was merely renamed would still hold
    // QLT-OLD001 and read as empty under the new name.
    EXPECT_EQ(store.readFile(QStringLiteral("QLT-My Cam")),
              std::optional<QString>(QStringLiteral("<QLT-My Cam>newpass12</QLT-My Cam>")));

    // Without an old file the new one is simply created.
    store.updateSSIDPasswd(QStringLiteral("QLT-NONE00"), QStringLiteral("QLT-RESET1"), QStringLiteral("01234567"));
    EXPECT_EQ(store.readFile(QStringLiteral("QLT-RESET1")),
              std::optional<QString>(QStringLiteral("<QLT-RESET1>01234567</QLT-RESET1>")));
}

TEST(MACtoPassword, EachHexDigitGivesItsValueModuloTen)
{
    const struct {
        const char* mac;
        const char* password;
    } cases[] = {
        {"0A1B2C3F", "00112235"},
        {"98765432", "98765432"},
        {"abcdef01", "01234501"},
        {"", ""},
        {"G-", "00"},   // not hex digits: 0
    };
    for (const auto& c : cases)
        EXPECT_EQ(SavedPasswords::MACtoPassword(QString::fromLatin1(c.mac)), QString::fromLatin1(c.password)) << c.mac;
}

TEST_F(SavedPasswordsTest, UpdateUnderTheSameNameKeepsOneEntryWithTheNewPassword)
{
    store.WritePasswd(QStringLiteral("QLT-SAME01"), QStringLiteral("oldpass12"));
    // Old and new file are the same here, so removing the old one after the write would delete the
    // password just saved.
    EXPECT_TRUE(store.updateSSIDPasswd(QStringLiteral("QLT-SAME01"), QStringLiteral("QLT-SAME01"),
                                       QStringLiteral("newpass12")));
    EXPECT_EQ(store.readFile(QStringLiteral("QLT-SAME01")),
              std::optional<QString>(QStringLiteral("<QLT-SAME01>newpass12</QLT-SAME01>")));
}

TEST_F(SavedPasswordsTest, UpdateThatCannotWriteTheNewEntryKeepsTheOldOne)
{
    store.WritePasswd(QStringLiteral("QLT-OLD001"), QStringLiteral("oldpass12"));
    // A folder where the new file would go: no file can be made there, not even by root.
    ASSERT_TRUE(QDir().mkpath(store.filePathFor(QStringLiteral("QLT-NEW001"))));
    // The old entry may go only once the new one is written. Removing it first would leave the
    // user with neither password when the write fails, as it does here.
    EXPECT_FALSE(store.updateSSIDPasswd(QStringLiteral("QLT-OLD001"), QStringLiteral("QLT-NEW001"),
                                        QStringLiteral("newpass12")));
    EXPECT_EQ(store.readPassword(QStringLiteral("QLT-OLD001")), std::optional<QString>(QStringLiteral("oldpass12")));

    // A store whose folder cannot be created (its parent is a file) reports the failure.
    QFile blocker(m_home.filePath(QStringLiteral("plainfile")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SavedPasswords nowhere(m_home.filePath(QStringLiteral("plainfile/.TELMARONsync")));
    EXPECT_FALSE(nowhere.updateSSIDPasswd(QStringLiteral("QLT-OLD001"), QStringLiteral("QLT-NEW001"),
                                          QStringLiteral("pw345678")));
}

TEST_F(SavedPasswordsTest, APlantedLinkIsRefusedAndItsTargetUntouched)
{
    ASSERT_TRUE(store.ensureFolder());
    const QString target = m_home.filePath(QStringLiteral("victim"));
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("precious");
    }
    const QString entry = QDir(folder()).filePath(QStringLiteral("QLT-Planted"));
    ASSERT_TRUE(QFile::link(target, entry));

    store.WritePasswd(QStringLiteral("QLT-Planted"), QStringLiteral("secret99"));
    // QLT-Other has no file, but that alone is no failure, as the update from QLT-NONE00 shows;
    // the false comes from the link at the new name.
    EXPECT_FALSE(
        store.updateSSIDPasswd(QStringLiteral("QLT-Other"), QStringLiteral("QLT-Planted"), QStringLiteral("secret99")));
    // The answer is the same as for no file. A read through the link would find text without the
    // element and give an empty string instead.
    EXPECT_EQ(store.readPassword(QStringLiteral("QLT-Planted")), std::nullopt);
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("precious"));
    EXPECT_TRUE(QFileInfo(entry).isSymLink());
}

TEST_F(SavedPasswordsTest, TheFolderIsCheckedOnEveryUse)
{
    // A loose mode is repaired before a secret goes in.
    ASSERT_TRUE(QDir().mkpath(folder()));
    ASSERT_EQ(::chmod(QFile::encodeName(folder()).constData(), 0777), 0);
    store.WritePasswd(QStringLiteral("QLT-Loose"), QStringLiteral("secret99"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(folder()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(store.readPassword(QStringLiteral("QLT-Loose")), std::optional<QString>(QStringLiteral("secret99")));

    // A folder that is a link is used for nothing.
    QTemporaryDir elsewhere;
    ASSERT_TRUE(QDir(folder()).removeRecursively());
    ASSERT_TRUE(QFile::link(elsewhere.path(), folder()));
    store.WritePasswd(QStringLiteral("QLT-Linked"), QStringLiteral("secret99"));
    // The link leads to an existing, writable folder, so a store that followed it would succeed
    // and leave a file here.
    EXPECT_TRUE(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
    EXPECT_EQ(store.readPassword(QStringLiteral("QLT-Linked")), std::nullopt);
}

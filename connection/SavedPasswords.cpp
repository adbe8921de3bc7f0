/*
 * Keeps one Wi-Fi password per SSID in small UTF-16 text files, each holding the password between
 * tags named after the SSID. Reads, writes and removals first pass a folder check that insists on
 * a real directory owned by the effective user with mode 0700; reads and writes also vet the file
 * itself. Updates load the old text, replace the password's range or build a new element, and save
 * the whole text again. The object holds no state but the folder path, so each call works from
 * what is on disk at that moment.
 */
#include "SavedPasswords.h"
#include "Log.h"
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringConverter>
#include <QStringDecoder>
#include <QStringEncoder>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
constexpr QFileDevice::Permissions kPrivateFolder =
    QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// True when the SSID can serve as a file name unchanged. Refusing a leading dot rules out "." and
// ".." as well as hidden files, and the character list leaves out "/" and also "=", which
// fileNameFor relies on as its marker.
bool harmless(const QString& ssid)
{
    if (ssid.isEmpty() || ssid.startsWith(QLatin1Char('.')))
        return false;
    for (QChar c : ssid) {
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') || u == '.' ||
                        u == '_' || u == '-';
        if (!ok)
            return false;
    }
    return true;
}
}

SavedPasswords::SavedPasswords(QString folder) : m_folder(std::move(folder)) {}

QString SavedPasswords::defaultFolder() { return QDir(QDir::homePath()).filePath(QStringLiteral(".TELMARONsync")); }

bool SavedPasswords::ensureFolder() const
{
    if (m_folder.isEmpty())
        return false;
    struct stat st {};
    // lstat also succeeds for a dangling link, so mkpath runs only when lstat finds nothing;
    // whatever is there is then judged by folderIsPrivate, which also tightens the mode of a
    // folder just made.
    if (::lstat(QFile::encodeName(m_folder).constData(), &st) != 0 && !QDir().mkpath(m_folder))
        return false;
    return folderIsPrivate();
}

bool SavedPasswords::folderIsPrivate() const
{
    // Checked on every use: another user may have made the folder, planted a
    // link in its place or loosened its mode since the last time.
    struct stat st {};
    const QByteArray path = QFile::encodeName(m_folder);
    if (m_folder.isEmpty() || ::lstat(path.constData(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        Log::write(QStringLiteral("The saved passwords' folder %1 is not used: it is %2")
                       .arg(m_folder, S_ISLNK(st.st_mode)    ? QStringLiteral("a symbolic link")
                                      : !S_ISDIR(st.st_mode) ? QStringLiteral("not a folder")
                                                             : QStringLiteral("owned by another user")));
        return false;
    }
    // The mask covers the setuid, setgid and sticky bits too, so a folder with mode 02700 is also
    // reset to 0700.
    if ((st.st_mode & 07777) != 0700) {
        if (::chmod(path.constData(), 0700) != 0) {
            Log::write(
                QStringLiteral("The saved passwords' folder %1 is not used: it cannot be made private").arg(m_folder));
            return false;
        }
        Log::write(
            QStringLiteral("The saved passwords' folder %1 was open to others; it is private again").arg(m_folder));
    }
    return true;
}

// Accepts a missing entry, so that writeFile can create it, or a plain file of the effective user.
// Any other lstat failure counts as unusable.
bool SavedPasswords::entryUsable(const QString& path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT;   // a new entry
    if (S_ISREG(st.st_mode) && st.st_uid == ::geteuid())
        return true;
    Log::write(QStringLiteral("The saved password %1 is not used: it is %2")
                   .arg(path, S_ISLNK(st.st_mode)   ? QStringLiteral("a symbolic link")
                              : S_ISREG(st.st_mode) ? QStringLiteral("owned by another user")
                                                    : QStringLiteral("not a plain file")));
    return false;
}

// Names that are not harmless become "=" plus the hex of their UTF-8 bytes: "Cam 1" gives
// "=43616d2031". A plain name cannot contain "=", so the two forms never collide.
QString SavedPasswords::fileNameFor(const QString& ssid)
{
    if (harmless(ssid))
        return ssid;
    return QLatin1Char('=') + QString::fromLatin1(ssid.toUtf8().toHex());
}

QString SavedPasswords::filePathFor(const QString& ssid) const { return QDir(m_folder).filePath(fileNameFor(ssid)); }

std::optional<QString> SavedPasswords::readFile(const QString& ssid) const
{
    const QString path = filePathFor(ssid);
    if (!folderIsPrivate() || !entryUsable(path))
        return std::nullopt;
    // The entry may change between the check above and this call; O_NOFOLLOW makes the open fail
    // if the last path component is a link by then.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile f;
    // Once opened, the QFile owns the descriptor and closes it; after a failed open it must be
    // closed by hand.
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    const QByteArray bytes = f.readAll();
    // Read according to the byte-order mark (the decoder drops the mark).
    const auto encoding = QStringConverter::encodingForData(bytes).value_or(QStringConverter::Utf16);
    QStringDecoder decode(encoding);
    return QString(decode(bytes));
}

bool SavedPasswords::writeFile(const QString& ssid, const QString& content) const
{
    if (!ensureFolder())
        return false;
    // QSaveFile would write through a link to its target: a link or any
    // other odd entry is refused, never written through.
    if (!entryUsable(filePathFor(ssid)))
        return false;
    // QSaveFile collects the data in a temporary file and replaces the entry only on commit, so a
    // return before that leaves the old content intact.
    QSaveFile f(filePathFor(ssid));
    if (!f.open(QIODevice::WriteOnly))
        return false;
    f.setPermissions(kPrivateFile);   // before any byte of the secret is written
    QStringEncoder encode(QStringConverter::Utf16, QStringConverter::Flag::WriteBom);
    const QByteArray bytes = encode(content);
    if (f.write(bytes) != bytes.size())
        return false;
    return f.commit();
}

bool SavedPasswords::removeFile(const QString& ssid) const
{
    // Unlinking removes a link itself and not its target, so entryUsable is not consulted here.
    return folderIsPrivate() && QFile::remove(filePathFor(ssid));
}

QString SavedPasswords::element(const QString& ssid, const QString& password)
{
    // The three-argument arg() substitutes in a single pass, so a "%1" or "%3" inside the SSID or
    // password stays literal. Chained calls would expand it.
    return QStringLiteral("<%1>%2</%3>").arg(ssid, password, ssid);
}

// Finds the password as a half-open range [begin, end) of character positions. For
// "<Cam>abc</Cam>" and "Cam" that is 5 and 8. The first opening tag counts, and the closing tag is
// searched for only after it; nullopt when either is absent.
std::optional<std::pair<qsizetype, qsizetype>> SavedPasswords::valueRange(const QString& content, const QString& ssid)
{
    const QString open = QLatin1Char('<') + ssid + QLatin1Char('>');
    const QString close = QStringLiteral("</") + ssid + QLatin1Char('>');
    const qsizetype a = content.indexOf(open);
    if (a < 0)
        return std::nullopt;
    const qsizetype begin = a + open.size();
    const qsizetype end = content.indexOf(close, begin);
    if (end < 0)
        return std::nullopt;
    return std::make_pair(begin, end);
}

// Returns an empty string both for a missing element and for an empty value; the two update
// methods treat these alike and build a fresh element.
QString SavedPasswords::storedPassword(const QString& content, const QString& ssid)
{
    const auto r = valueRange(content, ssid);
    return r ? content.mid(r->first, r->second - r->first) : QString();
}

void SavedPasswords::WritePasswd(const QString& ssid, const QString& password) const
{
    const QString path = filePathFor(ssid);
    const std::optional<QString> old = readFile(ssid);
    QString content;
    if (!old) {
        Log::write(QStringLiteral("WritePasswd create new file: %1").arg(path));
        // With no readable file the content is a lone element; writeFile still repeats the folder
        // and entry checks and refuses an entry that readFile rejected.
        content = element(ssid, password);
    } else if (storedPassword(*old, ssid).isEmpty()) {
        content = element(ssid, password);
    } else {
        // Only the element's value changes: the tags keep the SSID even when
        // the old password also occurs inside it.
        const auto r = valueRange(*old, ssid);
        content = *old;
        content.replace(r->first, r->second - r->first, password);
    }
    writeFile(ssid, content);
}

// nullopt means the file could not be read, while an empty string means it was read but holds no
// password for this SSID.
std::optional<QString> SavedPasswords::readPassword(const QString& ssid) const
{
    const std::optional<QString> content = readFile(ssid);
    if (!content)
        return std::nullopt;
    return storedPassword(*content, ssid);
}

// Moves an entry to another SSID with a new password, keeping any text around the stored element.
// Without a usable old password, the new file holds just the new element.
bool SavedPasswords::updateSSIDPasswd(const QString& oldSsid, const QString& newSsid, const QString& password) const
{
    const QString old = readFile(oldSsid).value_or(QString());
    QString content;
    if (storedPassword(old, oldSsid).isEmpty()) {
        content = element(newSsid, password);
    } else {
        // The stored element with both tags renamed and the value replaced.
        const auto r = valueRange(old, oldSsid);
        // Widens the value's range to the whole element: the opening tag adds two characters to
        // the SSID, the closing tag three. For "<Cam>abc</Cam>" the range 5 to 8 becomes 0 to 14,
        // the full text.
        const qsizetype openStart = r->first - (oldSsid.size() + 2);
        const qsizetype closeEnd = r->second + oldSsid.size() + 3;
        content = old.left(openStart) + element(newSsid, password) + old.mid(closeEnd);
    }
    // The new entry first: when it cannot be written the old one stays.
    if (!writeFile(newSsid, content)) {
        Log::write(
            QStringLiteral("updateSSIDPasswd could not write %1, the old entry stays").arg(filePathFor(newSsid)));
        return false;
    }
    // When both SSIDs map to the same file, removing the old name would delete the entry just
    // written.
    if (fileNameFor(oldSsid) != fileNameFor(newSsid))
        removeFile(oldSsid);
    return true;
}

// Maps each character to one decimal digit, its hex value modulo 10, so the result is as long as
// the input. Separators are not skipped but become "0": "A4:5f" gives "04055".
QString SavedPasswords::MACtoPassword(const QString& mac)
{
    QString out;
    out.reserve(mac.size());
    for (QChar c : mac) {
        const int v = QString(c).toInt(nullptr, 16);   // 0 for a non-hex character
        out.append(QChar(u'0' + v % 10));
    }
    return out;
}

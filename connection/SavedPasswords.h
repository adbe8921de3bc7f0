#pragma once
#include <QString>
#include <optional>

// The store of Wi-Fi passwords the user typed: one small file per network
// name in the folder ".TELMARONsync" of the home folder. Each file holds
// exactly one element "<SSID>password</SSID>" in UTF-16 with a byte-order
// mark. Nothing is cached: every read goes to the file.
//
// File names: an SSID that is already a harmless file name (only letters,
// digits, ".", "_" and "-", not starting with ".") is the file name itself.
// Any other SSID (one holding "/", "..", NUL, blanks, non-ASCII, ...) maps to
// "=" followed by the hexadecimal UTF-8 bytes, which can neither leave the
// folder nor collide with a harmless name. The folder is private to the user
// (0700) and so are the files (0600). Passwords are never logged.
class SavedPasswords {
public:
    explicit SavedPasswords(QString folder);

    // The home folder joined with ".TELMARONsync".
    static QString defaultFolder();
    const QString& folder() const { return m_folder; }
    // Creates the folder (with parents) and checks it (folderIsPrivate);
    // false on failure.
    bool ensureFolder() const;

    static QString fileNameFor(const QString& ssid);
    QString filePathFor(const QString& ssid) const;

    // The whole text of the SSID's file, or nullopt when it cannot be read.
    std::optional<QString> readFile(const QString& ssid) const;
    // Replaces the SSID's file atomically; false on failure.
    bool writeFile(const QString& ssid, const QString& content) const;
    bool removeFile(const QString& ssid) const;

    // "<ssid>password</ssid>"
    static QString element(const QString& ssid, const QString& password);
    // The element's value as the tag reader gives it: the text between the
    // first "<ssid>" and the first "</ssid>" after it; "" when there is none.
    static QString storedPassword(const QString& content, const QString& ssid);

    // Stores the password for the SSID (the file's element value is replaced,
    // or the file is made with the one element). Write errors are ignored.
    void WritePasswd(const QString& ssid, const QString& password) const;
    // The stored password (may be ""), or nullopt when the file cannot be read.
    std::optional<QString> readPassword(const QString& ssid) const;
    // Moves the entry to a new network name with a new password: the new
    // file is written before the old one is removed, so a failed write (the
    // result is false) loses nothing; the same name is rewritten in place.
    bool updateSSIDPasswd(const QString& oldSsid, const QString& newSsid, const QString& password) const;

    // A camera's factory-default password: each character read as one hex
    // digit, value modulo 10 as a decimal digit. A character that is not a
    // hex digit gives "0" (the camera reports hex digits only).
    static QString MACtoPassword(const QString& mac);

    // The folder is a real folder of this user, not a link; a looser mode
    // is repaired to 0700. Checked on every read, write and removal.
    bool folderIsPrivate() const;
    // An entry that exists is a plain file of this user (never a link).
    static bool entryUsable(const QString& path);

private:
    // Positions of the element's value in content, or nullopt.
    static std::optional<std::pair<qsizetype, qsizetype>> valueRange(const QString& content, const QString& ssid);

    QString m_folder;
};

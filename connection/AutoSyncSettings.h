#pragma once
#include <QList>
#include <QString>
#include <optional>

// One camera the unattended sync looks after.
struct AutoSyncCamera {
    QString ssid;     // the camera's network
    QString folder;   // where its files go
    bool videos = true;
    bool photos = true;
    QString device;       // the Wi-Fi interface to use; "" for the first
    bool byDay = false;   // new files into a folder per day
};

// The cameras of the unattended sync: one JSON file in the user's
// configuration folder, written whole (QSaveFile) so a crash never leaves
// half of it.
class AutoSyncSettings final {
public:
    // $XDG_CONFIG_HOME/telmaron/autosync.json
    static QString defaultPath();

    explicit AutoSyncSettings(QString path = defaultPath());

    // A missing file is an empty list; a damaged one fails with *error.
    bool load(QString* error = nullptr);
    bool save(QString* error = nullptr) const;

    const QList<AutoSyncCamera>& cameras() const { return m_cameras; }
    std::optional<AutoSyncCamera> find(const QString& ssid) const;
    // Adds the camera or replaces the one of the same network.
    void set(const AutoSyncCamera& camera);
    bool remove(const QString& ssid);

private:
    QString m_path;
    QList<AutoSyncCamera> m_cameras;
};

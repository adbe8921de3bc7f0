// The controller's side of the saved passwords: the store itself is
// SavedPasswords; joining with a stored password is here.
#include "AlertPresenter.h"
#include "KorvexAppDelegate.h"
#include "Localization.h"
#include "Log.h"
#include "NuvolanCamera.h"
#include "SavedPasswords.h"
#include "WiFiInterface.h"

// Joins a camera's network with the password stored for it and keeps the name of the joined
// network. Whatever reads or writes the stored files builds a fresh SavedPasswords on passwdPath,
// so no store object lives between calls. A successful join records the network under its lock,
// hands the password to the camera object and only then wakes the workers.
void KorvexAppDelegate::WritePasswd(const QString& ssid, const QString& password)
{
    SavedPasswords(passwdPath).WritePasswd(ssid, password);
}

void KorvexAppDelegate::updateSSIDPasswd(const QString& oldSsid, const QString& newSsid, const QString& password)
{
    SavedPasswords(passwdPath).updateSSIDPasswd(oldSsid, newSsid, password);
}

QString KorvexAppDelegate::joinedNetwork() const
{
    // The returned copy is made before the lock is released, so a later setJoinedNetwork cannot
    // change it.
    const std::lock_guard lock(m_joinedNetworkLock);
    return m_joinedNetwork;
}

void KorvexAppDelegate::setJoinedNetwork(const QString& ssid)
{
    const std::lock_guard lock(m_joinedNetworkLock);
    m_joinedNetwork = ssid;
}

QString KorvexAppDelegate::MACtoPassword(const QString& mac) { return SavedPasswords::MACtoPassword(mac); }

// True means the caller has nothing left to do, which covers shutdown and a final time-out as well
// as success.
bool KorvexAppDelegate::ReadPasswdLogin(const WiFiNetwork& network, long retry)
{
    const SavedPasswords store(passwdPath);
    const std::optional<QString> content = store.readFile(network.ssid);
    Log::write(QStringLiteral("ReadPasswdLogin read passwd from:%1").arg(store.filePathFor(network.ssid)));
    if (!content)
        return false;
    const QString password = SavedPasswords::storedPassword(*content, network.ssid);

    WiFiError error;
    const int code = wifi().join(network, password, &error);
    if (m_ExitApp)
        return true;   // terminating: nothing more to do
    if (code == WiFiInterface::kSuccess) {
        Log::write(QStringLiteral("ReadPasswdLogin Success!"));
        setJoinedNetwork(network.ssid);
        videoCamera()->setPassword(password);
        // Set before the wake, so that a woken worker already finds it.
        m_ScanCamera = true;
        m_workers.wake();
        return true;
    }
    Log::write(QStringLiteral("ReadPasswdLogin err:%1 (%2)").arg(error.message).arg(code));
    if (code != WiFiInterface::kTimedOut)
        return false;   // the caller asks for a password
    // Called with retry 0, this joins with 0, 1 and 2: three attempts, then the alert.
    if (retry <= 1) {
        Log::f("ReadPasswdLogin WPA2 TimeOut retry: %ld", retry + 1);
        return ReadPasswdLogin(network, retry + 1);
    }
    postWindowWork([this] {
        AlertRequest alert;
        alert.message = Localized("FailedToConnectToCamera");
        alert.buttons = {Localized("OK")};
        alertPresenter().runModal(alert);
        showNetworkList();
    });
    return true;
}

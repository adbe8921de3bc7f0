/*
 * Sends one desktop notification over D-Bus and reports whether the service accepted it.
 */
#include "DesktopNotifier.h"
#include "DesktopIdentity.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace {
const QString kNotifyService = QStringLiteral("org.freedesktop.Notifications");
}

DesktopNotifier::DesktopNotifier(QDBusConnection bus) : m_bus(std::move(bus)) {}

bool DesktopNotifier::notify(const QString& summary, const QString& body)
{
    if (!m_bus.isConnected() || !m_bus.interface() || !m_bus.interface()->isServiceRegistered(kNotifyService).value())
        return false;
    QDBusMessage msg = QDBusMessage::createMethodCall(kNotifyService, QStringLiteral("/org/freedesktop/Notifications"),
                                                      kNotifyService, QStringLiteral("Notify"));
    // Body text is plain: markup-capable servers would read "<" in a name as markup.
    QString plain = body;
    // The ampersand goes first; in the other order, the one introduced by escaping "<" would be
    // escaped again.
    plain.replace(QLatin1Char('&'), QStringLiteral("&amp;")).replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    // The 0 means no earlier notification is replaced, and the -1 leaves the display time to the
    // server.
    msg << QStringLiteral("TELMARON sync.") << uint(0) << DesktopIdentity::appId() << summary << plain << QStringList{}
        << QVariantMap{{QStringLiteral("desktop-entry"), DesktopIdentity::appId()}} << int(-1);
    // Waits up to 5 seconds; an error reply or a timeout counts as not shown.
    return m_bus.call(msg, QDBus::Block, 5000).type() == QDBusMessage::ReplyMessage;
}

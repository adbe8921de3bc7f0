/*
 * Shows its entries as full-width rows 60 high and reports a double-clicked name to the handler.
 */
#include "myWiFiViewController.h"

myWiFiViewController::myWiFiViewController(QWidget* parent) : myIconGridController(parent)
{
    setItemSize(QSize(0, 60));
}

void myWiFiViewController::entryDoubleClicked(const QVariantMap& entry)
{
    if (m_onWiFiSelected)
        m_onWiFiSelected(entry.value(QStringLiteral("name")).toString());
}

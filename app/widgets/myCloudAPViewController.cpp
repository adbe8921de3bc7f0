/*
 * Icon grid that passes the name of a double-clicked entry to the m_cloudActive callback, if set.
 */
#include "myCloudAPViewController.h"

myCloudAPViewController::myCloudAPViewController(QWidget* parent) : myIconGridController(parent)
{
    setItemSize(QSize(0, 52));
}

void myCloudAPViewController::entryDoubleClicked(const QVariantMap& entry)
{
    if (m_cloudActive)
        m_cloudActive(entry.value(QStringLiteral("name")).toString());
}

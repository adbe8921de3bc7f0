#pragma once
#include "myIconGridController.h"

#include <functional>

// The network list: entries with "name", "icon", "status", "signal", "rssi",
// "color". A double click tells the delegate the network's name.
class myWiFiViewController final : public myIconGridController {
    Q_OBJECT
public:
    using WiFiSelectedHandler = std::function<void(const QString& name)>;

    explicit myWiFiViewController(QWidget* parent = nullptr);

    void setWifilist(const QList<QVariantMap>& list) { setEntries(list); }
    QList<QVariantMap> wifilist() const { return entries(); }

    // The delegate's onWiFiSelected.
    void setOnWiFiSelected(WiFiSelectedHandler handler) { m_onWiFiSelected = std::move(handler); }

protected:
    void entryDoubleClicked(const QVariantMap& entry) override;

private:
    WiFiSelectedHandler m_onWiFiSelected;
};

#pragma once
#include "myIconGridController.h"

#include <functional>

// The cloud access-point list: entries with "name", "icon" (lock image or
// empty), "signal", "status", "color", ... A double click hands the name to
// the controller's CloudActiveHandler.
class myCloudAPViewController final : public myIconGridController {
    Q_OBJECT
public:
    using CloudActiveHandlerFn = std::function<void(const QString& name)>;

    explicit myCloudAPViewController(QWidget* parent = nullptr);

    void setWifilist(const QList<QVariantMap>& list) { setEntries(list); }
    QList<QVariantMap> wifilist() const { return entries(); }

    void setCloudActiveHandler(CloudActiveHandlerFn handler) { m_cloudActive = std::move(handler); }

protected:
    void entryDoubleClicked(const QVariantMap& entry) override;

private:
    CloudActiveHandlerFn m_cloudActive;
};

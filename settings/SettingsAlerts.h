#pragma once
// The plain alerts both halves of the Setup page show.
#include "AlertPresenter.h"
#include "Localization.h"

namespace SettingsAlerts {
// A message with an "OK" button.
inline AlertRequest ok(const QString& message, const QString& informative = QString())
{
    AlertRequest alert;
    alert.message = message;
    alert.informative = informative;
    alert.buttons = {Localized("OK")};
    return alert;
}
}   // namespace SettingsAlerts

/*
 * Condenses collected alerts to the latest code and clears them together with the unreachable
 * flag, so a command can reset before a call and test after it.
 */
#include "CliController.h"

long CliController::lastAlertCode() const
{
    const QList<long> codes = alertCodes();
    return codes.isEmpty() ? 0 : codes.constLast();
}

void CliController::resetErrors()
{
    clearAlerts();
    m_unreachable = false;
}

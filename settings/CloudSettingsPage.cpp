// The Setup page's streaming accounts and the access-point screen.
#include "KorvexAppDelegate.h"
#include "Log.h"

// Each member writes one fixed line holding its own name to the log and returns. Arguments are
// unnamed and unused, CloudSettings and the widgets stay untouched, and findCloudACTIVE returns
// nothing here, so a caller can't learn from it whether an access point is active.
void KorvexAppDelegate::onBtnCloudAPSetClick(QObject*) { Log::write("stand-in: onBtnCloudAPSetClick"); }
void KorvexAppDelegate::BackToSetting(QObject*) { Log::write("stand-in: BackToSetting"); }
void KorvexAppDelegate::CloudActiveHandler(const QString&) { Log::write("stand-in: CloudActiveHandler"); }
void KorvexAppDelegate::onBtnUstreamHelpClick(QObject*) { Log::write("stand-in: onBtnUstreamHelpClick"); }
void KorvexAppDelegate::onBtnUStreamNewUserClick(QObject*) { Log::write("stand-in: onBtnUStreamNewUserClick"); }
void KorvexAppDelegate::saveCloudSettings() { Log::write("stand-in: saveCloudSettings"); }
void KorvexAppDelegate::findCloudACTIVE() { Log::write("stand-in: findCloudACTIVE"); }
void KorvexAppDelegate::fillCloudAccountFields() { Log::write("stand-in: fillCloudAccountFields"); }

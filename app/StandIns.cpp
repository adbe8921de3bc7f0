// Methods of the controller whose subsystems have not landed yet. Each logs
// one line; a subsystem replaces its stand-in by deleting it here and adding
// the real method in its own folder.
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Log.h"

// ---- quad/
void KorvexAppDelegate::onQuardView(QObject*) { Log::write("stand-in: onQuardView"); }
void KorvexAppDelegate::closeQuadViewScan() { Log::write("stand-in: closeQuadViewScan"); }

// ---- settings/
void KorvexAppDelegate::GetCameraSettings() { Log::write("stand-in: GetCameraSettings"); }
void KorvexAppDelegate::controlTextDidChange(QLineEdit*) { Log::write("stand-in: controlTextDidChange"); }
void KorvexAppDelegate::controlTextDidEndEditing(QLineEdit*, int) { Log::write("stand-in: controlTextDidEndEditing"); }
void KorvexAppDelegate::onVideoModeSelected(QAbstractButton*) { Log::write("stand-in: onVideoModeSelected"); }
void KorvexAppDelegate::onPhotoModeSelected(QAbstractButton*) { Log::write("stand-in: onPhotoModeSelected"); }
void KorvexAppDelegate::onSoundBtnsClick(QAbstractButton*) { Log::write("stand-in: onSoundBtnsClick"); }
void KorvexAppDelegate::onDateTimeClick() { Log::write("stand-in: onDateTimeClick"); }
void KorvexAppDelegate::onDateTimeConfigClosed(QAbstractButton*) { Log::write("stand-in: onDateTimeConfigClosed"); }
void KorvexAppDelegate::onApplyNowTime(QObject*) { Log::write("stand-in: onApplyNowTime"); }
void KorvexAppDelegate::onSaveToCamera(QAbstractButton*) { Log::write("stand-in: onSaveToCamera"); }
void KorvexAppDelegate::onBtnCloudAPSetClick(QObject*) { Log::write("stand-in: onBtnCloudAPSetClick"); }
void KorvexAppDelegate::BackToSetting(QObject*) { Log::write("stand-in: BackToSetting"); }
void KorvexAppDelegate::CloudActiveHandler(const QString&) { Log::write("stand-in: CloudActiveHandler"); }
void KorvexAppDelegate::onBtnUstreamHelpClick(QObject*) { Log::write("stand-in: onBtnUstreamHelpClick"); }
void KorvexAppDelegate::onBtnUStreamNewUserClick(QObject*) { Log::write("stand-in: onBtnUStreamNewUserClick"); }
void KorvexAppDelegate::onBtnFormatClick(QObject*) { Log::write("stand-in: onBtnFormatClick"); }
void KorvexAppDelegate::onBtnResetClick(QObject*) { Log::write("stand-in: onBtnResetClick"); }

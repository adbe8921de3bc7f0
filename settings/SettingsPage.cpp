// The Setup page: filling from the camera, the fields, date and time, the
// mode and sound radios, saving to the camera, format and factory reset.
#include "KorvexAppDelegate.h"
#include "Log.h"

// Logs one fixed line per call and does nothing more, so the log tells which handler ran but not
// which button, field or movement code came with the call. No widget is read or written, no camera
// request goes out, no alert appears and no handler calls another, so they can run in any order. A
// save, format or reset click therefore leaves the camera as it was.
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
void KorvexAppDelegate::onBtnFormatClick(QObject*) { Log::write("stand-in: onBtnFormatClick"); }
void KorvexAppDelegate::onBtnResetClick(QObject*) { Log::write("stand-in: onBtnResetClick"); }

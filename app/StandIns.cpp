// Methods of the controller whose subsystems have not landed yet. Each logs
// one line; a subsystem replaces its stand-in by deleting it here and adding
// the real method in its own folder.
#include "KorvexAppDelegate.h"
#include "Log.h"

// ---- Views/VideoView/
void KorvexAppDelegate::checkVideoMode() { Log::write("stand-in: checkVideoMode"); }
void KorvexAppDelegate::stopStreaming() { Log::write("stand-in: stopStreaming"); }
void KorvexAppDelegate::refreshCameraStatus(RunLoopTimer*) { Log::write("stand-in: refreshCameraStatus"); }
void KorvexAppDelegate::enableBtn() { Log::write("stand-in: enableBtn"); }
void KorvexAppDelegate::disableBtn() { Log::write("stand-in: disableBtn"); }

// ---- quad/
void KorvexAppDelegate::closeQuadViewScan() { Log::write("stand-in: closeQuadViewScan"); }

// ---- album/
void KorvexAppDelegate::checkFiles(RunLoopTimer*) { Log::write("stand-in: checkFiles"); }
void KorvexAppDelegate::updateVideoList() { Log::write("stand-in: updateVideoList"); }
void KorvexAppDelegate::updatePhotoList() { Log::write("stand-in: updatePhotoList"); }

// ---- settings/
void KorvexAppDelegate::GetCameraSettings() { Log::write("stand-in: GetCameraSettings"); }
void KorvexAppDelegate::onBtnUStreamNewUserClick(QObject*) { Log::write("stand-in: onBtnUStreamNewUserClick"); }

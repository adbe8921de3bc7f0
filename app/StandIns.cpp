// Methods of the controller whose subsystems have not landed yet. Each logs
// one line; a subsystem replaces its stand-in by deleting it here and adding
// the real method in its own folder.
#include "KorvexAppDelegate.h"
#include "KorvexCameraAccess.h"
#include "Log.h"

// ---- quad/
void KorvexAppDelegate::onQuardView(QObject*) { Log::write("stand-in: onQuardView"); }
void KorvexAppDelegate::closeQuadViewScan() { Log::write("stand-in: closeQuadViewScan"); }

#pragma once
#include <QString>

// The camera's reported state, one field per tag of the status reply (the
// tag names are in KorvexCameraAccess::fillCameraStatus). A missing tag leaves
// an integer 0 and a text empty; videoResolution is null in a new record.
struct CameraStatus {
    long rssid = 0;
    long battery = 0;
    QString opticalZoom = QLatin1String("");
    QString opticalZoomMax = QLatin1String("");
    QString digitalZoom = QLatin1String("");
    QString digitalZoomMax = QLatin1String("");
    long led = 0;
    long space = 0;
    long recording = 0;
    long remainningTime = 0;
    long recordingTime = 0;
    long sd = 0;
    QString videoResolution;   // null until a reply sets it
    long photoResolution = 0;
    long loopRecording = 0;
    long adaptor = 0;
    long inverter = 0;
    long audio = 0;
    long formatStatus = 0;
    QString StreamType = QLatin1String("");
    long enMotionDetection = 0;
    long voiceRecording = 0;
    long photoTimeLapse = 0;
    long DZoomEnable = 0;
};

#pragma once
#include <QString>

// What text may go to the camera and what the Setup page's fields keep as
// the user types. The camera's documents are built without escaping, so a
// value must never bring its own tags: printable ASCII (space to tilde)
// without "&", "<" and ">".
namespace CameraText {

inline constexpr QLatin1StringView kCameraNamePrefix{"QLT-"};

bool allowedChar(QChar c);
// Every character is allowed (the empty text is).
bool plainText(const QString& text);
// The text without the characters that are not allowed, in order.
QString keepAllowed(const QString& text);

// The text fields whose typing is filtered.
enum class Field {
    CameraName,            // the camera's Wi-Fi name: always begins with "QLT-"
    CameraPassword,        // the camera's Wi-Fi password and its confirmation
    YoutubeAccount,        // user name and password
    UstreamAccount,        // e-mail, user name, password and confirmation
    AccessPointSsid,       // the network name typed for an access point by hand
    AccessPointPassword,   // the password prompts of the access points
};

// What a field keeps after one edit (a keystroke, a paste, a deletion):
// typed is the field's text as edited, previous its text before (the last
// accepted camera name). The camera name falls back to "QLT-" when the edit
// cut into the prefix and undoes an edit that put anything before it; every
// field drops the characters that are not allowed.
QString filterTyped(Field field, const QString& typed, const QString& previous);

}

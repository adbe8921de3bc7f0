#pragma once
#include <QString>

// Bounds-checked reading of the tag-delimited texts that clients send.
class SimTags {
public:
    // Text between the first "<tag>" at or after *pos and the first "</tag>"
    // after it; *pos moves past the closing tag. Null string when not found
    // (then *pos is left alone).
    static QString value(const QString& text, const QString& tag, qsizetype* pos = nullptr);
};

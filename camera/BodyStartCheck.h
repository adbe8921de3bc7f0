#pragma once
#include <QByteArray>
#include <QString>
#include <utility>

// The start of a download, held back until it is known not to be the
// camera's error document: a camera that cannot serve a file may still answer
// 200 with "<File><ErrorCode>-10</ErrorCode></File>" as the body. A video or
// a picture never begins with markup, so bytes that begin otherwise pass at
// once; a body that begins with "<" is held until its ErrorCode element has
// ended (an error document), or kHold bytes came without one, or the body
// ended.
class BodyStartCheck {
public:
    static constexpr qsizetype kHold = 4096;

    // Takes the next body bytes; returns what may be written now.
    QByteArray feed(const char* data, qsizetype len);
    // At the end of the body: decides on what is held and returns what may
    // still be written (nothing for an error document).
    QByteArray finish();

    // Whether the body is the camera's error document, and its code.
    bool isErrorDocument() const { return m_errorDocument; }
    long errorCode() const { return m_code; }
    // Plain words for a file that came as an error document: its code and
    // what the camera means by it.
    QString errorText() const;

    // The reading itself: a start that is markup with an ErrorCode element.
    static bool readErrorDocument(const QByteArray& start, long* code);

private:
    void decide(bool atEnd);

    QByteArray m_held;
    bool m_decided = false;
    bool m_errorDocument = false;
    long m_code = 0;
};

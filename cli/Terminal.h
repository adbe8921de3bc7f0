#pragma once
#include <QString>
#include <QtGlobal>

// What the CLI needs from the terminal: whether a stream is one, a question
// answered on it, a password read without echo and a one-line progress bar.
class Terminal final {
public:
    static bool stdinIsTty();
    static bool stdoutIsTty();
    static bool stderrIsTty();

    // Asks on stderr and reads one line from stdin with echo off; a null
    // string when stdin is closed.
    static QString readSecret(const QString& prompt);
    // Asks on stderr; true only for an answer beginning with "y" or "Y".
    static bool confirm(const QString& question);
    // One line of standard input without its line end, read unbuffered;
    // false at the end of input.
    static bool readLine(QString* line);
    // Camera text made safe for a terminal: control characters (C0, DEL, C1)
    // shown as "\xHH"; with keepLineBreaks, line feeds and tabs of the
    // program's own layout stay.
    static QString escaped(const QString& text, bool keepLineBreaks = false);

    // One-line progress on stdout: "\rNAME [#####     ]  50%  1.2 MB".
    class Progress final {
    public:
        explicit Progress(QString label) : m_label(std::move(label)) {}
        void update(qint64 received, qint64 total);
        void finish();
        // HttpAccess's progress hook; data is a Progress*.
        static void callback(void* data, qint64 totalReceive, qint64 received, qint64 totalSend, qint64 sent);

    private:
        QString m_label;
        int m_lastPermille = -1;
        qint64 m_lastBytes = -1;
        bool m_drawn = false;
    };
};

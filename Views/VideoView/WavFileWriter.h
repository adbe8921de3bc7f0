#pragma once
#include <QFile>
#include <QString>

// A 16-bit PCM WAV file written as samples arrive; the sizes in the header
// are filled in by close(). Writes go straight to the file, so the first
// failure (disk full, a size limit, a device that takes nothing) is seen at
// once; it is kept, nothing more is written, and close() still makes the
// header match what the file holds. The format's sizes are 32-bit: sound
// past kMaxDataBytes is refused with a failure of its own instead of a
// header that wraps.
class WavFileWriter final {
public:
    // The largest data chunk whose RIFF size (36 + data) fits 32 bits, in
    // whole 16-bit stereo frames: some 6.2 hours at 48 kHz.
    static constexpr quint64 kMaxDataBytes = (0xFFFFFFFFull - 36) / 4 * 4;

    explicit WavFileWriter(quint64 maxDataBytes = kMaxDataBytes) : m_maxDataBytes(maxDataBytes) {}
    ~WavFileWriter();
    WavFileWriter(const WavFileWriter&) = delete;
    WavFileWriter& operator=(const WavFileWriter&) = delete;

    // Creates the file with a header for sampleRate and channels (which
    // setFormat may change before the first sound). False (with error())
    // when the file cannot be made or takes no header.
    bool open(const QString& path, int sampleRate = 48000, int channels = 2);
    void setFormat(int sampleRate, int channels);
    // False once anything failed; the sound is then dropped.
    bool write(const QByteArray& pcm);
    // Writes the final header and closes; false if that or anything before failed.
    bool close();
    bool isOpen() const { return m_file.isOpen(); }
    bool failed() const { return !m_error.isEmpty(); }
    // What failed first, in plain words; empty when nothing did.
    QString error() const { return m_error; }
    quint64 dataBytes() const { return m_dataBytes; }
    QString path() const { return m_file.fileName(); }

private:
    void latch(const QString& why);

    QFile m_file;
    quint64 m_maxDataBytes;
    quint64 m_dataBytes = 0;
    int m_rate = 48000;
    int m_channels = 2;
    QString m_error;
};

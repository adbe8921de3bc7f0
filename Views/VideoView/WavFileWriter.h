#pragma once
#include <QFile>
#include <QString>

// A 16-bit PCM WAV file written as samples arrive; the sizes in the header
// are filled in by close().
class WavFileWriter final {
public:
    ~WavFileWriter();
    bool open(const QString& path, int sampleRate, int channels);
    void write(const QByteArray& pcm);
    void close();
    bool isOpen() const { return m_file.isOpen(); }

private:
    QFile m_file;
    quint32 m_dataBytes = 0;
    int m_rate = 0;
    int m_channels = 0;
};

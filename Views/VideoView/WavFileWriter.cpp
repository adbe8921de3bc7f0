#include "WavFileWriter.h"

#include <QtEndian>

namespace {
void put32(char* p, quint32 v) { qToLittleEndian(v, p); }
void put16(char* p, quint16 v) { qToLittleEndian(v, p); }

QByteArray header(int rate, int channels, quint32 dataBytes)
{
    QByteArray h(44, '\0');
    char* p = h.data();
    memcpy(p, "RIFF", 4);
    put32(p + 4, 36 + dataBytes);
    memcpy(p + 8, "WAVEfmt ", 8);
    put32(p + 16, 16);
    put16(p + 20, 1);   // PCM
    put16(p + 22, static_cast<quint16>(channels));
    put32(p + 24, static_cast<quint32>(rate));
    put32(p + 28, static_cast<quint32>(rate * channels * 2));
    put16(p + 32, static_cast<quint16>(channels * 2));
    put16(p + 34, 16);
    memcpy(p + 36, "data", 4);
    put32(p + 40, dataBytes);
    return h;
}
}

WavFileWriter::~WavFileWriter() { close(); }

bool WavFileWriter::open(const QString& path, int sampleRate, int channels)
{
    close();
    m_file.setFileName(path);
    if (!m_file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    m_dataBytes = 0;
    m_file.write(header(sampleRate, channels, 0));
    m_rate = sampleRate;
    m_channels = channels;
    return true;
}

void WavFileWriter::write(const QByteArray& pcm)
{
    if (!m_file.isOpen())
        return;
    m_file.write(pcm);
    m_dataBytes += static_cast<quint32>(pcm.size());
}

void WavFileWriter::close()
{
    if (!m_file.isOpen())
        return;
    m_file.seek(0);
    m_file.write(header(m_rate, m_channels, m_dataBytes));
    m_file.close();
}

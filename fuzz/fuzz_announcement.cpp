// Announcement datagrams come from anyone on the network: the parser must
// accept any bytes without reading outside them.
#include "CameraFinder.h"
#include <QByteArray>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto name = CameraFinder::parseAnnouncement(datagram);
    if (name && name->size() > CameraFinder::kBufferSize - 1 - CameraFinder::kNameOffset)
        __builtin_trap();
    return 0;
}

// Announcement datagrams come from anyone on the network: the parser must
// accept any bytes without reading outside them.
#include "CameraFinder.h"
#include "FuzzEntry.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>

TM_FUZZ_ENTRY(FuzzAnnouncement)
{
    const QByteArray datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto name = CameraFinder::parseAnnouncement(datagram);
    TM_FUZZ_CHECK(!name || name->size() <= CameraFinder::kBufferSize - 1 - CameraFinder::kNameOffset);
    return 0;
}

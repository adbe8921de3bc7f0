/*
 * Decides the quad view's numeric and state questions without touching widgets or the network. The
 * free functions keep no state; judgeHandOver works on a poll count that its caller owns.
 * QuadStatusFailures keeps failure counts, trouble and skipped rounds per slot: failed() raises
 * them, succeeded() clears them, and ask() uses them to thin out requests to a slot in trouble.
 */
#include "QuadRules.h"

#include <QHostAddress>

namespace QuadRules {

QStringList probeAddresses(const QString& joinedAddress)
{
    QHostAddress address;
    if (!address.setAddress(joinedAddress) || address.protocol() != QAbstractSocket::IPv4Protocol)
        return {};
    // Only a dotted quad names the network: "1" or "0x7f000001" parse too.
    if (joinedAddress.count(QLatin1Char('.')) != 3)
        return {};
    const quint32 network = address.toIPv4Address() & 0xFFFFFF00u;
    QStringList out;
    for (quint32 host = 101; host <= 130; ++host)
        out << QHostAddress(network | host).toString();
    return out;
}

bool passwordLengthOk(const QString& password)
{
    const qsizetype length = password.toUcs4().size();
    return length >= 8 && length <= 32;
}

HandOver judgeHandOver(const QString& status, int64_t& count, long* code)
{
    if (status != QLatin1String("ERROR")) {
        bool ok = false;
        const long value = status.trimmed().toLong(&ok);
        // "-7" ends the hand-over with code -7, while "0", "3" and unreadable text fall through
        // and count as one more poll.
        if (ok && value < 0) {
            count = 0;
            if (code)
                *code = value;
            return HandOver::CameraError;
        }
    }
    ++count;
    // The 30th counted poll still waits; the 31st times out.
    return count > kHandOverPolls ? HandOver::TimedOut : HandOver::Wait;
}

QRect slotFrame(int slot, QSize background)
{
    // Halves round down, so a 641 by 481 background gives tiles of 320 by 240 and leaves the last
    // column and row uncovered.
    const int w = background.width() / 2;
    const int h = background.height() / 2;
    switch (slot) {
    case 1:
        return {0, 0, w, h};
    case 2:
        return {w, 0, w, h};
    case 3:
        return {0, h, w, h};
    case 4:
        return {w, h, w, h};
    default:
        return {};
    }
}

NextStep nextStep(qsizetype listSize, const std::array<bool, 4>& filled)
{
    // Slot 1 is not examined. With three cameras listed and slots 1 and 2 filled, slot 3 is due,
    // which is list element 2.
    for (int slot = 2; slot <= 4; ++slot) {
        if (listSize >= slot && !filled[slot - 1])
            return {false, slot - 1};
    }
    return {true, 0};
}

QList<int> refreshedSlots(int64_t filledSlots)
{
    QList<int> out;
    for (int i = 0; i < 4 && i < filledSlots; ++i)
        out << i;
    return out;
}

bool doubleClickActs(int quarter, qsizetype listSize, bool enrolmentDone)
{
    return enrolmentDone && quarter >= 1 && quarter <= 4 && quarter <= listSize;
}

}   // namespace QuadRules

QuadStatusFailures::Verdict QuadStatusFailures::failed(int slot, long code)
{
    if (slot < 0 || slot >= int(m_shares.size()))
        return Verdict::Counted;
    ++m_shares[slot];
    if (slot == 0) {
        // Four failures in a row are tolerated; the fifth ends the session and clears the other
        // slots too.
        if (m_shares[0] <= kFailureLimit)
            return Verdict::Counted;
        reset();
        return Verdict::SessionLost;
    }
    const bool wasDown = m_trouble[slot] != Trouble::None;
    const Trouble now = code == kBatteryLow ? Trouble::BatteryLow : Trouble::NoAnswer;
    if (wasDown) {
        m_trouble[slot] = now;   // still down; what it says may have changed
        return Verdict::Counted;
    }
    if (code != kBatteryLow && m_shares[slot] <= kFailureLimit)
        return Verdict::Counted;
    m_trouble[slot] = now;
    m_skipped[slot] = 0;
    return Verdict::TileDown;
}

bool QuadStatusFailures::succeeded(int slot)
{
    if (slot < 0 || slot >= int(m_shares.size()))
        return false;
    m_shares[slot] = 0;
    m_skipped[slot] = 0;
    const bool wasDown = m_trouble[slot] != Trouble::None;
    m_trouble[slot] = Trouble::None;
    return wasDown;
}

bool QuadStatusFailures::ask(int slot)
{
    if (slot < 0 || slot >= int(m_shares.size()) || m_trouble[slot] == Trouble::None)
        return true;
    // While a slot is down, four rounds are skipped and the fifth asks.
    if (++m_skipped[slot] < kRetryRounds)
        return false;
    m_skipped[slot] = 0;
    return true;
}

QuadStatusFailures::Trouble QuadStatusFailures::trouble(int slot) const
{
    return slot >= 0 && slot < int(m_trouble.size()) ? m_trouble[slot] : Trouble::None;
}

void QuadStatusFailures::reset()
{
    m_shares.fill(0);
    m_trouble.fill(Trouble::None);
    m_skipped.fill(0);
}

int64_t QuadStatusFailures::total() const
{
    int64_t sum = 0;
    for (int64_t s : m_shares)
        sum += s;
    return sum;
}

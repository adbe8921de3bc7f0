// clock set with several cameras: every camera is logged in to, its clock
// read to the second, set at the turn of a minute and checked a minute later.
#include "CameraSession.h"
#include "CliApp.h"
#include "CliController.h"
#include "InterruptCancels.h"
#include "Terminal.h"

#include <CameraClocks.h>
#include <KorvexCameraAccess.h>
#include <NuvolanCamera.h>

#include <QCommandLineParser>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonObject>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {
// Goes to stderr and is flushed at once, so a step shows while the command still waits for the
// next minute. The text holds network names read from the cameras, so it passes through
// Terminal::escaped; the newline is added afterwards and is not escaped with it.
void progressLine(const QString& text)
{
    std::fputs((QStringLiteral("telmaron-cli: ") + Terminal::escaped(text) + QLatin1Char('\n')).toLocal8Bit(), stderr);
    std::fflush(stderr);
}

// An offset that was not measured becomes JSON null rather than 0, which would read as a clock
// that is exactly right. The seconds are rounded from the same milliseconds.
QJsonValue offsetJson(const std::optional<qint64>& ms, bool exact)
{
    if (!ms)
        return QJsonValue();
    return QJsonObject{{QStringLiteral("milliseconds"), *ms},
                       {QStringLiteral("seconds"), CameraClocks::roundedSeconds(*ms)},
                       {QStringLiteral("exact"), exact},
                       {QStringLiteral("text"), ClockSetter::Camera::offsetText(ms, exact)}};
}

// Used for the progress lines and again for the reason in the summary, where a Failed camera gets
// the same words. Failure 3 reads as "no answer"; other codes are shown as numbers.
QString stageText(const ClockSetter::Camera& c)
{
    switch (c.stage) {
    case ClockSetter::Stage::Reading:
        return QStringLiteral("reading the clock");
    case ClockSetter::Stage::Waiting:
        return QStringLiteral("%1; setting at the next minute")
            .arg(ClockSetter::Camera::offsetText(c.beforeMs, c.beforeExact));
    case ClockSetter::Stage::Setting:
        return QStringLiteral("setting");
    case ClockSetter::Stage::Checking:
        return QStringLiteral("set; checking at the next minute");
    case ClockSetter::Stage::Done:
        return QStringLiteral("%1 after the setting").arg(ClockSetter::Camera::offsetText(c.afterMs, c.afterExact));
    case ClockSetter::Stage::Failed:
        return c.failure == 3 ? QStringLiteral("no answer") : QStringLiteral("refused (error %1)").arg(c.failure);
    }
    return {};
}
}

// Repeated addresses collapse to their first occurrence and the order is kept: A, B, A gives A, B.
// The comparison is by exact text, so two spellings of one address count as two cameras.
QStringList CliApp::cameraAddresses() const
{
    QStringList out;
    for (const QString& a : m_parser->values(QStringLiteral("camera-address")))
        if (!out.contains(a))
            out.append(a);
    return out;
}

// Runs in four steps: log in to the cameras one by one, let ClockSetter work on those reached at
// the same time, end each session, then build the summary. A camera that cannot be reached does
// not stop the others, but it makes the exit code a failure.
int CliApp::clockSetTogether(const QStringList& addresses)
{
    struct Reached {
        QString address;
        QString name;   // the camera's network name
        std::unique_ptr<CameraSession> session;
        std::optional<QString> key;   // its session key, for the logout
        QString problem;              // why it was not reached
        long code = 0;
    };
    // Sized up front so that an index here equals the index in addresses, with a slot for each
    // address whether or not its login is tried.
    std::vector<Reached> cameras(addresses.size());

    // One login after the other with the command client, each at its own
    // address; the sessions stay open until every clock is set.
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        Reached& r = cameras[i];
        r.address = addresses[i];
        if (InterruptCancels::raised())
            break;
        // The command client is shared by all logins, so what the previous camera left in it is
        // replaced before the next openSession: address, key, base URL, and the names and flags
        // found on the way. A stale m_ssid, for example, would give this camera the name of the
        // one before.
        m_address = r.address;
        m_camera->setIpAddress(m_address);
        m_camera->setSession(std::nullopt);
        m_access->setSessionKey(std::nullopt);
        m_access->setWiFiCamURL(KorvexCameraAccess::cameraUrl(m_address, QString()).toString(QUrl::StripTrailingSlash));
        m_ssid.clear();
        m_mac.clear();
        m_savedRefused.clear();
        m_joinedLooked = false;
        r.session = openSession();
        if (!r.session) {
            // Named in the summary; the other cameras go on.
            r.problem = m_errorText;
            // The error is moved into the slot and the shared error state cleared, so one failed
            // login does not decide the exit code of the whole command.
            r.code = m_errorCode;
            m_exit = kExitOk;
            m_errorCode = 0;
            m_errorText.clear();
            continue;
        }
        // Falls back to the address when the login brought no network name, so progress and
        // summary lines still tell the cameras apart.
        r.name = m_ssid.isEmpty() ? r.address : m_ssid;
        // Kept here because the next round clears the key in m_camera, and the logout needs it
        // again.
        r.key = m_camera->getSession();
    }

    QList<QString> names;
    // ClockSetter knows just the reached cameras, so its numbering can differ. With cameras 0 and
    // 2 reached out of three, this holds 0, 2 and setter index 1 means camera 2.
    QList<int> reachedIndex;   // setter index -> cameras index
    std::vector<std::unique_ptr<ClockLink>> links;
    for (int i = 0; i < static_cast<int>(cameras.size()); ++i) {
        if (!cameras[i].session)
            continue;
        names.append(cameras[i].name);
        reachedIndex.append(i);
        // Each link is built from its own address and key, not from m_camera, which by now points
        // at the last camera tried.
        links.push_back(std::make_unique<CameraClockLink>(NuvolanCamera::Endpoint{cameras[i].address, cameras[i].key}));
    }

    ClockSetter setter(names, std::move(links));
    bool interrupted = false;
    if (!names.isEmpty() && !InterruptCancels::raised()) {
        QEventLoop loop;
        QTimer interrupt;
        // The interrupt flag is polled, so a cancel takes effect within about a tenth of a second
        // while the loop runs.
        interrupt.setInterval(100);
        QObject::connect(&interrupt, &QTimer::timeout, &loop, [&] {
            if (InterruptCancels::raised()) {
                interrupted = true;
                setter.cancel();
                loop.quit();
            }
        });
        interrupt.start();
        setter.start(
            [&](int i) {
                const ClockSetter::Camera& c = setter.cameras().at(i);
                progressLine(QStringLiteral("%1: %2").arg(c.name, stageText(c)));
            },
            [&] { loop.quit(); });
        // The finish callback may already have run inside start(). A quit() before exec() has no
        // effect, so entering the loop then would wait for an end that has already passed.
        if (setter.isRunning())
            loop.exec();
    }
    // Also catches an interrupt raised during the logins, when the timer was not running yet.
    interrupted = interrupted || InterruptCancels::raised();

    // Every session ends, each at its own address.
    for (Reached& r : cameras) {
        if (!r.session)
            continue;
        // Address and key go back into the shared clients before the session object is destroyed;
        // otherwise the logout would go out with the values of another camera.
        m_camera->setIpAddress(r.address);
        m_camera->setSession(r.key);
        m_access->setSessionKey(r.key);
        r.session.reset();
    }

    // The result: each camera's offset before and after, and who was not set.
    QJsonArray list;
    QStringList before, after, missing;
    for (int i = 0; i < static_cast<int>(cameras.size()); ++i) {
        const Reached& r = cameras[i];
        QJsonObject entry{{QStringLiteral("address"), r.address}, {QStringLiteral("name"), r.name}};
        // Maps back from camera to setter index; -1 means the camera has no session and so no
        // entry in the setter.
        const int k = reachedIndex.indexOf(i);
        if (k < 0) {
            entry.insert(QStringLiteral("together"), false);
            entry.insert(
                QStringLiteral("error"),
                QJsonObject{{QStringLiteral("code"), static_cast<qint64>(r.code)},
                            {QStringLiteral("text"), r.problem.isEmpty() ? QStringLiteral("not tried") : r.problem}});
            missing << QStringLiteral("%1 (%2)").arg(r.address,
                                                     r.problem.isEmpty() ? QStringLiteral("not tried") : r.problem);
            list.append(entry);
            continue;
        }
        const ClockSetter::Camera& c = setter.cameras().at(k);
        entry.insert(QStringLiteral("before"), offsetJson(c.beforeMs, c.beforeExact));
        entry.insert(QStringLiteral("after"), offsetJson(c.afterMs, c.afterExact));
        entry.insert(QStringLiteral("together"), c.together());
        if (c.beforeMs)
            before << QStringLiteral("%1 %2").arg(c.name, ClockSetter::Camera::offsetText(c.beforeMs, c.beforeExact));
        if (c.afterMs)
            after << QStringLiteral("%1 %2").arg(c.name, ClockSetter::Camera::offsetText(c.afterMs, c.afterExact));
        // A camera can finish its steps and still count as not set, when its clock is off at the
        // check; then the remaining offset is the reason. A stage other than Failed or Done is
        // reported as interrupted.
        if (!c.together()) {
            QString why = c.stage == ClockSetter::Stage::Failed ? stageText(c)
                          : c.stage == ClockSetter::Stage::Done
                              ? QStringLiteral("%1 off after the setting")
                                    .arg(ClockSetter::Camera::offsetText(c.afterMs, c.afterExact))
                              : QStringLiteral("interrupted");
            if (c.stage == ClockSetter::Stage::Failed)
                entry.insert(QStringLiteral("error"),
                             QJsonObject{{QStringLiteral("code"), static_cast<qint64>(c.failure)},
                                         {QStringLiteral("text"), why}});
            missing << QStringLiteral("%1 at %2 (%3)").arg(c.name, r.address, why);
        }
        list.append(entry);
    }
    m_result.insert(QStringLiteral("cameras"), list);
    if (!before.isEmpty())
        print(QStringLiteral("before: %1").arg(before.join(QStringLiteral(", "))));
    if (!after.isEmpty())
        print(QStringLiteral("after: %1").arg(after.join(QStringLiteral(", "))));
    // Comes after the result is filled and the offsets are printed, so an interrupted run still
    // reports what it measured. It takes precedence over the failure messages below.
    if (interrupted)
        return this->interrupted();
    if (missing.isEmpty())
        return kExitOk;
    const QString message = QStringLiteral("not set to the second: %1").arg(missing.join(QStringLiteral(", ")));
    // No camera reached, and none of them because it refused: none answered.
    const bool noneAnswered = names.isEmpty() && std::all_of(cameras.begin(), cameras.end(), [](const Reached& r) {
                                  return r.code == WWW_FAIL_SEND_REQUEST;
                              });
    // One refusal among the failures is enough for kExitFailed: with two cameras, one silent and
    // one refusing the login, the code is not kExitNoAnswer.
    if (noneAnswered)
        return fail(kExitNoAnswer, WWW_FAIL_SEND_REQUEST, message);
    // The code is 0 because the cameras can have failed for different reasons; each one's own code
    // is in its entry of the list.
    return fail(kExitFailed, 0, message);
}

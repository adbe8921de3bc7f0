// sync: everything new on the card into a folder, resumably.
#include "CameraSession.h"
#include "CliApp.h"
#include "CliController.h"
#include "InterruptCancels.h"
#include "Terminal.h"

#include <KorvexCameraAccess.h>
#include <SyncEngine.h>

#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocale>

#include <cstdio>

namespace {
QString sizeText(qint64 bytes)
{
    return QLocale::c().formattedDataSize(qMax<qint64>(0, bytes), 1, QLocale::DataSizeTraditionalFormat);
}

QString durationText(double seconds)
{
    if (seconds < 0)
        return QStringLiteral("--:--");
    const qint64 s = qint64(seconds + 0.5);
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

QString actionName(SyncItem::Action a)
{
    switch (a) {
    case SyncItem::Action::Fetch:
        return QStringLiteral("fetch");
    case SyncItem::Action::Resume:
        return QStringLiteral("resume");
    case SyncItem::Action::KeepBeside:
        return QStringLiteral("beside");
    case SyncItem::Action::Present:
        return QStringLiteral("present");
    case SyncItem::Action::SyncedBefore:
        return QStringLiteral("synced-before");
    case SyncItem::Action::Unnamable:
        return QStringLiteral("unnamable");
    }
    return {};
}

QString outcomeName(SyncItem::Outcome o)
{
    switch (o) {
    case SyncItem::Outcome::Pending:
        return QStringLiteral("pending");
    case SyncItem::Outcome::Done:
        return QStringLiteral("done");
    case SyncItem::Outcome::Skipped:
        return QStringLiteral("skipped");
    case SyncItem::Outcome::Failed:
        return QStringLiteral("failed");
    case SyncItem::Outcome::Cancelled:
        return QStringLiteral("cancelled");
    case SyncItem::Outcome::NotTried:
        return QStringLiteral("not-tried");
    }
    return {};
}

void say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}
}

int CliApp::cmdSync()
{
    if (!m_args.isEmpty())
        return usage(QStringLiteral("sync takes no names"));
    if (!optionSet(QStringLiteral("to")))
        return usage(QStringLiteral("sync needs --to DIR"));
    const QString folder = optionValue(QStringLiteral("to"));
    SyncEngine::Options options;
    options.videos = optionSet(QStringLiteral("videos"));
    options.photos = optionSet(QStringLiteral("photos"));
    if (!options.videos && !options.photos)
        options.videos = options.photos = true;
    options.again = optionSet(QStringLiteral("again"));
    const bool dryRun = optionSet(QStringLiteral("dry-run"));

    auto session = openSession();
    if (!session)
        return m_exit;
    const InterruptCancels interrupts;
    SyncEngine engine(folder, m_mac, options);
    m_controller->resetErrors();
    switch (engine.list(*m_access, &g_interrupted)) {
    case SyncEngine::Listing::Ok:
    case SyncEngine::Listing::Incomplete:
        break;
    case SyncEngine::Listing::Cancelled:
        return fail(kExitFailed, 0, QStringLiteral("interrupted while listing; nothing was fetched"));
    case SyncEngine::Listing::NoAnswer:
        return failed(QStringLiteral("listing the files"));
    }
    m_result.insert(QStringLiteral("listComplete"), engine.listComplete());
    // What was listed is synced; the rest of the card is not decided on.
    for (const QString& problem : engine.listProblems())
        std::fputs(("telmaron-cli: " + problem + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);
    engine.plan();
    if (!engine.stateError().isEmpty())
        std::fputs(("telmaron-cli: " + engine.stateError() + QLatin1Char('\n')).toLocal8Bit().constData(), stderr);

    // The plan first.
    const int toFetch = engine.count(SyncItem::Action::Fetch);
    const int toResume = engine.count(SyncItem::Action::Resume);
    const int beside = engine.count(SyncItem::Action::KeepBeside);
    const int present = engine.count(SyncItem::Action::Present);
    const int before = engine.count(SyncItem::Action::SyncedBefore);
    qint64 planBytes = 0;
    for (const SyncItem& i : engine.items())
        if (i.needsTransfer() && i.size > 0)
            planBytes += i.size - i.partBytes;
    const QString planLine = QStringLiteral("%1 to fetch, %2 to resume, %3 present, %4 kept beside (%5 to transfer)")
                                 .arg(toFetch)
                                 .arg(toResume)
                                 .arg(present)
                                 .arg(beside)
                                 .arg(sizeText(planBytes));
    m_result.insert(QStringLiteral("plan"),
                    QJsonObject{{QStringLiteral("fetch"), toFetch},
                                {QStringLiteral("resume"), toResume},
                                {QStringLiteral("present"), present},
                                {QStringLiteral("beside"), beside},
                                {QStringLiteral("syncedBefore"), before},
                                {QStringLiteral("unnamable"), engine.count(SyncItem::Action::Unnamable)},
                                {QStringLiteral("bytes"), double(planBytes)}});
    if (!m_json) {
        say(planLine + (before ? QStringLiteral("; %1 synced before and no longer in the folder (--again fetches "
                                                "them)")
                                     .arg(before)
                               : QString()));
        for (const SyncItem& i : engine.items())
            if (i.needsTransfer() || i.action == SyncItem::Action::Unnamable)
                say(QStringLiteral("  %1 %2%3")
                        .arg(actionName(i.action), -7)
                        .arg(i.file.name,
                             i.action == SyncItem::Action::KeepBeside ? QStringLiteral(" as ") + i.local : QString()));
    }

    auto files = [&engine] {
        QJsonArray list;
        for (const SyncItem& i : engine.items()) {
            QJsonObject o{{QStringLiteral("name"), i.file.name},
                          {QStringLiteral("uri"), i.file.uri},
                          {QStringLiteral("local"), i.local},
                          {QStringLiteral("size"), double(i.size)},
                          {QStringLiteral("action"), actionName(i.action)},
                          {QStringLiteral("outcome"), outcomeName(i.outcome)},
                          {QStringLiteral("transferred"), double(i.transferred)}};
            if (!i.error.isEmpty())
                o.insert(QStringLiteral("error"), i.error);
            if (i.unconfirmed)
                o.insert(QStringLiteral("sizeConfirmed"), false);
            list.append(o);
        }
        return list;
    };
    // The card's list against the folder: the check behind "all there".
    auto verification = [&] {
        const SyncVerification v = engine.verify();
        QJsonArray missing;
        for (const SyncVerification::Missing& m : v.missing)
            missing.append(QJsonObject{{QStringLiteral("name"), m.name},
                                       {QStringLiteral("reason"), m.reason},
                                       {QStringLiteral("size"), double(m.size)}});
        m_result.insert(QStringLiteral("allOnDisk"), v.allOnDisk());
        m_result.insert(QStringLiteral("missing"), missing);
        m_result.insert(QStringLiteral("sizeNotConfirmed"), QJsonArray::fromStringList(v.unconfirmed));
        return v;
    };
    if (dryRun) {
        // Nothing on disk changes: no folder made, no state written.
        m_result.insert(QStringLiteral("files"), files());
        const SyncVerification v = verification();
        print(v.summary(QDir(folder).absolutePath()));
        if (!engine.listComplete())
            return fail(kExitFailed, 0, engine.listProblems().join(QStringLiteral("; ")));
        return kExitOk;
    }

    // Progress on a terminal: files, bytes, rate, time left; ten times a second at most.
    const bool bar = !m_json && Terminal::stdoutIsTty();
    QElapsedTimer sincePaint;
    sincePaint.start();
    bool drawn = false;
    auto onProgress = [&](const SyncEngine::Progress& p) {
        if (!bar || (drawn && sincePaint.elapsed() < 100))
            return;
        sincePaint.restart();
        drawn = true;
        const QString line = QStringLiteral("\r[%1/%2] %3  %4 / %5  %6/s  %7 left\x1b[K")
                                 .arg(qMin(p.fileIndex + 1, p.files))
                                 .arg(p.files)
                                 .arg(p.name.left(40), sizeText(p.bytesDone), sizeText(p.bytesTotal),
                                      sizeText(qint64(p.rate)), durationText(p.secondsLeft));
        std::fputs(line.toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
    };
    QElapsedTimer clock;
    clock.start();
    const bool ran = engine.run(onProgress, &g_interrupted);
    if (drawn)
        say(QString());
    if (!engine.stateNotice().isEmpty())
        print(engine.stateNotice());
    if (!ran) {
        m_result.insert(QStringLiteral("files"), files());
        verification();
        return fail(kExitFailed, 0, engine.stateError());
    }

    const int done = engine.count(SyncItem::Outcome::Done);
    QStringList failedNames;
    for (const SyncItem& i : engine.items())
        if (i.outcome == SyncItem::Outcome::Failed || i.outcome == SyncItem::Outcome::NotTried)
            failedNames << i.file.name;
    const double seconds = clock.nsecsElapsed() / 1e9;
    m_result.insert(QStringLiteral("files"), files());
    m_result.insert(QStringLiteral("summary"), QJsonObject{{QStringLiteral("fetched"), done},
                                                           {QStringLiteral("failed"), failedNames.size()},
                                                           {QStringLiteral("bytes"), double(engine.bytesReceived())},
                                                           {QStringLiteral("seconds"), seconds},
                                                           {QStringLiteral("folder"), QDir(folder).absolutePath()}});
    for (const SyncItem& i : engine.items())
        if (i.outcome == SyncItem::Outcome::Failed || i.outcome == SyncItem::Outcome::NotTried)
            print(QStringLiteral("failed %1: %2")
                      .arg(i.file.name, i.error.isEmpty() ? QStringLiteral("not tried") : i.error));
    print(QStringLiteral("%1 fetched (%2 in %3), %4 already there, %5 failed")
              .arg(done)
              .arg(sizeText(engine.bytesReceived()), durationText(seconds))
              .arg(present + before)
              .arg(failedNames.size()));
    const SyncVerification v = verification();
    for (const QString& name : v.unconfirmed)
        print(QStringLiteral("%1: size not confirmed by the camera").arg(name));
    print(v.summary(QDir(folder).absolutePath()));
    if (engine.cameraGone())
        return noAnswer();
    if (engine.cancelled())
        return fail(kExitFailed, 0, QStringLiteral("interrupted; the next sync continues where this one stopped"));
    if (!failedNames.isEmpty())
        return fail(kExitFailed, 0,
                    QStringLiteral("not in the folder: %1").arg(failedNames.join(QStringLiteral(", "))));
    if (!engine.listComplete())
        return fail(kExitFailed, 0, engine.listProblems().join(QStringLiteral("; ")));
    return kExitOk;
}

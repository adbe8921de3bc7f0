// sync: everything new on the card into a folder, resumably.
#include "CameraSession.h"
#include "CliApp.h"
#include "CliController.h"
#include "InterruptCancels.h"
#include "Terminal.h"

#include <KorvexCameraAccess.h>
#include <MultiSync.h>
#include <NuvolanCamera.h>
#include <SavedPasswords.h>
#include <SyncEngine.h>

#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLocale>
#include <QSet>

#include <cstdio>

namespace {
// Copies what is new on one or more cameras into a folder, and tells in text and in m_result what
// was planned, fetched and found on disk. The helpers in front turn plans, items and progress into
// text and JSON. cmdSync() reads the options and syncs one camera itself on a SyncEngine, in the
// order list, plan, run, verify. With several addresses it hands over to cmdSyncAll(), which logs
// in to the cameras one by one, gives those that let it in to MultiSync and polls for progress.
// Both store their results before the final exit code is chosen.
QString sizeText(qint64 bytes)
{
    // Negative sizes show as 0. The C locale keeps the output the same on every computer, and the
    // traditional format counts in steps of 1024: 12582912 bytes read "12.0 MB".
    return QLocale::c().formattedDataSize(qMax<qint64>(0, bytes), 1, QLocale::DataSizeTraditionalFormat);
}

QString durationText(double seconds)
{
    // A negative value means the time is not known, as can happen with the time left in a progress
    // line.
    if (seconds < 0)
        return QStringLiteral("--:--");
    // Rounded before it is split, so the parts carry over properly: 3599.6 becomes 3600 and reads
    // "1:00:00", not "59:60". Below an hour the hours are left out: 75 reads "1:15".
    const qint64 s = qint64(seconds + 0.5);
    return s >= 3600 ? QStringLiteral("%1:%2:%3")
                           .arg(s / 3600)
                           .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
                           .arg(s % 60, 2, 10, QLatin1Char('0'))
                     : QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
}

// These words go into the JSON "action" field and the plan's text lines, so a change here changes
// the output that scripts may read. The switch has no default; a value outside the enum gives an
// empty string.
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

// The words of the JSON "outcome" field. In a dry run the items are reported without run() having
// been called.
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

// Writes straight to stdout without looking at m_json, so callers must keep it out of JSON runs
// themselves. The flush keeps the line in step with the progress line, which has no newline of its
// own.
void say(const QString& line)
{
    std::fputs((line + QLatin1Char('\n')).toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

// Same wording as the plan line that cmdSync() builds from its own counts; change both together.
// Files synced before and files that cannot be named are left out here and appear in planJson().
QString planText(const MultiSync::Plan& p)
{
    return QStringLiteral("%1 to fetch, %2 to resume, %3 present, %4 kept beside (%5 to transfer)")
        .arg(p.fetch)
        .arg(p.resume)
        .arg(p.present)
        .arg(p.beside)
        .arg(sizeText(p.bytes));
}

// Uses the same keys as the "plan" object in cmdSync(), so one camera and several read alike. A
// double holds byte counts exactly up to 2^53.
QJsonObject planJson(const MultiSync::Plan& p)
{
    return QJsonObject{{QStringLiteral("fetch"), p.fetch},
                       {QStringLiteral("resume"), p.resume},
                       {QStringLiteral("present"), p.present},
                       {QStringLiteral("beside"), p.beside},
                       {QStringLiteral("syncedBefore"), p.syncedBefore},
                       {QStringLiteral("unnamable"), p.unnamable},
                       {QStringLiteral("bytes"), double(p.bytes)}};
}

QJsonArray filesJson(const QList<SyncItem>& items)
{
    QJsonArray list;
    for (const SyncItem& i : items) {
        QJsonObject o{{QStringLiteral("name"), i.file.name},
                      {QStringLiteral("uri"), i.file.uri},
                      {QStringLiteral("local"), i.local},
                      {QStringLiteral("size"), double(i.size)},
                      {QStringLiteral("action"), actionName(i.action)},
                      {QStringLiteral("outcome"), outcomeName(i.outcome)},
                      {QStringLiteral("transferred"), double(i.transferred)}};
        // "error" and "sizeConfirmed" are added only when there is something to tell. A reader
        // must take a missing "sizeConfirmed" as no objection; it is never written as true.
        if (!i.error.isEmpty())
            o.insert(QStringLiteral("error"), i.error);
        if (i.unconfirmed)
            o.insert(QStringLiteral("sizeConfirmed"), false);
        list.append(o);
    }
    return list;
}

// Gives the same three fields per file as the verification lambda in cmdSync().
QJsonArray missingJson(const SyncVerification& v)
{
    QJsonArray missing;
    for (const SyncVerification::Missing& m : v.missing)
        missing.append(QJsonObject{{QStringLiteral("name"), m.name},
                                   {QStringLiteral("reason"), m.reason},
                                   {QStringLiteral("size"), double(m.size)}});
    return missing;
}

// One camera's line while the sync runs: "QLT-Beach 3/16 12.0 MB 4.1 MB/s 0:12".
QString progressText(const QString& name, const MultiSync::CameraProgress& c)
{
    const SyncEngine::Progress& p = c.progress;
    // Outside a transfer the phase alone is shown; the numbers in p are used for Transferring
    // only.
    switch (c.phase) {
    case MultiSync::Phase::Waiting:
        return QStringLiteral("%1 waiting").arg(name);
    case MultiSync::Phase::Listing:
        return QStringLiteral("%1 listing").arg(name);
    case MultiSync::Phase::Ended:
        return QStringLiteral("%1 ended").arg(name);
    case MultiSync::Phase::Transferring:
        break;
    }
    // fileIndex counts from 0, so index 2 of 16 shows "3/16". qMin keeps an index that has reached
    // the end at "16/16" instead of "17/16".
    return QStringLiteral("%1 %2/%3 %4 %5/s %6")
        .arg(name)
        .arg(qMin(p.fileIndex + 1, p.files))
        .arg(p.files)
        .arg(sizeText(p.bytesDone), sizeText(qint64(p.rate)), durationText(p.secondsLeft));
}
}

// Returns the exit code. The plan is shown before anything is transferred, and a dry run ends
// after it. Trouble in single files does not stop the report: it is gathered and decides the code
// at the end.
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
    // Naming neither kind means both; naming one leaves the other out.
    if (!options.videos && !options.photos)
        options.videos = options.photos = true;
    options.again = optionSet(QStringLiteral("again"));
    options.byDay = optionSet(QStringLiteral("by-day"));
    const bool dryRun = optionSet(QStringLiteral("dry-run"));
    const QStringList addresses = m_parser->values(QStringLiteral("camera-address"));
    // One address, or none, stays on the path below with openSession(). From two on, logins and
    // passwords are handled per camera in cmdSyncAll().
    if (addresses.size() > 1)
        return cmdSyncAll(addresses, folder, options, dryRun);

    auto session = openSession();
    if (!session)
        return m_exit;
    // Lives until the command returns, so it covers both list() and run(), which get g_interrupted
    // as their cancel flag.
    const InterruptCancels interrupts;
    SyncEngine engine(folder, m_mac, options);
    m_controller->resetErrors();
    // An incomplete listing goes on, so that the known files are still fetched; it turns into a
    // failure only at the end. A cancelled listing or a silent camera ends the command before
    // there is a plan.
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
    // Must come after list() and before the counts, which read the action given to each item. A
    // state error at this point is only a warning on stderr; whether the sync can go ahead is
    // decided by run().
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
    // Counts what is still to come over the network: a 10 MB file with 4 MB already in its partial
    // file adds 6 MB. Items without a positive size add nothing, so the total can be lower than
    // the real transfer.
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
    // say() does not know about JSON output, hence the test around the whole block.
    if (!m_json) {
        say(planLine + (before ? QStringLiteral("; %1 synced before and no longer in the folder (--again fetches "
                                                "them)")
                                     .arg(before)
                               : QString()));
        // Lists only files that will be moved or that cannot be named; those present are covered
        // by their count. The width of -7 pads the action on the right, so the names line up, and
        // a file kept beside another also shows its local name.
        for (const SyncItem& i : engine.items())
            if (i.needsTransfer() || i.action == SyncItem::Action::Unnamable)
                say(QStringLiteral("  %1 %2%3")
                        .arg(actionName(i.action), -7)
                        .arg(i.file.name,
                             i.action == SyncItem::Action::KeepBeside ? QStringLiteral(" as ") + i.local : QString()));
    }

    // Reads the items at the time of the call, so after run() the list carries outcomes and
    // transferred bytes, while in a dry run it shows the plan alone.
    auto files = [&engine] { return filesJson(engine.items()); };
    // The card's list against the folder: the check behind "all there".
    auto verification = [&] {
        // Fills three result fields and also returns the verification for the text output. Call it
        // after run() when there is one, since it describes the folder as it is at that moment.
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
        // Files still to fetch are no failure in a dry run, but a listing that did not finish is,
        // because the plan then covers only a part of the card.
        if (!engine.listComplete())
            return fail(kExitFailed, 0, engine.listProblems().join(QStringLiteral("; ")));
        return kExitOk;
    }

    // Progress on a terminal: files, bytes, rate, time left; ten times a second at most.
    const bool bar = !m_json && Terminal::stdoutIsTty();
    QElapsedTimer sincePaint;
    sincePaint.start();
    bool drawn = false;
    // The first call paints at once because drawn is still false; later calls within 100 ms are
    // dropped. drawn also tells the code after run() whether a line is left open.
    auto onProgress = [&](const SyncEngine::Progress& p) {
        if (!bar || (drawn && sincePaint.elapsed() < 100))
            return;
        sincePaint.restart();
        drawn = true;
        // The carriage return goes back to the start of the line and the escape sequence erases
        // what is left behind the new text, so a shorter line leaves no remains of a longer one.
        // Names are cut to 40 characters.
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
    // Ends the open progress line, so that the next message starts on a line of its own.
    if (drawn)
        say(QString());
    if (!engine.stateNotice().isEmpty())
        print(engine.stateNotice());
    // run() itself reported failure. Files and verification are still stored, so the JSON shows
    // the state of the folder, and the state error gives the reason.
    if (!ran) {
        m_result.insert(QStringLiteral("files"), files());
        verification();
        return fail(kExitFailed, 0, engine.stateError());
    }

    const int done = engine.count(SyncItem::Outcome::Done);
    // Collects failed items and those never tried. Cancelled items are not in this list; an
    // interrupt has its own message below.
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
    // Checked anew after the transfers, so the summary speaks of the folder and not of the
    // outcomes noted on the way.
    const SyncVerification v = verification();
    for (const QString& name : v.unconfirmed)
        print(QStringLiteral("%1: size not confirmed by the camera").arg(name));
    print(v.summary(QDir(folder).absolutePath()));
    // The cause comes before its effects: a camera that went away or a Ctrl-C also leaves files
    // behind, so both are tested ahead of the failed names. An incomplete listing comes last, when
    // everything that was listed went through.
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

// Syncs two or more cameras in one run. A camera that does not answer or does not let us in is set
// aside with its reason while the others go on; it then shows in the report and in the exit code.
int CliApp::cmdSyncAll(const QStringList& addresses, const QString& folder, const SyncEngine::Options& options,
                       bool dryRun)
{
    // A set drops repeats: three addresses with two alike leave a set of two, and 2 is not 3. The
    // comparison is by text, so two spellings of one address count as different.
    if (QSet<QString>(addresses.cbegin(), addresses.cend()).size() != addresses.size())
        return usage(QStringLiteral("sync: the same --camera-address twice"));
    // All that belongs to one camera during the run. The session is built on *client and is
    // declared after it, so it is destroyed first. An empty session marks a camera that is not
    // synced, and everything after the logins goes by that.
    struct Camera {
        QString address;
        std::shared_ptr<NuvolanCamera> record = std::make_shared<NuvolanCamera>();
        std::unique_ptr<KorvexCameraAccess> client = std::make_unique<KorvexCameraAccess>();
        std::unique_ptr<CameraSession> session;
        QString problem;   // why it is not synced
        // Tells a camera that is silent from one that refused us. Only the silent one turns the
        // exit code into kExitNoAnswer.
        bool answered = true;
    };
    std::vector<Camera> cameras(size_t(addresses.size()));
    for (size_t i = 0; i < cameras.size(); ++i) {
        Camera& c = cameras[i];
        c.address = addresses[qsizetype(i)];
        c.record->setIpAddress(c.address);
        c.client->setAddressedCamera(c.record);
    }
    // Each camera says who it is; the one whose network this computer joined
    // is the proof that these are the cameras of that network.
    for (Camera& c : cameras) {
        // Looked at between cameras, so Ctrl-C does not have to wait until the whole list has been
        // asked.
        if (InterruptCancels::raised())
            return interrupted();
        if (!c.client->CheckCameraExist()) {
            c.answered = false;
            c.problem = QStringLiteral("did not answer at %1").arg(c.address);
        }
    }
    // The joined network matters only for saved passwords, so it is not looked up when one was
    // given.
    const std::optional<QString> joined = m_given ? std::nullopt : joinedNetwork();
    // One answering camera with the name of the joined network is enough to open the store for all
    // of them; the others need not be on a network this computer has joined.
    const bool onCameraNetwork = joined && std::any_of(cameras.cbegin(), cameras.cend(), [&](const Camera& c) {
                                     return c.answered && c.record->getWifiId() == *joined;
                                 });
    const SavedPasswords store(SavedPasswords::defaultFolder());
    for (Camera& c : cameras) {
        if (!c.answered)
            continue;
        const QString name = c.record->getWifiId();
        // --password for all; else each camera's saved password by its
        // network name, only while this computer is on the network of one of
        // these cameras; else typed.
        std::optional<QString> password = m_given;
        // Remembers where the password came from: only a saved one, which may be out of date,
        // earns a second try below.
        bool fromStore = false;
        if (!password && onCameraNetwork && !name.isEmpty()) {
            // An empty saved entry counts as none, so the user is asked instead.
            if (const auto saved = store.readPassword(name); saved && !saved->isEmpty()) {
                password = saved;
                fromStore = true;
            }
        }
        // Asks only at a terminal; with redirected input it gives nothing and never blocks. A null
        // string means no entry, while an empty one that is not null counts as a password. The
        // name comes from the camera, so it is escaped before it is shown.
        auto typed = [&]() -> std::optional<QString> {
            if (!Terminal::stdinIsTty())
                return std::nullopt;
            const QString t = Terminal::readSecret(
                QStringLiteral("Password for %1: ").arg(name.isEmpty() ? c.address : Terminal::escaped(name)));
            return t.isNull() ? std::nullopt : std::optional<QString>(t);
        };
        if (!password)
            password = typed();
        if (!password) {
            c.problem = QStringLiteral("no password: give --password-file, --password-stdin or --password, or save "
                                       "one for its network");
            continue;
        }
        c.session = std::make_unique<CameraSession>(*c.client);
        long result = c.session->login(*password);
        // One retry with a typed password, and only when the saved one was wrong. If nothing is
        // typed, result stays -1 and the camera is reported with "wrong password".
        if (result == -1 && fromStore) {
            if (const auto again = typed())
                result = c.session->login(*again);
        }
        // 1 is success. 0 and negative values are replies from the camera, so answered stays true;
        // any other value means the login got no reply. For example, -1 gives "wrong password" and
        // leaves the camera as answered, while 2 sets answered to false and leads to
        // kExitNoAnswer.
        if (result != 1) {
            c.session.reset();
            c.answered = result < 0 || result == 0;
            c.problem = result == -1  ? QStringLiteral("wrong password")
                        : result < 0  ? QStringLiteral("the camera refused the login (%1)").arg(result)
                        : result == 0 ? QStringLiteral("the camera refused the login (battery low)")
                                      : QStringLiteral("did not answer the login at %1").arg(c.address);
        }
    }
    // Last stop before MultiSync is set up: an interrupt during the logins ends the run without
    // starting a sync.
    if (InterruptCancels::raised())
        return interrupted();

    QList<MultiSync::Camera> syncing;
    // syncing holds only the cameras with a session, so its positions differ from those in
    // cameras. If camera 1 of 0, 1 and 2 failed, syncIndex is {0, 2}, and progress entry 1 belongs
    // to cameras[2].
    std::vector<size_t> syncIndex;   // into cameras
    for (size_t i = 0; i < cameras.size(); ++i) {
        if (!cameras[i].session)
            continue;
        const Camera& c = cameras[i];
        syncing << MultiSync::Camera{c.record->getWifiId(), c.record->getMACAddr(), c.record, nullptr};
        syncIndex.push_back(i);
    }
    MultiSync::Options multi;
    multi.sync = options;
    multi.planOnly = dryRun;
    MultiSync sync(folder, syncing, multi);
    // Takes an index into cameras, not into syncing. Falls back to the address when the camera
    // gave no name.
    auto shown = [&](size_t i) {
        const QString name = cameras[i].record->getWifiId();
        return Terminal::escaped(name.isEmpty() ? cameras[i].address : name);
    };

    // The plan of each camera as it is known, then one progress line for all.
    const bool bar = !m_json && Terminal::stdoutIsTty();
    QList<bool> planShown(syncing.size(), false);
    bool drawn = false;
    // Prints a plan once, as soon as it is known; planShown is indexed like syncing. A progress
    // line on the screen is wiped first, or the plan would be written over its remains.
    auto showPlans = [&](const QList<MultiSync::CameraProgress>& now) {
        for (qsizetype k = 0; k < now.size(); ++k) {
            if (planShown[k] || !now[k].planned)
                continue;
            planShown[k] = true;
            if (m_json)
                continue;
            if (drawn)
                std::fputs("\r\x1b[K", stdout);
            say(QStringLiteral("%1: %2").arg(shown(syncIndex[size_t(k)]), planText(now[k].plan)));
        }
    };
    sync.start();
    // wait() doubles as the pause between two looks, so progress is drawn about ten times a
    // second. An interrupt only asks for the end: the loop goes on until the sync has finished,
    // and the results below are still collected.
    while (!sync.wait(100)) {
        if (InterruptCancels::raised())
            sync.cancel();
        const QList<MultiSync::CameraProgress> now = sync.progress();
        showPlans(now);
        if (!bar)
            continue;
        QStringList parts;
        for (qsizetype k = 0; k < now.size(); ++k)
            parts << progressText(shown(syncIndex[size_t(k)]), now[k]);
        // All cameras share one line, cut to 200 characters before the erase sequence is added, so
        // that the sequence itself is never cut.
        std::fputs(("\r" + parts.join(QStringLiteral(" | ")).left(200) + "\x1b[K").toLocal8Bit().constData(), stdout);
        std::fflush(stdout);
        drawn = true;
    }
    if (drawn) {
        std::fputs("\r\x1b[K", stdout);
        std::fflush(stdout);
    }
    // A plan may become known during the last wait, after which the loop body does not run again.
    // This call catches it, also for a sync that ends within the first 100 ms.
    showPlans(sync.progress());

    // Each camera's summary, and the check behind the exit code.
    const QList<MultiSync::CameraResult> results = sync.results();
    QJsonArray list;
    bool all = true;
    bool someGone = false;
    // i walks all cameras and k only the results, which exist just for those with a session. Both
    // keep the same order, so k must advance exactly once per synced camera and not at all for the
    // others.
    for (size_t i = 0, k = 0; i < cameras.size(); ++i) {
        const Camera& c = cameras[i];
        QJsonObject o{{QStringLiteral("address"), c.address}, {QStringLiteral("name"), c.record->getWifiId()}};
        if (!c.session) {
            all = false;
            // A refused login or a missing password leaves someGone alone; a camera that never
            // answered sets it.
            someGone = someGone || !c.answered;
            o.insert(QStringLiteral("allOnDisk"), false);
            o.insert(QStringLiteral("error"), c.problem);
            print(QStringLiteral("%1: not synced: %2").arg(shown(i), c.problem));
            list.append(o);
            continue;
        }
        const MultiSync::CameraResult& r = results[qsizetype(k++)];
        o.insert(QStringLiteral("folder"), r.folder);
        o.insert(QStringLiteral("listComplete"), r.verification.listComplete);
        o.insert(QStringLiteral("plan"), planJson(r.plan()));
        o.insert(QStringLiteral("files"), filesJson(r.items));
        o.insert(QStringLiteral("allOnDisk"), r.allOnDisk());
        o.insert(QStringLiteral("missing"), missingJson(r.verification));
        o.insert(QStringLiteral("sizeNotConfirmed"), QJsonArray::fromStringList(r.verification.unconfirmed));
        // A dry run transfers nothing, so it has no summary object.
        if (!dryRun)
            o.insert(QStringLiteral("summary"), QJsonObject{{QStringLiteral("fetched"), r.fetched()},
                                                            {QStringLiteral("failed"), r.failed()},
                                                            {QStringLiteral("bytes"), double(r.bytes)},
                                                            {QStringLiteral("seconds"), r.seconds}});
        if (r.gone)
            o.insert(QStringLiteral("error"), QStringLiteral("the camera stopped answering"));
        list.append(o);
        // One camera with files not on disk, or one not synced at all, is enough to make the whole
        // run fall short.
        all = all && r.allOnDisk();
        someGone = someGone || r.gone;
        for (const QString& problem : r.listProblems)
            print(QStringLiteral("%1: %2").arg(shown(i), problem));
        if (!r.stateError.isEmpty())
            print(QStringLiteral("%1: %2").arg(shown(i), r.stateError));
        if (!r.stateNotice.isEmpty())
            print(QStringLiteral("%1: %2").arg(shown(i), r.stateNotice));
        if (!dryRun) {
            for (const SyncItem& item : r.items)
                if (item.outcome == SyncItem::Outcome::Failed || item.outcome == SyncItem::Outcome::NotTried)
                    print(QStringLiteral("%1: failed %2: %3")
                              .arg(shown(i), item.file.name,
                                   item.error.isEmpty() ? QStringLiteral("not tried") : item.error));
            print(QStringLiteral("%1: %2 fetched (%3 in %4), %5 already there, %6 failed%7")
                      .arg(shown(i))
                      .arg(r.fetched())
                      .arg(sizeText(r.bytes), durationText(r.seconds))
                      .arg(r.alreadyThere())
                      .arg(r.failed())
                      .arg(r.gone ? QStringLiteral("; it stopped answering, the next sync continues it") : QString()));
        }
        print(QStringLiteral("%1: %2").arg(shown(i), r.verification.summary(r.folder)));
    }
    m_result.insert(QStringLiteral("cameras"), list);
    m_result.insert(QStringLiteral("allOnDisk"), all);
    m_result.insert(QStringLiteral("folder"), QDir(folder).absolutePath());
    // Tested before the other outcomes, because an interrupt explains missing files better than a
    // list of cameras does. The results are already stored by now.
    if (sync.cancelRequested())
        return fail(kExitFailed, 0, QStringLiteral("interrupted; the next sync continues where this one stopped"));
    if (dryRun) {
        // A plan is whole when every camera was listed to its end.
        bool listed = true;
        // The session test stands before results[], so k does not move for a camera without a
        // result. Once listed is false the rest is skipped and k stays behind, which does no harm
        // because listed can no longer become true.
        for (size_t i = 0, k = 0; i < cameras.size(); ++i)
            listed = listed && cameras[i].session && results[qsizetype(k++)].verification.listComplete;
        if (listed)
            return kExitOk;
        return fail(someGone ? kExitNoAnswer : kExitFailed, 0, QStringLiteral("not every camera's card was listed"));
    }
    if (all)
        return kExitOk;
    // The trailing underscore is there because short is a C++ keyword.
    QStringList short_;
    for (size_t i = 0; i < cameras.size(); ++i) {
        // list got exactly one object per camera, in the order of cameras, whichever branch was
        // taken above, so the same index fits both.
        const QJsonObject o = list[qsizetype(i)].toObject();
        if (!o.value(QStringLiteral("allOnDisk")).toBool())
            short_ << shown(i);
    }
    // A camera that went silent has precedence in the exit code over files that are merely
    // missing; the message names every camera that fell short.
    return fail(someGone ? kExitNoAnswer : kExitFailed, 0,
                QStringLiteral("not every file is in the folder: %1").arg(short_.join(QStringLiteral(", "))));
}

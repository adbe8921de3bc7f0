// Several cameras synced in one action, each into its own folder.
#include "MultiSync.h"
#include "KorvexCameraAccess.h"
#include "NuvolanCamera.h"

#include <Log.h>

#include <QDir>
#include <QElapsedTimer>
#include <QSet>

#include <algorithm>
#include <chrono>

// Spreads the cameras over a few worker threads; each takes the next camera index and lists, plans
// and, unless only a plan is wanted, transfers that camera's files through a SyncEngine made for
// it. The constructor settles the folder of every camera and fills in the results before a thread
// exists, start() launches the workers, and wait() blocks until their count is down to zero.
// Meanwhile progress() and results() hand out copies taken under m_mutex, which the workers also
// hold when they write. One cancel flag, raised by the destructor, reaches all the engines.
int MultiSync::CameraResult::count(SyncItem::Outcome outcome) const
{
    return int(std::count_if(items.cbegin(), items.cend(), [&](const SyncItem& i) { return i.outcome == outcome; }));
}

int MultiSync::CameraResult::count(SyncItem::Action action) const
{
    return int(std::count_if(items.cbegin(), items.cend(), [&](const SyncItem& i) { return i.action == action; }));
}

MultiSync::Plan MultiSync::planOf(const QList<SyncItem>& items)
{
    Plan plan;
    for (const SyncItem& i : items) {
        switch (i.action) {
        case SyncItem::Action::Fetch:
            ++plan.fetch;
            break;
        case SyncItem::Action::Resume:
            ++plan.resume;
            break;
        case SyncItem::Action::KeepBeside:
            ++plan.beside;
            break;
        case SyncItem::Action::Present:
            ++plan.present;
            break;
        case SyncItem::Action::SyncedBefore:
            ++plan.syncedBefore;
            break;
        case SyncItem::Action::Unnamable:
            ++plan.unnamable;
            break;
        }
        // A partly received file counts only its rest: size 1000 with partBytes 400 adds 600. An
        // item without a positive size is counted under its action but adds no bytes, so the total
        // can be too low.
        if (i.needsTransfer() && i.size > 0)
            plan.bytes += i.size - i.partBytes;
    }
    return plan;
}

QStringList MultiSync::CameraResult::missingNames() const
{
    QStringList names;
    for (const SyncVerification::Missing& m : verification.missing)
        names << m.name;
    return names;
}

// A name that localFileName() would change or reject becomes "=" and the hex of its UTF-8 bytes:
// "a/b" gives "=612f62". Using the stripped name instead would bring "a/b" and "c/b" both to "b".
QString MultiSync::safeFolderName(const QString& cameraName)
{
    const QString plain = KorvexCameraAccess::localFileName(cameraName);
    if (!plain.isNull() && plain == cameraName)
        return plain;
    return QLatin1Char('=') + QString::fromLatin1(cameraName.toUtf8().toHex());
}

// Works in two passes, because a camera's files may lie under a later number: if they are in "Cam
// (2)" and "Cam" is free, the second pass alone would pick "Cam" and leave them behind. The result
// follows the order of cameras.
QStringList MultiSync::folderNames(const QString& folder, const QList<Camera>& cameras)
{
    const QDir dir(folder);
    QStringList names(cameras.size());
    QSet<QString> taken;
    auto candidate = [](const QString& base, int n) { return n == 1 ? base : base + QStringLiteral(" (%1)").arg(n); };
    // A camera without a MAC is never recognised here, so it always gets its folder from the
    // second pass.
    auto knows = [&dir](const QString& name, const QString& mac) {
        SyncState state;
        return !mac.isEmpty() && state.load(dir.filePath(name)) && state.knowsCamera(mac);
    };
    // First the folders that already hold a camera's files.
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        const QString base = safeFolderName(cameras[i].name);
        // The search for an existing folder has to stop somewhere when there is none: with 3
        // cameras it tries "Cam" to "Cam (11)".
        for (int n = 1; n <= cameras.size() + 8; ++n) {
            const QString name = candidate(base, n);
            if (!taken.contains(name) && knows(name, cameras[i].mac)) {
                names[i] = name;
                taken.insert(name);
                break;
            }
        }
    }
    // Then the first free one, never a folder that holds another camera's files.
    auto another = [&dir](const QString& name, const QString& mac) {
        SyncState state;
        if (!state.load(dir.filePath(name)))
            return true;   // unreadable: not taken over
        // A folder with no synced or partial files is free for anyone. Without a MAC a camera
        // can't show that files are its own, so it moves on to the next number.
        return state.syncedCount() + state.partialCount() > 0 && (mac.isEmpty() || !state.knowsCamera(mac));
    };
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        if (!names[i].isEmpty())
            continue;
        const QString base = safeFolderName(cameras[i].name);
        // There is no upper limit: the loop ends at the first name that is not taken and whose
        // state loads without another camera's files, so load() has to succeed for a folder that
        // does not exist yet.
        for (int n = 1;; ++n) {
            const QString name = candidate(base, n);
            if (taken.contains(name) || another(name, cameras[i].mac))
                continue;
            names[i] = name;
            taken.insert(name);
            break;
        }
    }
    return names;
}

MultiSync::MultiSync(QString folder, QList<Camera> cameras, Options options)
    : m_folder(std::move(folder)), m_cameras(std::move(cameras)), m_options(std::move(options))
{
    const QDir dir(m_folder);
    for (const QString& name : folderNames(m_folder, m_cameras))
        m_folders << QDir::cleanPath(dir.absoluteFilePath(name));
    // m_folders, m_progress and m_results all have one entry for each camera at the same index;
    // the workers rely on that and never resize them.
    m_progress.resize(m_cameras.size());
    for (qsizetype i = 0; i < m_cameras.size(); ++i) {
        CameraResult r;
        r.name = m_cameras[i].name;
        r.mac = m_cameras[i].mac;
        r.folder = m_folders[i];
        m_results << r;
    }
}

MultiSync::~MultiSync()
{
    // The flag goes up before the joins, otherwise they would last until every camera is fully
    // synced. The threads use this object's members, so they must have ended before it goes.
    m_cancel = true;
    for (std::thread& t : m_threads)
        if (t.joinable())
            t.join();
}

void MultiSync::start()
{
    if (m_started)
        return;
    m_started = true;
    // 8 at once with 3 cameras gives 3 threads, and 0 gives 1. The qMax keeps the upper bound from
    // falling below the lower one, which std::clamp does not allow.
    const int threads = std::clamp(m_options.atOnce, 1, int(qMax<qsizetype>(1, m_cameras.size())));
    // Set before the first thread exists, since a quick worker may count itself out while others
    // are still being launched.
    m_running = m_cameras.isEmpty() ? 0 : threads;
    if (m_cameras.isEmpty())
        return;
    Log::write(QStringLiteral("sync all: %1 cameras into %2, %3 at a time")
                   .arg(m_cameras.size())
                   .arg(QDir::toNativeSeparators(m_folder))
                   .arg(threads));
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this] { worker(); });
}

bool MultiSync::wait(int msecs)
{
    std::unique_lock lock(m_doneMutex);
    auto over = [this] { return m_running == 0; };
    // A negative time waits without limit; 0 only asks whether the workers have ended.
    if (msecs < 0)
        m_done.wait(lock, over);
    else
        m_done.wait_for(lock, std::chrono::milliseconds(msecs), over);
    return over();
}

QList<MultiSync::CameraProgress> MultiSync::progress() const
{
    std::lock_guard lock(m_mutex);
    return m_progress;
}

QList<MultiSync::CameraResult> MultiSync::results() const
{
    std::lock_guard lock(m_mutex);
    return m_results;
}

bool MultiSync::allOnDisk() const
{
    const QList<CameraResult> all = results();
    // Without cameras the answer is false, although all_of alone would say true.
    return !all.isEmpty() && std::all_of(all.cbegin(), all.cend(), [](const CameraResult& r) { return r.allOnDisk(); });
}

void MultiSync::worker()
{
    // After a cancel the remaining indices are still walked through, so that each camera's result
    // gets marked as cancelled.
    for (int index = m_next++; index < m_cameras.size(); index = m_next++)
        syncOne(index);
    {
        // Counting down under the mutex keeps a waiter from missing the wake-up between its check
        // and its sleep.
        std::lock_guard lock(m_doneMutex);
        --m_running;
    }
    m_done.notify_all();
}

void MultiSync::syncOne(int index)
{
    const Camera& camera = m_cameras[index];
    auto setPhase = [&](Phase phase) {
        std::lock_guard lock(m_mutex);
        m_progress[index].phase = phase;
    };
    // Filled in privately and published by finish(), so until then results() shows only the name,
    // MAC and folder for this camera.
    CameraResult result;
    {
        std::lock_guard lock(m_mutex);
        result = m_results[index];
    }
    QElapsedTimer clock;
    clock.start();
    auto finish = [&] {
        result.seconds = clock.nsecsElapsed() / 1e9;
        // Result and phase change under one lock: whoever sees Ended and then asks results() gets
        // the final entry.
        std::lock_guard lock(m_mutex);
        m_results[index] = result;
        m_progress[index].phase = Phase::Ended;
    };
    if (m_cancel) {
        result.cancelled = true;
        result.listing = SyncEngine::Listing::Cancelled;
        return finish();
    }

    // Its own client unless one was given: addressed to its record, so its
    // lists go to its own address with its own session.
    std::unique_ptr<KorvexCameraAccess> own;
    KorvexCameraAccess* client = camera.client;
    if (!client) {
        own = std::make_unique<KorvexCameraAccess>();
        own->setAddressedCamera(camera.record);
        client = own.get();
    }
    SyncEngine::Options options = m_options.sync;
    options.camera = camera.record;
    SyncEngine engine(m_folders[index], camera.mac, options);
    setPhase(Phase::Listing);
    result.listing = engine.list(*client, &m_cancel);
    result.listProblems = engine.listProblems();
    if (result.listing == SyncEngine::Listing::Cancelled) {
        result.cancelled = true;
        return finish();
    }
    if (result.listing == SyncEngine::Listing::NoAnswer) {
        result.gone = true;
        Log::write(QStringLiteral("sync all: %1 did not answer the list").arg(camera.name));
        return finish();
    }
    engine.plan();
    result.stateError = engine.stateError();
    {
        std::lock_guard lock(m_mutex);
        // planned and plan are set together, so no reader finds the flag without the numbers.
        m_progress[index].planned = true;
        m_progress[index].plan = planOf(engine.items());
    }
    if (m_options.planOnly) {
        // Nothing on disk changes: no folder made, no state written.
        result.items = engine.items();
        result.verification = engine.verify();
        return finish();
    }
    setPhase(Phase::Transferring);
    result.ran = engine.run(
        [&](const SyncEngine::Progress& p) {
            // This takes m_mutex for each report, so run() must not be called with it held.
            std::lock_guard lock(m_mutex);
            m_progress[index].progress = p;
        },
        &m_cancel);
    result.gone = engine.cameraGone();
    result.cancelled = engine.cancelled();
    // An error found while planning stays unless the run reports one itself.
    if (!engine.stateError().isEmpty())
        result.stateError = engine.stateError();
    result.stateNotice = engine.stateNotice();
    // Also taken after a cancelled or broken-off run, so the result can still name the files that
    // are missing.
    result.items = engine.items();
    result.verification = engine.verify();
    result.bytes = engine.bytesReceived();
    if (result.gone)
        Log::write(QStringLiteral("sync all: %1 stopped answering; the others go on").arg(camera.name));
    finish();
}

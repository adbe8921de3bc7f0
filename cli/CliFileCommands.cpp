// files list | get | delete: the memory card's videos and photos.
#include "CameraSession.h"
#include "CliApp.h"
#include "CliController.h"
#include "InterruptCancels.h"
#include "Terminal.h"

#include <CameraFiles.h>
#include <KorvexCameraAccess.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>
#include <QVariantMap>

// One listed file, with the fields as the camera's text. Users give the name, while the uri is
// what saving and deleting pass on.
struct CliApp::CameraFile {
    QString name;
    QString uri;
    QString thumbnail;
    QString time;
    // Stays text for the listing; filesGet parses it and copes with a value that is not a number.
    QString size;
    QString resolution;
    bool video = true;
};

// The action is taken off m_args, so the handlers find nothing but file names there. A missing
// action ends in the usage message like an unknown one.
int CliApp::cmdFiles()
{
    const QString action = m_args.isEmpty() ? QString() : m_args.takeFirst();
    if (action == QLatin1String("list"))
        return filesList();
    if (action == QLatin1String("get"))
        return filesGet();
    if (action == QLatin1String("delete"))
        return filesDelete();
    return usage(
        QStringLiteral("say files list, files get NAME... --to DIR, files get --all --to DIR or files delete NAME..."));
}

// Appends one kind of file to the list. False means the listing failed and the caller should
// report it; a partial listing returns true and leaves its problem in m_listProblems, so callers
// can use what did arrive and still end in failure.
bool CliApp::listFiles(bool videos, QList<CameraFile>& files)
{
    m_controller->resetErrors();
    // Callers may pass a list that already holds the other kind, so dropping the pages of this
    // call must not empty it. With 40 videos in the list and 20 photos added, the resize goes back
    // to 40, not to 0.
    const qsizetype before = files.size();
    const CameraFileListing listing = CameraFiles::list(
        *m_access, videos,
        [&](const QList<CameraFileRecord>& page) {
            for (const CameraFileRecord& r : page)
                files.append({r.name, r.uri, r.thumbnail, r.time, r.size, r.resolution, videos});
            return true;
        },
        [&] { files.resize(before); });
    // A counted camera without files of the kind is a successful empty list.
    if (!listing.counted)
        return false;
    if (!listing.complete) {
        m_listProblems << CameraFiles::incompleteText(listing, videos);
        m_result.insert(QStringLiteral("listComplete"), false);
        return true;
    }
    // Even a complete listing fails if an alert, a transport failure or a low battery was noted.
    // This is why the errors are reset at the start: an old alert would fail a good listing.
    return !m_controller->lastAlertCode() && !m_controller->unreachable() && !m_access->isLowBattery();
}

int CliApp::filesList()
{
    bool videos = optionSet(QStringLiteral("videos"));
    bool photos = optionSet(QStringLiteral("photos"));
    if (!m_args.isEmpty())
        return usage(QStringLiteral("files list takes no names"));
    // Naming neither kind means both.
    if (!videos && !photos)
        videos = photos = true;
    auto session = openSession();
    if (!session)
        return m_exit;
    // True stands for videos, so they are listed before photos. Each kind gets its own list and is
    // printed before the next is read, so a failure with the photos leaves the videos already
    // shown.
    for (const bool kind : {true, false}) {
        if (kind ? !videos : !photos)
            continue;
        QList<CameraFile> files;
        if (!listFiles(kind, files))
            return failed(kind ? QStringLiteral("listing the videos") : QStringLiteral("listing the photos"));
        QJsonArray list;
        for (const CameraFile& f : files) {
            list.append(QJsonObject{{QStringLiteral("name"), f.name},
                                    {QStringLiteral("uri"), f.uri},
                                    {QStringLiteral("thumbnail"), f.thumbnail},
                                    {QStringLiteral("time"), f.time},
                                    {QStringLiteral("size"), f.size},
                                    {QStringLiteral("resolution"), f.resolution}});
            print(QStringLiteral("%1\t%2\t%3\t%4").arg(f.name, f.size, f.resolution, f.time));
        }
        m_result.insert(kind ? QStringLiteral("videos") : QStringLiteral("photos"), list);
    }
    // The partial lists have been printed and stored by now, but the exit code still says that
    // something is missing. In that case listFiles has already put listComplete to false.
    if (!m_listProblems.isEmpty())
        return fail(kExitFailed, 0, m_listProblems.join(QStringLiteral("; ")));
    m_result.insert(QStringLiteral("listComplete"), true);
    return kExitOk;
}

// Checks the arguments and makes the folder before it logs in, then lists, resolves the names and
// saves file by file. The first transfer that fails ends the run; files saved before it stay and
// are reported.
int CliApp::filesGet()
{
    const bool all = optionSet(QStringLiteral("all"));
    // True in both wrong cases: --all together with names (true == true), and neither of them
    // (false == false).
    if (all == !m_args.isEmpty())
        return usage(all ? QStringLiteral("files get takes either names or --all, not both")
                         : QStringLiteral("files get needs the names of the files, or --all"));
    bool videos = optionSet(QStringLiteral("videos"));
    bool photos = optionSet(QStringLiteral("photos"));
    if (!all && (videos || photos))
        return usage(QStringLiteral("--videos and --photos go with --all"));
    if (!videos && !photos)
        videos = photos = true;
    if (!optionSet(QStringLiteral("to")))
        return usage(QStringLiteral("files get needs --to DIR"));
    const QString folder = optionValue(QStringLiteral("to"));
    // A file already in the folder: named files replace it unless told
    // otherwise; --all asks on a terminal and skips it elsewhere.
    const QString existing = optionSet(QStringLiteral("existing")) ? optionValue(QStringLiteral("existing"))
                             : !all                                ? QStringLiteral("replace")
                             : Terminal::stdinIsTty()              ? QStringLiteral("ask")
                                                                   : QStringLiteral("skip");
    if (existing != QLatin1String("ask") && existing != QLatin1String("skip") && existing != QLatin1String("replace"))
        return usage(QStringLiteral("--existing takes ask, skip or replace, not %1").arg(existing));
    // Reached only with an explicit --existing ask, since the default chooses ask just when stdin
    // is a terminal.
    if (existing == QLatin1String("ask") && !Terminal::stdinIsTty())
        return usage(QStringLiteral("--existing ask needs a terminal to ask on"));
    // Names from the camera become file names only through the one mapping
    // that cannot leave the folder; check them all before any transfer.
    for (const QString& name : std::as_const(m_args))
        if (KorvexCameraAccess::localFileName(name) != name)
            return usage(QStringLiteral("%1 cannot be a file name in %2").arg(name, folder));
    // Made before the login, so a folder that cannot be created fails without a session being
    // opened.
    if (!QDir().mkpath(folder))
        return fail(kExitFailed, 0, QStringLiteral("cannot make the folder %1").arg(folder));

    auto session = openSession();
    if (!session)
        return m_exit;
    QList<CameraFile> files;
    // Both kinds go into one list, videos first, so a name is looked up among both. If the videos
    // fail, the photos are not tried.
    if ((videos && !listFiles(true, files)) || (photos && !listFiles(false, files)))
        return failed(QStringLiteral("listing the files"));

    // Named files keep the order of the arguments, and a name given twice is in here twice;
    // savedNames catches the second one.
    QList<CameraFile> wanted;
    if (all) {
        wanted = files;
    } else {
        for (const QString& name : std::as_const(m_args)) {
            const auto it =
                std::find_if(files.cbegin(), files.cend(), [&](const CameraFile& f) { return f.name == name; });
            // All names are resolved before the first transfer, which is what makes "nothing was
            // saved" true. After a partial listing the message does not claim that the file is not
            // on the camera, only that it was not listed.
            if (it == files.cend())
                return fail(kExitFailed, 0,
                            m_listProblems.isEmpty()
                                ? QStringLiteral("no file %1 on the camera; nothing was saved").arg(name)
                                : QStringLiteral("no file %1 in what the camera listed (%2); nothing was saved")
                                      .arg(name, m_listProblems.join(QStringLiteral("; "))));
            wanted.append(*it);
        }
    }

    // The bar is left out with --json and when the output is not a terminal, where redrawing a
    // line would clutter the text.
    const bool progress = !m_json && Terminal::stdoutIsTty();
    QJsonArray saved;
    QJsonArray skipped;
    // Two camera files can end up with one local name. The second is skipped even with --existing
    // replace, because it would overwrite what this run has just saved; hence this is tested
    // before the check for an existing file.
    QSet<QString> savedNames;   // local names written in this run
    // Called on each way out of the loop, so the result lists what was saved and skipped also
    // after an interrupt or an error.
    auto finish = [&] {
        m_result.insert(QStringLiteral("saved"), saved);
        m_result.insert(QStringLiteral("skipped"), skipped);
    };
    auto skip = [&](const CameraFile& f, const QString& why) {
        skipped.append(QJsonObject{{QStringLiteral("name"), f.name}, {QStringLiteral("reason"), why}});
        print(QStringLiteral("skipped %1: %2").arg(f.name, why));
    };
    for (const CameraFile& f : std::as_const(wanted)) {
        // Covers an interrupt between two files; during a transfer, save() is given the
        // g_interrupted flag itself.
        if (InterruptCancels::raised()) {
            finish();
            return interrupted();
        }
        const QString local = KorvexCameraAccess::localFileName(f.name);
        // Can happen with --all, whose names did not go through the check made for named files.
        // One such name is skipped and does not end the run.
        if (local.isNull()) {
            skip(f, QStringLiteral("not a name for a file"));
            continue;
        }
        const QString target = QDir(folder).filePath(local);
        if (savedNames.contains(local)) {
            skip(f, QStringLiteral("a file of that name was saved in this run"));
            continue;
        }
        // A symbolic link there counts as a file there, dangling or not.
        const QFileInfo there(target);
        // exists() follows a link and is false when its target is gone, so the link itself has to
        // be asked for as well.
        if (there.exists() || there.isSymLink()) {
            // The question is put only in ask mode; with skip both alternatives are false and the
            // file is left as it is.
            const bool replace =
                existing == QLatin1String("replace") ||
                (existing == QLatin1String("ask") &&
                 Terminal::confirm(QStringLiteral("%1 is in %2 already. Replace it?").arg(local, folder)));
            if (!replace) {
                skip(f, QStringLiteral("already in %1").arg(QDir::toNativeSeparators(folder)));
                continue;
            }
        }
        Terminal::Progress bar(local);
        CameraFiles::Progress onProgress;
        if (progress)
            onProgress = [&bar](qint64 received, qint64 total) { bar.update(received, total); };
        // Makes unreachable() below speak of this transfer and not of an earlier call.
        m_controller->resetErrors();
        QString error;
        bool sized = false;
        // The listed size is passed on only if it is a whole number of at least 0. "1048576" is
        // used as it is, while "12 MB" or an empty text does not parse and becomes -1.
        const qint64 listedSize = f.size.trimmed().toLongLong(&sized);
        const CameraFiles::SaveResult result = CameraFiles::save(f.uri, target, onProgress, &g_interrupted, nullptr,
                                                                 &error, sized && listedSize >= 0 ? listedSize : -1);
        if (progress)
            bar.finish();
        // An unconfirmed file is in place too, so it counts as saved and the run goes on; just its
        // sizeConfirmed entry and the printed line differ.
        const bool placed =
            result == CameraFiles::SaveResult::Saved || result == CameraFiles::SaveResult::SavedUnconfirmed;
        if (!placed) {
            finish();
            const QString nothing = QStringLiteral("nothing was written to %1").arg(QDir::toNativeSeparators(target));
            // The causes save() names itself come first. The unreachable flag is looked at after
            // them, so a full disk or an interrupt does not turn into kExitNoAnswer.
            if (result == CameraFiles::SaveResult::Cancelled)
                return fail(kExitFailed, 0, QStringLiteral("interrupted while saving %1; %2").arg(f.name, nothing));
            if (result == CameraFiles::SaveResult::NoSpace)
                return fail(kExitFailed, 0, QStringLiteral("%1 does not fit: %2; %3").arg(f.name, error, nothing));
            if (m_controller->unreachable())
                return fail(kExitNoAnswer, WWW_FAIL_SEND_REQUEST,
                            QStringLiteral("%1 did not arrive whole from %2; %3").arg(f.name, m_address, nothing));
            return fail(kExitFailed, 0, QStringLiteral("saving %1 failed: %2; %3").arg(f.name, error, nothing));
        }
        savedNames.insert(local);
        const bool confirmed = result == CameraFiles::SaveResult::Saved;
        // Path and size are taken from the file on disk, not from the camera's listing.
        saved.append(QJsonObject{{QStringLiteral("name"), f.name},
                                 {QStringLiteral("path"), QFileInfo(target).absoluteFilePath()},
                                 {QStringLiteral("size"), QFileInfo(target).size()},
                                 {QStringLiteral("sizeConfirmed"), confirmed}});
        print(
            confirmed
                ? QStringLiteral("saved %1").arg(QDir::toNativeSeparators(target))
                : QStringLiteral("saved %1 (size not confirmed by the camera)").arg(QDir::toNativeSeparators(target)));
    }
    finish();
    // With an incomplete listing the run fails even if each wanted file was saved, since --all
    // cannot have covered what was not listed. Skipped files alone do not make it fail.
    if (!m_listProblems.isEmpty())
        return fail(kExitFailed, 0, m_listProblems.join(QStringLiteral("; ")));
    return kExitOk;
}

// Looks up each name first and then deletes with a single call, so an unknown name stops the
// command while the card is still unchanged.
int CliApp::filesDelete()
{
    if (m_args.isEmpty())
        return usage(QStringLiteral("files delete needs the names of the files"));
    auto session = openSession();
    if (!session)
        return m_exit;
    QList<CameraFile> files;
    // Both kinds are needed because a name does not say which it is. After a partial listing, a
    // file that was listed can still be deleted.
    if (!listFiles(true, files) || !listFiles(false, files))
        return failed(QStringLiteral("listing the files"));
    // All names must be known before anything is deleted.
    QList<QVariantMap> items;
    QJsonArray deleted;
    for (const QString& name : std::as_const(m_args)) {
        const auto it = std::find_if(files.cbegin(), files.cend(), [&](const CameraFile& f) { return f.name == name; });
        if (it == files.cend())
            return fail(kExitFailed, 0, QStringLiteral("no file %1 on the camera; nothing was deleted").arg(name));
        // The URI comes from the listing and is not built from the name the user typed.
        items.append(QVariantMap{{QStringLiteral("name"), it->name}, {QStringLiteral("URI"), it->uri}});
        deleted.append(name);
    }
    // The listings may have left alerts behind; without this, a failed deletion could be reported
    // with their code.
    m_controller->resetErrors();
    if (!m_access->DeleteFiles(items))
        return failed(QStringLiteral("deleting"));
    // Printed after the one call for all files has succeeded, so no name is announced too early.
    for (const QString& name : std::as_const(m_args))
        print(QStringLiteral("deleted %1").arg(name));
    m_result.insert(QStringLiteral("deleted"), deleted);
    return kExitOk;
}

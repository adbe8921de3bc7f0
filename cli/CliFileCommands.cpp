// files list | get | delete: the memory card's videos and photos.
#include "CameraSession.h"
#include "CliApp.h"
#include "CliController.h"
#include "Terminal.h"

#include <KorvexCameraAccess.h>

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QVariantMap>

struct CliApp::CameraFile {
    QString name;
    QString uri;
    QString thumbnail;
    QString time;
    QString size;
    QString resolution;
    bool video = true;
};

int CliApp::cmdFiles()
{
    const QString action = m_args.isEmpty() ? QString() : m_args.takeFirst();
    if (action == QLatin1String("list"))
        return filesList();
    if (action == QLatin1String("get"))
        return filesGet();
    if (action == QLatin1String("delete"))
        return filesDelete();
    return usage(QStringLiteral("say files list, files get NAME... --to DIR or files delete NAME..."));
}

bool CliApp::listFiles(bool videos, QList<CameraFile>& files)
{
    m_controller->resetErrors();
    long start = 1;
    // Pages of a few entries each; stop when the camera's count is reached or
    // a page brings nothing new. The bound keeps a confused camera from
    // holding us for ever.
    for (int page = 0; page < 100000; ++page) {
        QStringList names, uris, thumbs, dates, sizes, resolutions;
        const bool ok = videos ? m_access->GetVideoList(names, uris, thumbs, dates, sizes, resolutions, start)
                               : m_access->GetPhotoList(names, uris, thumbs, dates, sizes, resolutions, start);
        if (!ok) {
            // No files at all reads as a successful empty count.
            return !m_controller->lastAlertCode() && !m_controller->unreachable() && !m_access->isLowBattery();
        }
        if (names.isEmpty())
            return !m_controller->lastAlertCode() && !m_controller->unreachable();
        for (qsizetype i = 0; i < names.size(); ++i)
            files.append({names[i], uris[i], thumbs[i], dates[i], sizes[i], resolutions[i], videos});
        start += static_cast<long>(names.size());
        if (start > m_access->getTotalCount())
            return true;
    }
    return true;
}

int CliApp::filesList()
{
    bool videos = optionSet(QStringLiteral("videos"));
    bool photos = optionSet(QStringLiteral("photos"));
    if (!m_args.isEmpty())
        return usage(QStringLiteral("files list takes no names"));
    if (!videos && !photos)
        videos = photos = true;
    auto session = openSession();
    if (!session)
        return m_exit;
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
    return kExitOk;
}

namespace {
struct Wanted {
    QString name;
    QString uri;
};
}   // namespace

int CliApp::filesGet()
{
    if (m_args.isEmpty())
        return usage(QStringLiteral("files get needs the names of the files"));
    if (!optionSet(QStringLiteral("to")))
        return usage(QStringLiteral("files get needs --to DIR"));
    const QString folder = optionValue(QStringLiteral("to"));
    // Names from the camera become file names only through the one mapping
    // that cannot leave the folder; check them all before any transfer.
    for (const QString& name : std::as_const(m_args))
        if (KorvexCameraAccess::localFileName(name) != name)
            return usage(QStringLiteral("%1 cannot be a file name in %2").arg(name, folder));
    if (!QDir().mkpath(folder))
        return fail(kExitFailed, 0, QStringLiteral("cannot make the folder %1").arg(folder));

    auto session = openSession();
    if (!session)
        return m_exit;
    QList<CameraFile> files;
    if (!listFiles(true, files) || !listFiles(false, files))
        return failed(QStringLiteral("listing the files"));

    const bool progress = !m_json && Terminal::stdoutIsTty();
    QJsonArray saved;
    for (const QString& name : std::as_const(m_args)) {
        const auto it = std::find_if(files.cbegin(), files.cend(), [&](const CameraFile& f) { return f.name == name; });
        if (it == files.cend()) {
            m_result.insert(QStringLiteral("saved"), saved);
            return fail(kExitFailed, 0, QStringLiteral("no file %1 on the camera").arg(name));
        }
        const QString local = KorvexCameraAccess::localFileName(it->name);
        const QString target = QDir(folder).filePath(local);
        Terminal::Progress bar(local);
        if (progress)
            m_access->SetHttpReqUploadCallback(&Terminal::Progress::callback, &bar, nullptr, nullptr);
        m_controller->resetErrors();
        const bool ok = m_access->SaveContentTo(it->uri, target);
        if (progress)
            bar.finish();
        if (!ok) {
            m_result.insert(QStringLiteral("saved"), saved);
            if (m_controller->lastAlertCode())
                return failed(QStringLiteral("saving %1").arg(name));
            const QString why = QStringLiteral("%1 did not arrive whole from %2; nothing was written to %3")
                                    .arg(name, m_address, QDir::toNativeSeparators(target));
            return m_controller->unreachable() ? fail(kExitNoAnswer, WWW_FAIL_SEND_REQUEST, why)
                                               : fail(kExitFailed, 0, why);
        }
        saved.append(QJsonObject{{QStringLiteral("name"), name},
                                 {QStringLiteral("path"), QFileInfo(target).absoluteFilePath()},
                                 {QStringLiteral("size"), QFileInfo(target).size()}});
        print(QStringLiteral("saved %1").arg(QDir::toNativeSeparators(target)));
    }
    m_result.insert(QStringLiteral("saved"), saved);
    return kExitOk;
}

int CliApp::filesDelete()
{
    if (m_args.isEmpty())
        return usage(QStringLiteral("files delete needs the names of the files"));
    auto session = openSession();
    if (!session)
        return m_exit;
    QList<CameraFile> files;
    if (!listFiles(true, files) || !listFiles(false, files))
        return failed(QStringLiteral("listing the files"));
    // All names must be known before anything is deleted.
    QList<QVariantMap> items;
    QJsonArray deleted;
    for (const QString& name : std::as_const(m_args)) {
        const auto it = std::find_if(files.cbegin(), files.cend(), [&](const CameraFile& f) { return f.name == name; });
        if (it == files.cend())
            return fail(kExitFailed, 0, QStringLiteral("no file %1 on the camera; nothing was deleted").arg(name));
        items.append(QVariantMap{{QStringLiteral("name"), it->name}, {QStringLiteral("URI"), it->uri}});
        deleted.append(name);
    }
    m_controller->resetErrors();
    if (!m_access->DeleteFiles(items))
        return failed(QStringLiteral("deleting"));
    for (const QString& name : std::as_const(m_args))
        print(QStringLiteral("deleted %1").arg(name));
    m_result.insert(QStringLiteral("deleted"), deleted);
    return kExitOk;
}

#pragma once
#include <SyncEngine.h>

#include <QCommandLineOption>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class CameraSession;
class CliController;
class KorvexCameraAccess;
class NuvolanCamera;
class QCommandLineParser;

// telmaron-cli: one command against the camera per run. Parses the command
// line, finds the camera, logs in (and always out again), runs the command
// and prints its result as text or, with --json, as one JSON document on
// stdout. Failures end in one line on stderr and a non-zero exit code.
class CliApp final {
public:
    enum Exit : int {
        kExitOk = 0,
        kExitFailed = 1,     // the camera refused or the work could not be done
        kExitUsage = 2,      // bad command line
        kExitNoAnswer = 3,   // the camera did not answer
    };

    CliApp();
    ~CliApp();
    CliApp(const CliApp&) = delete;
    CliApp& operator=(const CliApp&) = delete;

    // Durations and time-outs are finite seconds in (0, kMaxSeconds]: a week
    // is far beyond any stream or scan, and far inside what a deadline holds.
    static constexpr double kMaxSeconds = 7 * 24 * 3600;

    // arguments: the whole command line, program name first.
    int run(const QStringList& arguments);

private:
    struct Command {
        QString name;
        QString arguments;   // synopsis of the arguments after the name
        QString description;
        QList<QCommandLineOption> options;
        int (CliApp::*handler)();
    };
    static const QList<Command>& commands();
    static const Command* findCommand(const QString& name);
    static QString commandName(const QStringList& arguments);
    static QString generalHelp();

    int runCommand(const QStringList& arguments);
    int dispatch(const Command& command, const QStringList& arguments);

    // ---- command groups ----
    int cmdFind();
    int cmdStatus();
    int cmdPhoto();
    int cmdRecord();
    int cmdTimelapse();
    int cmdZoom();
    int cmdQuad();
    int cmdFiles();
    int cmdSettings();
    int cmdClock();
    int cmdCloud();
    int cmdFormat();
    int cmdReset();
    int cmdSnapshot();
    int cmdLive();
    int cmdSync();
    // sync with several --camera-address: each camera into a folder of its own.
    int cmdSyncAll(const QStringList& addresses, const QString& folder, const SyncEngine::Options& options,
                   bool dryRun);
    int cmdAutoSync();

    // files
    struct CameraFile;
    // False when the listing failed; a listing that stopped short adds its
    // line to m_listProblems (and "listComplete": false to the result).
    bool listFiles(bool videos, QList<CameraFile>& files);
    QStringList m_listProblems;
    int filesList();
    int filesGet();
    int filesDelete();
    // clock set with several cameras: each read to the second, set at the
    // minute's turn and checked (cli/CliClockCommand.cpp)
    int clockSetTogether(const QStringList& addresses);
    // The addresses given with --camera-address, each once, in their order.
    QStringList cameraAddresses() const;
    // settings and cloud
    int settingsGet();
    int settingsSet();
    int cloudGet();
    int cloudSet();
    // streaming
    int streamStart(bool untilFirstPicture);

    // ---- session ----
    // Asks the finder at the camera's address; fills m_ssid and m_mac.
    bool findCamera();
    // Finder, password, login. Null (with the exit code set) on failure.
    std::unique_ptr<CameraSession> openSession();
    // The saved password of the camera's network, only when the computer is
    // joined to a network of the name the camera gave.
    std::optional<QString> savedPassword();
    // The network this computer is joined to on the way to the camera.
    std::optional<QString> joinedNetwork();
    // --password, --password-file or --password-stdin; *failed after a usage
    // message.
    std::optional<QString> givenPassword(bool* failed);
    // The next line of standard input (password and KEY=- values, in the
    // order given); nullopt at its end.
    static std::optional<QString> stdinLine();
    std::optional<QString> typedPassword() const;
    bool confirmed(const QString& question);

    // ---- results ----
    void print(const QString& line);
    int usage(const QString& message);
    // A command reported failure: names the camera's code if an alert was
    // raised, says the camera did not answer after a transport failure, or
    // else says what failed.
    int failed(const QString& what);
    int failedCode(long code);
    int noAnswer();
    int fail(int exitCode, long code, const QString& message);
    // Ctrl-C or TERM arrived: the run ends as a failure does.
    int interrupted();
    // The option's seconds, or fallback when not given; nullopt (after a
    // usage message) when not a number in (0, kMaxSeconds].
    std::optional<double> secondsOption(const QString& name, double fallback);
    QString optionValue(const QString& name) const;
    bool optionSet(const QString& name) const;

    QString m_commandName;
    QStringList m_args;   // positional arguments after the command name
    std::unique_ptr<QCommandLineParser> m_parser;
    bool m_json = false;
    bool m_helpShown = false;   // help or version: no result document
    QJsonObject m_result;
    QStringList m_lines;
    int m_exit = kExitOk;   // set by fail()
    long m_errorCode = 0;
    QString m_errorText;

    QString m_address;
    QString m_ssid;
    QString m_mac;
    QString m_password;
    bool m_joinedLooked = false;
    std::optional<QString> m_joined;
    QString m_savedRefused;
    std::optional<QString> m_given;   // the password the command line gave   // why the saved password was not used
    std::shared_ptr<NuvolanCamera> m_camera;
    std::unique_ptr<CliController> m_controller;
    std::unique_ptr<KorvexCameraAccess> m_access;
};

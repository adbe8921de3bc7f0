/*
 * Turns one command line into one command run against a camera and an exit code. run() finds the
 * command's name, runCommand() looks it up in the table of commands(), and dispatch() parses the
 * options, builds the camera objects and calls the handler. Handlers that need a login go through
 * openSession(), which checks the camera, chooses a password and logs in. Output is gathered in
 * m_lines or m_result and written when the command ends, while failures go to stderr at once
 * through fail(), which also keeps them for the JSON document.
 */
#include "CliApp.h"

#include "CameraSession.h"
#include "CliController.h"
#include "InterruptCancels.h"
#include "Terminal.h"

#include <CameraConfig.h>
#include <KorvexCameraAccess.h>
#include <Localization.h>
#include <Log.h>
#include <NuvolanCamera.h>
#include <RtspClient.h>
#include <SavedPasswords.h>

#include <NetworkManagerWiFi.h>
#include <QCommandLineParser>
#include <QFile>
#include <QJsonDocument>
#include <cmath>
#include <csignal>
#include <cstdio>

namespace {
constexpr const char* kProgram = "telmaron-cli";

// Converts to the locale's encoding, so characters it lacks are lost, and a NUL inside the text
// would end the output there. The flush keeps stdout and stderr in the order they were written
// when both go to the same place.
void writeTo(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fflush(stream);
}

// Options every command takes.
QList<QCommandLineOption> globalOptions()
{
    // An option declared here is accepted by each command's parser and listed by generalHelp().
    // The default address and ports in the texts come from CameraConfig's constants, so the help
    // follows when those change.
    return {
        QCommandLineOption(
            QStringLiteral("camera-address"),
            QStringLiteral("The camera's address (default %1; env TELMARON_CAMERA_ADDRESS). sync takes it once "
                           "per camera.")
                .arg(QLatin1String(CameraConfig::kDefaultCameraAddress)),
            QStringLiteral("address")),
        QCommandLineOption(QStringLiteral("password"),
                           QStringLiteral("The camera's password; every user of the computer can read it in the "
                                          "process list, so prefer --password-file or --password-stdin. Without "
                                          "any of them the saved password of the joined network is used when the "
                                          "camera has that name, or it is asked for on a terminal."),
                           QStringLiteral("password")),
        QCommandLineOption(QStringLiteral("password-file"),
                           QStringLiteral("Read the camera's password from the first line of this file."),
                           QStringLiteral("file")),
        QCommandLineOption(QStringLiteral("password-stdin"),
                           QStringLiteral("Read the camera's password from the first line of standard input.")),
        QCommandLineOption(QStringLiteral("http-port"),
                           QStringLiteral("The camera's HTTP port (default %1; env TELMARON_HTTP_PORT).")
                               .arg(CameraConfig::kDefaultHttpPort),
                           QStringLiteral("port")),
        QCommandLineOption(QStringLiteral("rtsp-port"),
                           QStringLiteral("The camera's RTSP port, for snapshot and live (default %1; env "
                                          "TELMARON_RTSP_PORT).")
                               .arg(CameraConfig::kDefaultRtspPort),
                           QStringLiteral("port")),
        QCommandLineOption(QStringLiteral("cloud-mask"),
                           QStringLiteral("The one-byte key of the cloud settings document (env TELMARON_CLOUD_MASK)."),
                           QStringLiteral("mask")),
        QCommandLineOption(QStringLiteral("json"), QStringLiteral("Print one JSON document on stdout.")),
        QCommandLineOption(QStringLiteral("verbose"), QStringLiteral("Copy the diagnostic log to stderr.")),
    };
}

// Only format and reset declare this option; for the other commands the parser refuses --yes as
// unknown.
QCommandLineOption yesOption()
{
    return QCommandLineOption(QStringLiteral("yes"), QStringLiteral("Do not ask for confirmation."));
}

// Shared by snapshot and live. The 1600 stands only in the help text: the option has no default
// value of its own, so an unset --rtp-port reads as an empty string.
QList<QCommandLineOption> streamOptions()
{
    return {QCommandLineOption(QStringLiteral("rtp-port"),
                               QStringLiteral("First local RTP port of the session (default 1600)."),
                               QStringLiteral("port"))};
}

// Options whose value is the next argument: needed to find the command name
// before the command's own parser exists.
QStringList valueOptions()
{
    QStringList names;
    // An option without a value name is a plain flag and is left out, since the argument after it
    // is not its value. The dashes are put back because names() gives bare names: "password"
    // becomes "--password", as it appears on the command line.
    auto add = [&](const QList<QCommandLineOption>& options) {
        for (const auto& o : options)
            if (!o.valueName().isEmpty())
                for (const QString& n : o.names())
                    names.append((n.size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + n);
    };
    add(globalOptions());
    add(streamOptions());
    names << QStringLiteral("--to") << QStringLiteral("--existing") << QStringLiteral("--out")
          << QStringLiteral("--seconds") << QStringLiteral("--save-h264") << QStringLiteral("--save-wav")
          << QStringLiteral("--record") << QStringLiteral("--serve-rtsp") << QStringLiteral("--timeout")
          << QStringLiteral("--device");
    return names;
}
}   // namespace

CliApp::CliApp() = default;
// Defaulted here rather than in the class, since deleting what the unique_ptr members own needs
// the full types that the includes above bring in.
CliApp::~CliApp() = default;

// The table is built on the first call and kept until the program ends, so references and pointers
// into it stay valid. Each row holds the name, the argument pattern for the help, the description,
// the command's own options and the handler. The order of the rows is the order in the general
// help.
const QList<CliApp::Command>& CliApp::commands()
{
    static const QList<Command> list = [] {
        // A template, not an option in use: %1 is still open in its description. quad fills in 15
        // and snapshot 10 when they copy it. Those numbers are only help text, so the handler has
        // to supply the same value when the option is not given.
        const QCommandLineOption timeout(QStringLiteral("timeout"),
                                         QStringLiteral("Seconds to wait (default %1; more than 0, at most 604800)."),
                                         QStringLiteral("seconds"));
        QList<Command> c;
        c.append({QStringLiteral("find"),
                  QString(),
                  QStringLiteral("Ask the camera for its network name and MAC text (no login)."),
                  {},
                  &CliApp::cmdFind});
        c.append({QStringLiteral("status"),
                  QString(),
                  QStringLiteral("Show the camera's state: battery, zoom, recording, card."),
                  {},
                  &CliApp::cmdStatus});
        c.append({QStringLiteral("photo"), QString(), QStringLiteral("Take a photo."), {}, &CliApp::cmdPhoto});
        c.append({QStringLiteral("record"),
                  QStringLiteral("start|stop"),
                  QStringLiteral("Start or stop a video recording."),
                  {},
                  &CliApp::cmdRecord});
        c.append({QStringLiteral("timelapse"),
                  QStringLiteral("start|stop"),
                  QStringLiteral("Start or stop a time-lapse photo series."),
                  {},
                  &CliApp::cmdTimelapse});
        c.append({QStringLiteral("zoom"),
                  QStringLiteral("in|out"),
                  QStringLiteral("Change the digital zoom by one step."),
                  {},
                  &CliApp::cmdZoom});
        // Only the text before the first line break appears in the general help; the usage lines
        // after it are shown by 'files --help'. A first line therefore has to make sense alone.
        c.append({QStringLiteral("files"),
                  QStringLiteral("list|get|delete [NAME...]"),
                  QStringLiteral("List the files on the memory card, save files to a folder, or delete files.\n"
                                 "  files list [--videos|--photos]\n  files get NAME... --to DIR [--existing WHAT]\n"
                                 "  files get --all [--videos|--photos] --to DIR [--existing WHAT]\n"
                                 "  files delete NAME..."),
                  {QCommandLineOption(QStringLiteral("videos"), QStringLiteral("Videos only (list, get --all).")),
                   QCommandLineOption(QStringLiteral("photos"), QStringLiteral("Photos only (list, get --all).")),
                   QCommandLineOption(QStringLiteral("all"), QStringLiteral("Save every file (of the kind).")),
                   QCommandLineOption(QStringLiteral("to"), QStringLiteral("Folder to save the files in."),
                                      QStringLiteral("dir")),
                   QCommandLineOption(QStringLiteral("existing"),
                                      QStringLiteral("What to do with a file already in the folder: ask, skip or "
                                                     "replace (default with --all: ask on a terminal, skip otherwise; "
                                                     "with names: replace). Names that cannot be file names are "
                                                     "skipped."),
                                      QStringLiteral("what"))},
                  &CliApp::cmdFiles});
        c.append({QStringLiteral("sync"),
                  QString(),
                  QStringLiteral("Bring the card's new files into a folder. A file of the same name and size is left "
                                 "alone, one of another size is kept and the new one saved beside it; an interrupted "
                                 "download continues where it stopped. Exit 1 names the files that failed. With "
                                 "several --camera-address, each camera goes into DIR/<camera name>/ (the same name "
                                 "twice: \" (2)\"); exit 0 only when every camera's files are all in the folder, 3 "
                                 "when a camera did not answer."),
                  {QCommandLineOption(QStringLiteral("to"), QStringLiteral("The folder."), QStringLiteral("dir")),
                   QCommandLineOption(QStringLiteral("videos"), QStringLiteral("Videos only.")),
                   QCommandLineOption(QStringLiteral("photos"), QStringLiteral("Photos only.")),
                   QCommandLineOption(QStringLiteral("again"),
                                      QStringLiteral("Fetch again files synced before and since renamed or deleted.")),
                   QCommandLineOption(QStringLiteral("dry-run"), QStringLiteral("Show the plan, transfer nothing.")),
                   QCommandLineOption(QStringLiteral("by-day"),
                                      QStringLiteral("Put new files into a folder per day (YYYY-MM-DD) by the time "
                                                     "the camera lists for them; files synced before stay where "
                                                     "they are."))},
                  &CliApp::cmdSync});
        c.append(
            {QStringLiteral("autosync"),
             QStringLiteral("add|list|remove|run [SSID]"),
             QStringLiteral("Sync a camera by itself whenever it is switched on near the computer.\n"
                            "  autosync add SSID --to DIR [--videos|--photos] [--by-day] [--device IFACE]\n"
                            "  autosync list\n  autosync remove SSID\n  autosync run [--once]\n"
                            "A camera can be added once its network's password is saved. 'run' watches the "
                            "Wi-Fi (NetworkManager): when a camera of the list is in range and no window holds "
                            "a camera, it joins the camera's network (never as the default route), syncs into "
                            "the folder, and activates the previous connection again. --once looks once and "
                            "ends."),
             {QCommandLineOption(QStringLiteral("to"), QStringLiteral("The folder (add)."), QStringLiteral("dir")),
              QCommandLineOption(QStringLiteral("videos"), QStringLiteral("Videos only (add).")),
              QCommandLineOption(QStringLiteral("photos"), QStringLiteral("Photos only (add).")),
              QCommandLineOption(QStringLiteral("by-day"), QStringLiteral("New files into a folder per day (add).")),
              QCommandLineOption(QStringLiteral("device"),
                                 QStringLiteral("The Wi-Fi interface to join with (add; default: the first)."),
                                 QStringLiteral("iface")),
              QCommandLineOption(QStringLiteral("once"),
                                 QStringLiteral("One look at what is in range, then end (run)."))},
             &CliApp::cmdAutoSync});
        c.append({QStringLiteral("settings"),
                  QStringLiteral("get|set [KEY=VALUE...]"),
                  QStringLiteral("Read or change the camera's settings. Keys: Sound (ON, OFF), VIDEO_MODE (VIDEO, "
                                 "ENDLESS_REC, VIDEO_TIME_LAPSE, VIDEO_EFFECTS, VIDEO_PHOTO, HIGH_SPEED), PHOTO_MODE "
                                 "(PHOTO, BURST, PHOTO_TIME_LAPSE), Time (yyyy-MM-ddTHH:mm), ID (the network name, "
                                 "beginning with QLT-) and Password (8 to 32 characters)."),
                  {},
                  &CliApp::cmdSettings});
        c.append({QStringLiteral("clock"),
                  QStringLiteral("get|set [yyyy-MM-ddTHH:mm]"),
                  QStringLiteral("Read the camera's clock, or set it (to the computer's time when no time is given). "
                                 "With several --camera-address, set each of them to the computer's time to the "
                                 "second (read, set at a minute's turn, checked a minute later) and print each "
                                 "camera's offset before and after."),
                  {},
                  &CliApp::cmdClock});
        c.append({QStringLiteral("cloud"),
                  QStringLiteral("get|set [KEY=VALUE...]"),
                  QStringLiteral("Read or change the cloud-streaming accounts and access points. Keys: "
                                 "Ustream.USERNAME, Ustream.PASSWORD, Ustream.EMAIL, Ustream.NEW, Youtube.USERNAME, "
                                 "Youtube.PASSWORD, APn.SSID, APn.PASSWORD, APn.CIPHER, APn.CloudACTIVE (n from 1; "
                                 "one past the last adds an access point) and APn= (removes access point n). "
                                 "Passwords are never shown."),
                  {},
                  &CliApp::cmdCloud});
        c.append({QStringLiteral("format"),
                  QString(),
                  QStringLiteral("Erase the camera's memory card."),
                  {yesOption(),
                   QCommandLineOption(QStringLiteral("only-if-synced"),
                                      QStringLiteral("Format only when every file of the card is in this folder at "
                                                     "its size; otherwise send nothing, name what is missing and exit "
                                                     "1."),
                                      QStringLiteral("dir"))},
                  &CliApp::cmdFormat});
        c.append({QStringLiteral("reset"),
                  QString(),
                  QStringLiteral("Restore the camera's factory settings."),
                  {yesOption()},
                  &CliApp::cmdReset});
        c.append({QStringLiteral("quad"),
                  QStringLiteral("scan"),
                  QStringLiteral("Let the camera scan for other cameras' networks around it."),
                  {QCommandLineOption(timeout.names(), timeout.description().arg(15), timeout.valueName())},
                  &CliApp::cmdQuad});
        QList<QCommandLineOption> snapshot = streamOptions();
        snapshot.append(
            QCommandLineOption(QStringLiteral("out"), QStringLiteral("PNG file to write."), QStringLiteral("file")));
        snapshot.append(QCommandLineOption(timeout.names(), timeout.description().arg(10), timeout.valueName()));
        c.append({QStringLiteral("snapshot"), QString(),
                  QStringLiteral("Save the first whole picture of the live stream as a PNG file."), snapshot,
                  &CliApp::cmdSnapshot});
        QList<QCommandLineOption> live = streamOptions();
        // Unlike the timeouts, this one carries its default in the parser: reading the value gives
        // "5" even when --seconds was not typed, though isSet() is then still false.
        live.append(QCommandLineOption(QStringLiteral("seconds"),
                                       QStringLiteral("Seconds to receive (default 5; more than 0, at most 604800)."),
                                       QStringLiteral("n"), QStringLiteral("5")));
        live.append(QCommandLineOption(QStringLiteral("save-h264"),
                                       QStringLiteral("Write the H.264 byte stream to a file."),
                                       QStringLiteral("file")));
        live.append(QCommandLineOption(QStringLiteral("save-wav"),
                                       QStringLiteral("Write the decoded sound to a WAV file."),
                                       QStringLiteral("file")));
        live.append(QCommandLineOption(
            QStringLiteral("record"),
            QStringLiteral("Record the camera's picture and sound as they came, without re-encoding, for --seconds "
                           "from the first key picture: fragmented MP4 (.mp4, .m4v, .mov) or Matroska (.mkv). The "
                           "file is FILE.part until complete; an existing FILE is never replaced."),
            QStringLiteral("file")));
        live.append(QCommandLineOption(
            QStringLiteral("serve-rtsp"),
            QStringLiteral("Share the camera's picture and sound as they came, without re-encoding, as "
                           "rtsp://ADDR:PORT/live while the command runs; players on this computer read it at once. "
                           "ADDR defaults to 127.0.0.1 (loopback only)."),
            QStringLiteral("[addr:]port")));
        c.append({QStringLiteral("live"), QString(),
                  QStringLiteral("Receive the live stream for a while and report pictures and audio frames decoded "
                                 "and lost."),
                  live, &CliApp::cmdLive});
        return c;
    }();
    return list;
}

// The match is exact, capitals included. The result points into the static table and needs no
// freeing; null means that there is no such command.
const CliApp::Command* CliApp::findCommand(const QString& name)
{
    for (const Command& c : commands())
        if (c.name == name)
            return &c;
    return nullptr;
}

// Finds the first argument that is neither an option nor an option's value. For "telmaron-cli
// --password-file pw.txt files list" it skips --password-file together with pw.txt and returns
// "files"; without the skip, pw.txt would be taken for the command. An empty result means that no
// command was given.
QString CliApp::commandName(const QStringList& arguments)
{
    const QStringList withValue = valueOptions();
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments.at(i);
        // After "--" nothing counts as an option, so the next argument is the command whatever it
        // looks like. With nothing behind it there is no command.
        if (a == QLatin1String("--"))
            return i + 1 < arguments.size() ? arguments.at(i + 1) : QString();
        if (a.startsWith(QLatin1Char('-'))) {
            // Only the separate form uses up another argument. "--http-port=8080" carries its
            // value inside, does not equal the listed "--http-port", and so is skipped alone.
            if (withValue.contains(a))
                ++i;
            continue;
        }
        return a;
    }
    return {};
}

QString CliApp::generalHelp()
{
    QString text = QStringLiteral("Usage: %1 [options] <command> [arguments]\n\n"
                                  "Remote control for QLT Wi-Fi action cameras.\n\nCommands:\n")
                       .arg(QLatin1String(kProgram));
    // The arg() call with several values fills all places in one pass, so a percent sign inside a
    // description is not taken for another place to fill.
    for (const Command& c : commands())
        text += QStringLiteral("  %1 %2\n      %3\n")
                    .arg(c.name, c.arguments, c.description.section(QLatin1Char('\n'), 0, 0));
    text += QStringLiteral("\nOptions of every command:\n");
    for (const auto& o : globalOptions())
        text +=
            QStringLiteral("  --%1%2\n      %3\n")
                .arg(o.names().constFirst(),
                     o.valueName().isEmpty() ? QString() : QStringLiteral(" <%1>").arg(o.valueName()), o.description());
    text += QStringLiteral("\n'%1 <command> --help' describes one command; '%1 --version' prints the version.\n")
                .arg(QLatin1String(kProgram));
    return text;
}

// The one place where results reach stdout. Exactly one form is written: the JSON document, the
// gathered lines, or, when help or the version was already printed, nothing more.
int CliApp::run(const QStringList& arguments)
{
    // Looked up in the raw arguments, because a usage error can come before any parser exists, or
    // from the parser itself, and must still be reported as JSON.
    m_json = arguments.contains(QStringLiteral("--json"));
    // Set before the command runs, since usage() needs the name to choose its hint and the JSON
    // document repeats it even when the command is unknown.
    m_commandName = commandName(arguments);
    const int exitCode = runCommand(arguments);
    if (m_helpShown)
        return exitCode;

    // With --json every run prints one document, usage errors included.
    if (m_json) {
        // Starts from what the handler put into m_result. "ok", "command" and, on failure, "error"
        // are inserted afterwards and replace members of the same name, so a handler must not use
        // these names for its own data.
        QJsonObject doc = m_result;
        doc.insert(QStringLiteral("ok"), exitCode == kExitOk);
        doc.insert(QStringLiteral("command"), m_commandName);
        if (exitCode != kExitOk)
            doc.insert(QStringLiteral("error"), QJsonObject{{QStringLiteral("code"), static_cast<qint64>(m_errorCode)},
                                                            {QStringLiteral("text"), m_errorText}});
        writeTo(stdout, QString::fromUtf8(QJsonDocument(doc).toJson(QJsonDocument::Indented)));
    } else if (!m_lines.isEmpty()) {
        // Lines gathered before a failure are still written, so a command that stops half-way
        // shows what it got done. With --json they are not printed at all; a handler has to put
        // its data into m_result for that case.
        writeTo(stdout, m_lines.join(QLatin1Char('\n')) + QLatin1Char('\n'));
    }
    return exitCode;
}

int CliApp::runCommand(const QStringList& arguments)
{
    // --help and --version are answered here only when no command was named. With a command,
    // --help is left to dispatch(), which prints that command's own help; --version is not
    // declared there and counts as an unknown option.
    if (m_commandName.isEmpty()) {
        if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
            // Tells run() to add nothing, so that even with --json the help stays plain text
            // without a document behind it.
            m_helpShown = true;
            writeTo(stdout, generalHelp());
            return kExitOk;
        }
        if (arguments.contains(QStringLiteral("--version"))) {
            m_helpShown = true;
            writeTo(stdout,
                    QStringLiteral("%1 %2\n%3\n")
                        .arg(QLatin1String(kProgram), QStringLiteral(TM_APP_VERSION), QStringLiteral(TM_LICENSE_LINE)));
            return kExitOk;
        }
        return usage(QStringLiteral("no command given"));
    }
    const Command* command = findCommand(m_commandName);
    if (!command)
        return usage(QStringLiteral("unknown command: %1").arg(m_commandName));
    return dispatch(*command, arguments);
}

// The steps go from cheap to costly: parsing, help and configuration can all end the run before a
// camera object is made. The camera comes before the controller that shares it, and the password
// is settled before the handler starts.
int CliApp::dispatch(const Command& command, const QStringList& arguments)
{
    m_parser = std::make_unique<QCommandLineParser>();
    QCommandLineParser& p = *m_parser;
    p.setApplicationDescription(command.description);
    p.addHelpOption();
    p.addOptions(globalOptions());
    p.addOptions(command.options);
    // Declared for the help text only, which then shows for example "files list|get|delete
    // [NAME...]". The parser does not check the number or the wording of positional arguments;
    // that is left to the handlers.
    p.addPositionalArgument(command.name, QStringLiteral("The command."),
                            command.name + QLatin1Char(' ') + command.arguments);
    // parse() and not process(): the latter prints its own message and ends the program on an
    // error, and run() would never get to write the JSON document.
    if (!p.parse(arguments))
        return usage(p.errorText());
    // Answered before the configuration is applied, so a bad port value, for instance, does not
    // keep the help from being shown.
    if (p.isSet(QStringLiteral("help"))) {
        m_helpShown = true;
        writeTo(stdout, p.helpText());
        return kExitOk;
    }
    // The positional arguments still begin with the command's name. After its removal "files get
    // V0001.MP4" leaves "get" and "V0001.MP4", which is what a handler finds in m_args.
    m_args = p.positionalArguments();
    m_args.removeFirst();   // the command name

    QString error;
    // Gets the raw arguments without the program's name. It has to run before defaultAddress() is
    // asked below, since the address is not taken from the parser here.
    if (!CameraConfig::apply(arguments.mid(1), &error))
        return usage(error);
    // Switched off before the camera objects are made, so that their messages do not mix with the
    // command's own on stderr.
    if (!p.isSet(QStringLiteral("verbose")))
        Log::setStderrEnabled(false);

    m_address = CameraConfig::defaultAddress();
    m_camera = std::make_shared<NuvolanCamera>();
    m_camera->setIpAddress(m_address);
    m_controller = std::make_unique<CliController>(m_camera);
    m_controller->setCurrentPage(1);
    m_controller->install();
    m_access = std::make_unique<KorvexCameraAccess>();
    // An empty path and the stripped slash leave just the base address, without a "/" at its end.
    m_access->setWiFiCamURL(KorvexCameraAccess::cameraUrl(m_address, QString()).toString(QUrl::StripTrailingSlash));

    // Ctrl-C and TERM end the command the way a failure does; a file cut by
    // a size limit is a write error to report, not a reason to die.
    // The password is read before any KEY=- value: standard input gives the
    // password first.
    bool badOption = false;
    m_given = givenPassword(&badOption);
    // givenPassword() has already reported the error through usage(), which left the exit code in
    // m_exit.
    if (badOption)
        return m_exit;

    // Must have a name: an unnamed temporary would be gone at the semicolon, but this has to last
    // while the handler runs.
    const InterruptCancels interrupts;
    // With the signal ignored, a write beyond the file size limit fails with EFBIG and reaches the
    // ordinary error handling of the code that writes.
    std::signal(SIGXFSZ, SIG_IGN);
    const int result = (this->*command.handler)();

    // The client goes before the controller it reports to.
    m_access.reset();
    return result;
}

// ---- session ----

bool CliApp::findCamera()
{
    // Clears what an earlier request left behind, so that unreachable() below speaks of this check
    // alone.
    m_controller->resetErrors();
    if (!m_access->CheckCameraExist()) {
        if (m_controller->unreachable())
            noAnswer();
        else
            failed(QStringLiteral("the camera check"));
        return false;
    }
    // Read only after a successful check. The name decides which saved password is looked up and
    // what the prompt and messages call the camera.
    m_ssid = m_camera->getWifiId();
    m_mac = m_camera->getMACAddr();
    return true;
}

// Asks NetworkManager once and keeps the answer. The separate flag is needed because "no network"
// is an answer too: testing m_joined alone would repeat the query each time.
std::optional<QString> CliApp::joinedNetwork()
{
    if (!m_joinedLooked) {
        m_joinedLooked = true;
        m_joined = NetworkManagerWiFi().ssidReaching(m_address);
    }
    return m_joined;
}

// Gives a password only when three things hold: the camera told its name, a password that is not
// empty is saved under it, and the computer is joined to that network. In the other cases the
// result is empty and openSession() goes on to ask on the terminal.
std::optional<QString> CliApp::savedPassword()
{
    if (m_ssid.isEmpty())
        return std::nullopt;
    const SavedPasswords store(SavedPasswords::defaultFolder());
    const auto saved = store.readPassword(m_ssid);
    if (!saved || saved->isEmpty())
        return std::nullopt;
    // The name is the camera's own word: anyone on its network may answer
    // with the name of another saved network. Its password goes out only
    // when this computer is joined to that very network.
    const std::optional<QString> joined = joinedNetwork();
    // An empty optional also differs from the name, so "not joined" is refused in the same way as
    // "joined to another network". The reason is kept in m_savedRefused, because openSession()
    // repeats it if no other password turns up.
    if (joined != m_ssid) {
        m_savedRefused =
            QStringLiteral("the saved password of %1 is not used: the computer is %2")
                .arg(Terminal::escaped(m_ssid), joined ? QStringLiteral("joined to %1").arg(Terminal::escaped(*joined))
                                                       : QStringLiteral("not joined to that network"));
        writeTo(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(kProgram), m_savedRefused));
        return std::nullopt;
    }
    return *saved;
}

// Tells the end of input from an empty line: the first gives no value, the second a value that is
// an empty string.
std::optional<QString> CliApp::stdinLine()
{
    QString line;
    if (!Terminal::readLine(&line))
        return std::nullopt;
    return line;
}

// Three outcomes: a password, no value with *failed false (none of the options was given, so other
// sources may be tried), or no value with *failed true (the error is already reported and the run
// has to end).
std::optional<QString> CliApp::givenPassword(bool* failed)
{
    *failed = false;
    // Counts the options in use: --password together with --password-stdin makes 2 and is refused,
    // rather than one silently winning over the other.
    const int ways = int(optionSet(QStringLiteral("password"))) + int(optionSet(QStringLiteral("password-file"))) +
                     int(optionSet(QStringLiteral("password-stdin")));
    if (ways > 1) {
        usage(QStringLiteral("give one of --password, --password-file and --password-stdin"));
        *failed = true;
        return std::nullopt;
    }
    if (optionSet(QStringLiteral("password")))
        return optionValue(QStringLiteral("password"));
    if (optionSet(QStringLiteral("password-stdin"))) {
        if (auto line = stdinLine())
            return line;
        usage(QStringLiteral("--password-stdin: standard input ended before a password"));
        *failed = true;
        return std::nullopt;
    }
    if (optionSet(QStringLiteral("password-file"))) {
        const QString path = optionValue(QStringLiteral("password-file"));
        QFile f(path);
        if (!f.open(QIODevice::ReadOnly)) {
            usage(QStringLiteral("--password-file: cannot read %1: %2").arg(path, f.errorString()));
            *failed = true;
            return std::nullopt;
        }
        // Reads at most 4096 bytes and takes off the line end of either kind: "abc\r\n" becomes
        // "abc". Spaces stay, as they may belong to the password. An empty first line gives an
        // empty password, which still counts as given, so neither the saved one nor the prompt is
        // tried.
        QByteArray first = f.readLine(4096);
        while (first.endsWith('\n') || first.endsWith('\r'))
            first.chop(1);
        return QString::fromUtf8(first);
    }
    return std::nullopt;
}

// No value when standard input is not a terminal, so a script gets an error instead of waiting at
// a prompt.
std::optional<QString> CliApp::typedPassword() const
{
    if (!Terminal::stdinIsTty())
        return std::nullopt;
    const QString typed =
        Terminal::readSecret(QStringLiteral("Password for %1: ").arg(m_ssid.isEmpty() ? m_address : m_ssid));
    // A null text means that nothing was entered; an empty one is passed on as a password like any
    // other.
    return typed.isNull() ? std::nullopt : std::optional<QString>(typed);
}

// Returns a logged-in session, or null once the failure is recorded by fail(), so a caller that
// gets null has only to return m_exit. The camera check comes first because the saved password is
// looked up by the name it delivers.
std::unique_ptr<CameraSession> CliApp::openSession()
{
    if (!findCamera())
        return nullptr;
    // The password given, else the saved one of the camera's network, else
    // typed on a terminal (also when the saved one is no longer right).
    std::optional<QString> given = m_given;
    // Remembers where the password came from: only a saved one that proves wrong is followed by a
    // prompt. A wrong password from the options or the keyboard ends the attempt.
    bool fromStore = false;
    if (!given) {
        given = savedPassword();
        fromStore = given.has_value();
    }
    if (!given)
        given = typedPassword();
    if (!given) {
        fail(kExitUsage, 0,
             QStringLiteral("no password for %1: give --password-file, --password-stdin or --password%2")
                 .arg(m_ssid.isEmpty() ? m_address : Terminal::escaped(m_ssid),
                      m_savedRefused.isEmpty() ? QStringLiteral(", or save one for its network")
                                               : QStringLiteral(" (%1)").arg(m_savedRefused)));
        return nullptr;
    }
    // The prompt may have waited a long time. An interrupt raised meanwhile stops here, before any
    // password is sent.
    if (InterruptCancels::raised()) {
        interrupted();
        return nullptr;
    }
    // The session holds a reference to *m_access, which dispatch() destroys right after the
    // handler. A handler must therefore let its session go before it returns, or the logout would
    // use a client that no longer exists.
    auto session = std::make_unique<CameraSession>(*m_access);
    m_controller->resetErrors();
    m_password = *given;
    long result = session->login(m_password);
    // -1 is the camera's "wrong password". Without a terminal typedPassword() gives nothing, the
    // result stays -1 and is reported below. The second login runs on the same session object, so
    // its result alone decides whether there will be a logout.
    if (result == -1 && fromStore) {
        if (const auto typed = typedPassword()) {
            m_controller->resetErrors();
            m_password = *typed;
            result = session->login(m_password);
        }
    }
    if (result == 1) {
        // Leaves the handler a clean slate: an alert from the first, refused login would otherwise
        // be reported by failed() as the cause of a later error.
        m_controller->resetErrors();
        if (InterruptCancels::raised()) {
            interrupted();
            return nullptr;   // logs out
        }
        return session;
    }
    // Negative results are error codes with a text of their own. Of the rest, such as 3, a request
    // that got no answer is told apart from a reply that was not a success, since the two end with
    // different exit codes.
    if (result < 0)
        failedCode(result);
    else if (m_controller->unreachable())
        noAnswer();
    else
        fail(kExitFailed, result, QStringLiteral("the camera did not accept the login"));
    return nullptr;
}

// With --yes, or when standard input is not a terminal, the answer is yes without a question. A
// caller in a script thus goes ahead even without --yes.
bool CliApp::confirmed(const QString& question)
{
    if (optionSet(QStringLiteral("yes")) || !Terminal::stdinIsTty())
        return true;
    return Terminal::confirm(question);
}

// ---- results ----

// Human-readable lines carry camera text (file and network names, status
// values): its control characters are shown, never acted on. JSON escapes
// them itself.
void CliApp::print(const QString& line) { m_lines.append(Terminal::escaped(line, true)); }

// Needs the parser that dispatch() makes, so it cannot be used before that. For an option given
// more than once this is the last value.
QString CliApp::optionValue(const QString& name) const { return m_parser->value(name); }

bool CliApp::optionSet(const QString& name) const { return m_parser->isSet(name); }

// Writes the message at once and keeps code and text for run()'s JSON document; a later call
// replaces both. The exit code is returned so that a handler can write "return fail(...)", and
// stays in m_exit for functions that return something else.
int CliApp::fail(int exitCode, long code, const QString& message)
{
    m_exit = exitCode;
    m_errorCode = code;
    m_errorText = message;
    writeTo(stderr, QStringLiteral("%1: %2\n").arg(QLatin1String(kProgram), Terminal::escaped(message, true)));
    return exitCode;
}

// For mistakes on the command line. The hint names the command's own help only if the command
// exists: after "files --bogus" it is 'telmaron-cli files --help', after an unknown command
// 'telmaron-cli --help'.
int CliApp::usage(const QString& message)
{
    const int code = fail(kExitUsage, 0, message);
    writeTo(stderr, m_commandName.isEmpty() || !findCommand(m_commandName)
                        ? QStringLiteral("Try '%1 --help'.\n").arg(QLatin1String(kProgram))
                        : QStringLiteral("Try '%1 %2 --help'.\n").arg(QLatin1String(kProgram), m_commandName));
    return code;
}

int CliApp::interrupted() { return fail(kExitFailed, 0, QStringLiteral("interrupted")); }

// No value means that the error is already reported and the caller should return m_exit. The
// fallback is returned as it is, without the range check.
std::optional<double> CliApp::secondsOption(const QString& name, double fallback)
{
    if (!optionSet(name))
        return fallback;
    bool ok = false;
    const double seconds = optionValue(name).toDouble(&ok);
    // Not a number, infinite or beyond a week would leave the run without an end.
    if (!ok || !std::isfinite(seconds) || seconds <= 0 || seconds > kMaxSeconds) {
        usage(QStringLiteral("--%1 takes seconds, more than 0 and at most %2").arg(name).arg(kMaxSeconds, 0, 'f', 0));
        return std::nullopt;
    }
    return seconds;
}

// The text is looked up by a key made from the code, sign included: -7 gives "ErrorCode_-7". The
// number is printed in front of it, so the message still identifies the error whatever the text
// says.
int CliApp::failedCode(long code)
{
    const QString key = QStringLiteral("ErrorCode_%1").arg(code);
    return fail(kExitFailed, code, QStringLiteral("error %1: %2").arg(code).arg(Localized(key)));
}

// Has an exit code of its own, so that a script can tell a silent camera from one that refused.
int CliApp::noAnswer()
{
    return fail(kExitNoAnswer, WWW_FAIL_SEND_REQUEST, QStringLiteral("the camera did not answer at %1").arg(m_address));
}

// Looks for the most precise cause first: a code the camera or client raised, then no answer at
// all, then a low battery, reported as -7. Only when none applies does it name the step, as in
// "the camera check failed". The controller's state must belong to the failed request, so callers
// reset the errors before sending it.
int CliApp::failed(const QString& what)
{
    if (const long code = m_controller->lastAlertCode())
        return failedCode(code);
    if (m_controller->unreachable())
        return noAnswer();
    if (m_access->isLowBattery())
        return failedCode(-7);
    return fail(kExitFailed, 0, QStringLiteral("%1 failed").arg(what));
}

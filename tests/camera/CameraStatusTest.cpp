// Status request, remote actions and single-field reads; quad-view commands.
#define TM_SIM_ADDRESS "127.0.22.1"
#define TM_SCRIPT_ADDRESS "127.0.22.2"
#define TM_NOBODY_ADDRESS "127.0.22.3"
#include "CommandFixture.h"

#include <Log.h>
#include <TestUtil.h>

#include <QElapsedTimer>
#include <QTimer>
#include <thread>

TEST(CameraStatusRecord, NewRecordAndTagTable)
{
    // A null QString and an empty one compare equal, so only isNull() shows which text fields of a
    // new record start out as "" and which without any text.
    const CameraStatus fresh;
    EXPECT_TRUE(fresh.videoResolution.isNull());
    EXPECT_FALSE(fresh.digitalZoom.isNull());
    EXPECT_TRUE(fresh.digitalZoom.isEmpty());
    EXPECT_FALSE(fresh.StreamType.isNull());

    // Expected values for replies that have only some of the tags: a number that is absent or
    // empty reads as 0, a text as "". The percent sign behind 85 does not spoil the number.
    struct Case {
        const char* reply;
        long battery;
        const char* digitalZoom;
        long remainningTime;
    } cases[] = {
        {"<CameraStatus><ErrorCode>0</ErrorCode><Battery>85%</Battery><DigitalZoom>2.5</DigitalZoom>"
         "<RemainingTime>120</RemainingTime></CameraStatus>",
         85, "2.5", 120},
        {"<CameraStatus><Battery></Battery></CameraStatus>", 0, "", 0},
        {"<CameraStatus><FormatStatus>1</FormatStatus></CameraStatus>", 0, "", 0},   // the Album page's reply
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const CameraStatus st = KorvexCameraAccess::fillCameraStatus(QLatin1String(c.reply));
        EXPECT_EQ(st.battery, c.battery);
        EXPECT_EQ(st.digitalZoom, QLatin1String(c.digitalZoom));
        EXPECT_EQ(st.remainningTime, c.remainningTime);
        EXPECT_EQ(st.recording, 0);
    }
    // Every field from its own tag.
    const CameraStatus all = KorvexCameraAccess::fillCameraStatus(QStringLiteral(
        "<RSSI>1</RSSI><Battery>2</Battery><OpticalZoom>a</OpticalZoom><OpticalZoomMax>b</OpticalZoomMax>"
        "<DigitalZoom>c</DigitalZoom><DigitalZoomMax>d</DigitalZoomMax><LED>3</LED><Space>4</Space>"
        "<Recording>5</Recording><RemainingTime>6</RemainingTime><RecordingTime>7</RecordingTime><SD>8</SD>"
        "<VideoResolution>e</VideoResolution><PhotoResolution>9</PhotoResolution><Loop>10</Loop><Adaptor>11</Adaptor>"
        "<Inverter>12</Inverter><Audio>13</Audio><FormatStatus>14</FormatStatus><StreamType>f</StreamType>"
        "<EnMotionDetection>15</EnMotionDetection><VoiceRecording>16</VoiceRecording>"
        "<PhotoTimeLapse>17</PhotoTimeLapse><DZoomEnable>18</DZoomEnable>"));
    // Listed in the order of the numbers in the reply, so position n must hold n. A field read
    // from another's tag shows up as a wrong number: sd holding 7 instead of 8 would mean that it
    // was read from RecordingTime.
    const QList<long> numbers = {
        all.rssid,          all.battery,        all.led,        all.space,           all.recording,
        all.remainningTime, all.recordingTime,  all.sd,         all.photoResolution, all.loopRecording,
        all.adaptor,        all.inverter,       all.audio,      all.formatStatus,    all.enMotionDetection,
        all.voiceRecording, all.photoTimeLapse, all.DZoomEnable};
    EXPECT_EQ(numbers, (QList<long>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18}));
    EXPECT_EQ(QStringList({all.opticalZoom, all.opticalZoomMax, all.digitalZoom, all.digitalZoomMax,
                           all.videoResolution, all.StreamType}),
              QStringList({"a", "b", "c", "d", "e", "f"}));
}

TEST_F(CommandTest, StatusRequestByPageWithCookie)
{
    sim->setBattery(64);
    std::optional<CameraStatus> got;
    bool failed = false;
    client->getCameraStatus(
        true, [&](const CameraStatus& st) { got = st; }, [&] { failed = true; });
    // getCameraStatus() returns before the reply is there, and a callback reports it later.
    // Waiting for either of the two makes a failure end the wait at once rather than at its limit.
    ASSERT_TRUE(testutil::waitUntil([&] { return got.has_value() || failed; }));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->battery, 64);
    EXPECT_EQ(got->digitalZoom, QStringLiteral("1.0"));
    EXPECT_EQ(got->StreamType, QStringLiteral("RTP_H264_WQVGA"));
    const auto request = sim->requests().last();
    EXPECT_EQ(request.path, QStringLiteral("/CGI/CameraStatus"));
    EXPECT_FALSE(request.hasQuery);
    EXPECT_EQ(request.sessionCookie(), sim->sessionKey());

    // The current page chooses the query. On page 2 only FormatStatus is asked for, so the reply
    // has no battery or zoom, and the record shows 0 and an empty text although the camera's
    // battery stands at 64.
    controller->setCurrentPage(2);
    // Without this the wait below would end at once on the first reply's record.
    got.reset();
    client->getCameraStatus(
        true, [&](const CameraStatus& st) { got = st; }, [&] { failed = true; });
    ASSERT_TRUE(testutil::waitUntil([&] { return got.has_value() || failed; }));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(sim->requests().last().query, QStringLiteral("FormatStatus"));
    EXPECT_EQ(got->digitalZoom, QString());
    EXPECT_EQ(got->battery, 0);
}

TEST_F(CommandTest, StatusErrorCodeCallsNoCallbackAndFailureCallsFailure)
{
    sim->failPath(QStringLiteral("/CGI/CameraStatus"), -7, 1);
    int finished = 0, failed = 0;
    client->getCameraStatus(
        true, [&](const CameraStatus&) { ++finished; }, [&] { ++failed; });
    ASSERT_TRUE(testutil::waitUntil([&] { return controller->alertCount() == 1; }));
    // The alert is the sign of a reply with an error code. The extra 100 ms give a callback that
    // should not come the time to arrive before the counters are read.
    testutil::spin(100);
    EXPECT_EQ(controller->alertCodes(), QList<long>{-7});
    EXPECT_EQ(finished + failed, 0);
    EXPECT_TRUE(client->isLowBattery());

    // From here on the commands go to an address where nobody answers. A failed connection, unlike
    // an error code, is reported through the failure callback.
    useNobody();
    client->getCameraStatus(
        true, [&](const CameraStatus&) { ++finished; }, [&] { ++failed; });
    ASSERT_TRUE(testutil::waitUntil([&] { return failed == 1; }, 5000));
    EXPECT_EQ(finished, 0);
}

TEST_F(CommandTest, AStatusReplyAfterTheClientIsGoneIsDropped)
{
    // The reply comes late: the client has been released meanwhile (the
    // application ending, or the next controller of a test run).
    useScript();
    ScriptServer::Script late = ScriptServer::reply("<Reply><ErrorCode>-7</ErrorCode></Reply>");
    late.first().delayMs = 300;
    server->setDefaultScript(late);
    int finished = 0, failed = 0;
    client->getCameraStatus(
        true, [&](const CameraStatus&) { ++finished; }, [&] { ++failed; });
    // Destroys the client while its request is under way. The 800 ms of waiting outlast the 300 ms
    // delay, so the reply does come, and its -7 would raise an alert if it were still handled.
    client.reset();
    testutil::spin(800);
    // Shows that the request went out; without it, silent callbacks would prove nothing.
    EXPECT_EQ(server->requestCount(), 1);
    EXPECT_EQ(finished + failed, 0);
    EXPECT_TRUE(controller->alertCodes().isEmpty());
}

TEST_F(CommandTest, StatusErrorPagesAreReadForTheirCode)
{
    // Whatever the HTTP status of a reply, its error code is what counts: an
    // error page is no lost connection.
    useScript();
    for (int status : {400, 404, 418, 500}) {
        SCOPED_TRACE(status);
        // alertCodes() gathers codes, so the -6 of the status before has to go, or the list would
        // hold two.
        controller->clearAlerts();
        server->setScript(QStringLiteral("/CGI/CameraStatus"),
                          ScriptServer::reply("<CameraStatus><ErrorCode>-6</ErrorCode></CameraStatus>", status));
        int finished = 0, failed = 0;
        client->getCameraStatus(
            true, [&](const CameraStatus&) { ++finished; }, [&] { ++failed; });
        ASSERT_TRUE(testutil::waitUntil([&] { return controller->alertCount() > 0 || failed > 0; }));
        testutil::spin(50);
        EXPECT_EQ(controller->alertCodes(), QList<long>{-6});
        EXPECT_EQ(finished + failed, 0);
    }
}

TEST_F(CommandTest, RemoteActionsDriveTheCamera)
{
    LogCapture log;
    // Reads the body of the newest request, so it has to be called before another command is sent.
    auto lastBody = [&] { return QString::fromUtf8(sim->requests().last().body); };
    auto action = [](const char* a) {
        return QStringLiteral("<RemoteControl><Action>%1</Action></RemoteControl>").arg(QLatin1String(a));
    };

    EXPECT_TRUE(client->RemoteActionPhoto());
    EXPECT_EQ(lastBody(), action("PHOTO"));
    EXPECT_EQ(sim->photos().size(), 1);
    EXPECT_FALSE(sim->requests().last().hasHeader("Content-Type"));   // empty extra header: the cookie only
    EXPECT_EQ(sim->requests().last().sessionCookie(), sim->sessionKey());

    // For recording and for time lapse alike, 0 starts and 1 stops; 2 and 7 are refused below
    // before a request is made.
    EXPECT_TRUE(client->RemoteActionRecord(0));
    EXPECT_EQ(lastBody(), action("VIDEO_START"));
    EXPECT_TRUE(sim->isRecording());
    EXPECT_TRUE(client->RemoteActionRecord(1));
    EXPECT_EQ(lastBody(), action("VIDEO_STOP"));
    EXPECT_FALSE(sim->isRecording());
    EXPECT_TRUE(client->RemoteActionPhotoTimeLapse(0));
    EXPECT_TRUE(sim->isTimeLapse());
    EXPECT_TRUE(client->RemoteActionPhotoTimeLapse(1));
    EXPECT_EQ(lastBody(), action("PHOTO_TIMELAPSE_STOP"));
    EXPECT_FALSE(sim->isTimeLapse());
    // One step changes the zoom by 0.5, from 1.0 to 1.5, and ZoomOut() takes it back.
    client->ZoomIn();
    EXPECT_EQ(sim->digitalZoom(), QStringLiteral("1.5"));
    EXPECT_EQ(client->GetDigitalZoom(), QStringLiteral("1.5"));
    client->ZoomOut();
    EXPECT_EQ(sim->digitalZoom(), QStringLiteral("1.0"));
    EXPECT_TRUE(log.contains(QStringLiteral("RECORD VIDEO success.")));
    EXPECT_TRUE(log.contains(QStringLiteral("PhotoTimeLapse PHOTO_TIMELAPSE_START success.")));
    EXPECT_TRUE(log.contains(QStringLiteral("ZoomOut success.")));

    // Unknown argument: nothing sent.
    const int sent = sim->requestCount();
    log.clear();
    EXPECT_FALSE(client->RemoteActionRecord(2));
    EXPECT_FALSE(client->RemoteActionPhotoTimeLapse(7));
    EXPECT_EQ(sim->requestCount(), sent);
    // A refused argument still reaches the common ending, which logs the failure after the
    // complaint. For time lapse that line names the STOP action, though 7 is neither start nor
    // stop.
    EXPECT_EQ(log.lines(),
              QStringList({"RemoteActionRecord unkonw cmd !!!", "RECORD VIDEO fail.",
                           "RemoteActionPhotoTimeLapse unkonw cmd !!!", "PhotoTimeLapse PHOTO_TIMELAPSE_STOP fail."}));

    // A camera code: false and the core's alert.
    sim->failAction(QStringLiteral("PHOTO"), -4, 1);
    EXPECT_FALSE(client->RemoteActionPhoto());
    EXPECT_EQ(controller->alertCodes(), QList<long>{-4});
    EXPECT_TRUE(log.contains(QStringLiteral("PHOTO fail.")));
}

TEST_F(CommandTest, SingleFieldReadsAndTheirFailureValues)
{
    sim->setBattery(42);
    sim->setAdaptor(true);
    EXPECT_EQ(client->GetBatteryLife(), 42);
    EXPECT_EQ(sim->requests().last().query, QStringLiteral("Battery"));
    EXPECT_TRUE(client->AdaptorConnected());
    EXPECT_GT(client->GetRemainingTime(), 0);
    EXPECT_EQ(client->GetDigitalZoom(), QStringLiteral("1.0"));

    // What a caller gets when the camera cannot be reached: -1 for the two numbers, false for the
    // adaptor and "1.0" for the zoom. The last two look just like real answers, so a caller cannot
    // tell a failure from them.
    useNobody();
    EXPECT_EQ(client->GetBatteryLife(), -1);
    EXPECT_EQ(client->GetRemainingTime(), -1);
    EXPECT_FALSE(client->AdaptorConnected());
    EXPECT_EQ(client->GetDigitalZoom(), QStringLiteral("1.0"));
}

TEST_F(CommandTest, StreamChangeNeverWaitsBehindACommandInFlight)
{
    useScript();
    const QByteArray ok = "<Reply><ErrorCode>0</ErrorCode></Reply>";
    // The reply is held back for 1500 ms, longer than the 1000 ms allowed to the stream change, so
    // a change that queued behind this command would be late.
    server->setScript(
        QStringLiteral("/CGI/Slow"),
        {{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(ok.size()) + "\r\n\r\n" + ok, 1500, true}});
    long slow = 0;
    std::thread worker([&] { slow = client->SendCommandRaw(QStringLiteral("/CGI/Slow"), {}, {}, {}, true); });
    // Goes on once the slow command has reached the server; earlier, the stream change might go
    // out first and nothing would be in flight.
    ASSERT_TRUE(testutil::waitUntil([&] { return server->requestCount() == 1; }));
    // Set after the slow command went out: the stream change must pick up the session as it is at
    // that moment.
    camera->setSession(QStringLiteral("key7"));
    QElapsedTimer t;
    t.start();
    client->RemoteActionChangeStreamType(QStringLiteral("HTTP_JPEG_WQVGA"));
    EXPECT_LT(t.elapsed(), 1000);
    worker.join();
    EXPECT_EQ(slow, 1);
    ASSERT_EQ(server->requestCount(), 2);
    const auto r = server->requests().at(1);
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/CGI/RemoteControl");
    EXPECT_EQ(r.body, "<RemoteControl><Action>STREAM_CHANGE</Action><STREAM>HTTP_JPEG_WQVGA</STREAM></RemoteControl>");
    EXPECT_EQ(r.header("Cookie"), "Session=key7");
    EXPECT_FALSE(r.hasHeader("Content-Type"));
}

// ---- quad view ---------------------------------------------------------------------

TEST_F(CommandTest, QuadScanReading)
{
    useScript();
    // Builds a scan reply from names separated by commas. Empty names are skipped, so scan("")
    // gives an empty ScanAP element.
    auto scan = [](const char* aps) {
        QByteArray list;
        for (const QByteArray& ssid : QByteArray(aps).split(','))
            if (!ssid.isEmpty())
                list += "<AP><SSID>" + ssid + "</SSID><RSSI>3</RSSI></AP>";
        return "<Quadview><ErrorCode>0</ErrorCode><ScanAP>" + list + "</ScanAP></Quadview>";
    };
    // The names taken begin with "QLT-" in capitals and go on after it. "Office-AP" is passed
    // over, but "Home" and the bare "QLT-" end the reading: the QLT-0002 behind them is not taken.
    // total is the number of names taken, or 1 if access points came and none was taken, so
    // Office-AP alone gives 1 with an empty list. Without an access point, or with the error code,
    // total is 0 and there is no list at all. Duplicates are kept.
    struct Case {
        QByteArray reply;
        long total;
        std::optional<QStringList> list;
    } cases[] = {
        {scan("QLT-0001,Office-AP,QLT-0002"), 2, QStringList{"QLT-0001", "QLT-0002"}},
        {scan("Office-AP"), 1, QStringList{}},
        {scan(""), 0, std::nullopt},
        {"<Quadview><ErrorCode>0</ErrorCode></Quadview>", 0, std::nullopt},
        {scan("QLT-0001,Home,QLT-0002"), 1, QStringList{"QLT-0001"}},
        {scan("QLT-,QLT-0002"), 1, QStringList{}},
        {scan("qlt-0003"), 1, QStringList{}},
        {scan("QLT-0001,QLT-0001"), 2, QStringList{"QLT-0001", "QLT-0001"}},
        {"<Quadview><ErrorCode>-6</ErrorCode></Quadview>", 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.constData());
        server->setScript(QStringLiteral("/CGI/Quadview/ScanAP"), ScriptServer::reply(c.reply));
        LogCapture log;
        const QuadView view = client->GetQuadviewScanAP();
        EXPECT_EQ(view.totalQuadViewScan, c.total);
        // An absent list and an empty one mean different things, as the table shows. The assertion
        // also guards the dereference below.
        ASSERT_EQ(view.quadViewScanList.has_value(), c.list.has_value());
        if (c.list) {
            QStringList names;
            for (const auto& cam : *view.quadViewScanList) {
                names.append(cam->wifiId);
                EXPECT_TRUE(cam->ipAddress.isEmpty());
            }
            EXPECT_EQ(names, *c.list);
            EXPECT_EQ(log.contains(QStringLiteral("No match prefix camera !")), c.list->isEmpty());
        }
    }
    server->setScript(QStringLiteral("/CGI/Quadview/ScanAP"),
                      ScriptServer::reply("<Quadview><ErrorCode>0</ErrorCode></Quadview>"));
    server->clearRequests();
    EXPECT_EQ(client->GetQuadviewScanAPRescan(), 1);
    // value(0) gives a default-made request if the server got none, so the check then fails
    // without reading past the list.
    EXPECT_EQ(server->requests().value(0).target, "/CGI/Quadview/ScanAP?Rescan");
}

TEST_F(CommandTest, HandOverPostAndStatusMapping)
{
    useScript();
    LogCapture log;
    server->setScript(QStringLiteral("/CGI/Quadview/APtoStation"),
                      ScriptServer::reply("<APtoStation><ErrorCode>-9</ErrorCode></APtoStation>"));
    // The post returns true for the camera's -9 and again for a reply that does not come in time,
    // so true does not mean that the camera accepted. The code is found in the log.
    EXPECT_TRUE(client->PostQuadviewAPtoStation(QStringLiteral("QLT-0009"), QStringLiteral("hunter22")));
    EXPECT_EQ(server->requests().last().body,
              "<APtoStation><Password>hunter22</Password><SSID>QLT-0009</SSID></APtoStation>");
    EXPECT_TRUE(log.contains(QStringLiteral("PostQuadviewAPtoStation result -9")));
    server->setScript(QStringLiteral("/CGI/Quadview/APtoStation"), {{{}, 60000, true}});
    client->SetTimeOut(0.3);
    EXPECT_TRUE(client->PostQuadviewAPtoStation(QStringLiteral("QLT-0009"), QStringLiteral("hunter22")));
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(QLatin1String("hunter22")));

    controller->clearAlerts();
    // Code 0 gives the status text, or "" if the tag is absent. The -9 comes back as the text
    // "-9", while the positive 4 and a time out both come back as "ERROR". A caller has to go by
    // these texts, since no alert is raised.
    struct Case {
        ScriptServer::Script script;
        const char* expected;
    } cases[] = {
        {ScriptServer::reply("<Quadview><ErrorCode>0</ErrorCode><APtoStationStatus>2</APtoStationStatus></Quadview>"),
         "2"},
        {ScriptServer::reply("<Quadview><ErrorCode>0</ErrorCode></Quadview>"), ""},
        {ScriptServer::reply("<Quadview><ErrorCode>-9</ErrorCode></Quadview>"), "-9"},
        {ScriptServer::reply("<Quadview><ErrorCode>4</ErrorCode></Quadview>"), "ERROR"},
        {{{{}, 60000, true}}, "ERROR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        server->setScript(QStringLiteral("/CGI/Quadview/APtoStationStatus"), c.script);
        client->SetTimeOut(0.3);
        EXPECT_EQ(client->GetAPtoStationStatus(), QLatin1String(c.expected));
    }
    EXPECT_EQ(controller->alertCount(), 0);   // checkErr off
}

TEST_F(CommandTest, QuadCameraLoginFillsTheGivenRecordOnly)
{
    useScript();
    auto quad = std::make_shared<NuvolanCamera>();
    quad->ipAddress = QString::fromLatin1(kScriptAddress);
    quad->password = QStringLiteral("quadpass");
    quad->session = QStringLiteral("old");
    quad->cameraId = QStringLiteral("oldid");

    // A refused login leaves the record alone, though the reply carries an id and, inside its
    // Server line, the text of a new session key.
    server->setScript(QStringLiteral("/CGI/CameraLogin"),
                      ScriptServer::reply("<CameraLogin><Login>Login Fail</Login><CameraID>X</CameraID></CameraLogin>",
                                          200, "Server: S Set-Cookie: Session=new\r\n"));
    EXPECT_EQ(client->quadCameraLogin(quad), quad);
    EXPECT_EQ(quad->session, QStringLiteral("old"));
    EXPECT_EQ(quad->cameraId, QStringLiteral("oldid"));
    const auto r = server->requests().last();
    EXPECT_EQ(r.target, "/CGI/CameraLogin?Device=Mobile&Stream=HTTP_JPEG_WQVGA");
    EXPECT_EQ(r.body, "password=quadpass");
    EXPECT_EQ(r.header("Content-Type"), "application/x-www-form-urlencoded");
    // The record holds the key "old", yet the login is sent without it.
    EXPECT_FALSE(r.hasHeader("Cookie"));

    server->setScript(QStringLiteral("/CGI/CameraLogin"),
                      ScriptServer::reply("<CameraLogin><Login>Login OK</Login><CameraID>Q2</CameraID></CameraLogin>",
                                          200, "Server: S\r\n"));
    // This login succeeds but brings no key: the id is taken, and the old key stays instead of
    // being replaced by an empty one.
    client->quadCameraLogin(quad);
    EXPECT_EQ(quad->session, QStringLiteral("old"));
    EXPECT_EQ(quad->cameraId, QStringLiteral("Q2"));
    EXPECT_EQ(controller->alertCount(), 0);

    // Against the simulated camera: JPEG stream, key and id into the record;
    // the current camera is not touched.
    const auto mainSession = camera->getSession();
    quad->ipAddress = QString::fromLatin1(kSimAddress);
    quad->password = QLatin1String(kPassword);
    LogCapture log;
    client->quadCameraLogin(quad);
    EXPECT_EQ(sim->streamType(), QStringLiteral("HTTP_JPEG_WQVGA"));
    EXPECT_EQ(quad->getSession(), sim->sessionKey());
    EXPECT_EQ(quad->getCameraId(), sim->cameraId());
    EXPECT_EQ(camera->getSession(), mainSession);
    for (const QString& line : log.lines())
        EXPECT_FALSE(line.contains(sim->sessionKey()));

    std::optional<CameraStatus> got;
    bool failed = false;
    // The request goes to the record's own address with the record's own key, not to the scripted
    // server that the current camera stands for here.
    client->getQuadViewStatus(
        quad, [&](const CameraStatus& st) { got = st; }, [&] { failed = true; });
    ASSERT_TRUE(testutil::waitUntil([&] { return got.has_value() || failed; }));
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->StreamType, QStringLiteral("HTTP_JPEG_WQVGA"));
    EXPECT_EQ(sim->requests().last().sessionCookie(), sim->sessionKey());
}

TEST_F(CommandTest, ARecordOfAnotherCameraWithoutAddressIsSentNothing)
{
    // As in the app: the current camera answers at the default address. An
    // enrolment candidate that never got an address must not reach it: a
    // login with the current camera's password would end its session.
    struct DefaultAddress {
        // The default address is shared by the whole process. The destructor puts it back even
        // when a failed assertion returns from the test early.
        DefaultAddress() { CameraConfig::setDefaultAddress(QString::fromLatin1(kSimAddress)); }
        ~DefaultAddress() { CameraConfig::setDefaultAddress(QString::fromLatin1(CameraConfig::kDefaultCameraAddress)); }
    } defaultAddress;
    auto candidate = std::make_shared<NuvolanCamera>();
    candidate->wifiId = QStringLiteral("QLT-0002");
    // The same password as the current camera's, so a login that went to the default address would
    // be accepted, and the comparison with mainKey could show it.
    candidate->password = QLatin1String(kPassword);
    candidate->session = QStringLiteral("candidate-key");
    const QString mainKey = sim->sessionKey();
    LogCapture log;

    EXPECT_EQ(client->quadCameraLogin(candidate), candidate);
    EXPECT_EQ(candidate->getSession(), QStringLiteral("candidate-key"));
    EXPECT_EQ(candidate->getCameraId(), QString());
    client->CameraRestart(candidate);
    int finished = 0, failed = 0;
    client->getQuadViewStatus(
        candidate, [&](const CameraStatus&) { ++finished; }, [&] { ++failed; });
    client->GetFileNumbers(
        candidate, [&](long, long, bool) { ++finished; }, [&] { ++failed; });
    // The status and the file numbers each report a failure, which makes 2. Login and restart take
    // no callback and show up only in the log, which therefore has 4 lines.
    ASSERT_TRUE(testutil::waitUntil([&] { return failed == 2; }, 2000));
    // Time for a stray request to arrive before the zero counts are checked.
    testutil::spin(300);
    EXPECT_EQ(finished, 0);
    EXPECT_EQ(sim->requestCount(), 0);
    EXPECT_EQ(server->requestCount(), 0);
    EXPECT_EQ(controller->alertCount(), 0);
    EXPECT_EQ(log.count(QStringLiteral("QLT-0002 has no address")), 4);
    EXPECT_EQ(sim->sessionKey(), mainKey);
    EXPECT_EQ(client->GetBatteryLife(), sim->battery());

    // The current camera's own record keeps the default address.
    camera->setIpAddress(QString());
    std::optional<CameraStatus> got;
    client->getQuadViewStatus(
        camera, [&](const CameraStatus& st) { got = st; }, [&] { ++failed; });
    // failed already stands at 2, so a new failure shows as 3.
    ASSERT_TRUE(testutil::waitUntil([&] { return got.has_value() || failed > 2; }));
    EXPECT_TRUE(got.has_value());
    // One of the two is from GetBatteryLife() above, the other is the status just asked for with
    // an empty address in the record.
    EXPECT_EQ(sim->requestsTo(QStringLiteral("/CGI/CameraStatus")).size(), 2);
}

TEST_F(CommandTest, QuadLoginAndRestartInsideAnotherCommandStillGoOut)
{
    // The main thread waits in a command with its event loop turning; a timer
    // that logs in to or restarts another camera during that wait must not
    // lose its command to the one in flight.
    useScript();
    const QByteArray ok = "<Reply><ErrorCode>0</ErrorCode></Reply>";
    // The delay of 1000 ms leaves the timers below, at 150 ms, time to do their work while this
    // command is in flight.
    server->setScript(
        QStringLiteral("/CGI/Slow"),
        {{"HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(ok.size()) + "\r\n\r\n" + ok, 1000, true}});
    camera->setSession(QStringLiteral("main-key"));
    client->setSessionKey(QStringLiteral("main-key"));
    auto quad = std::make_shared<NuvolanCamera>();
    quad->ipAddress = QString::fromLatin1(kSimAddress);
    quad->password = QLatin1String(kPassword);
    sim->clearRequests();

    bool loggedIn = false;
    // Fires inside SendCommandRaw(), which turns the event loop while it waits, so
    // quadCameraLogin() runs nested within the slow command on the same thread.
    QTimer::singleShot(150, [&] {
        client->quadCameraLogin(quad);
        loggedIn = true;
    });
    EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/Slow"), {}, {}, {}, true), 1);
    ASSERT_TRUE(loggedIn);
    ASSERT_FALSE(sim->sessionKey().isEmpty());
    EXPECT_EQ(quad->getSession(), sim->sessionKey());
    EXPECT_EQ(quad->getCameraId(), sim->cameraId());
    EXPECT_EQ(sim->streamType(), QStringLiteral("HTTP_JPEG_WQVGA"));

    // A copy, since the restart ends the session and leaves the simulator without a key to compare
    // with.
    const QString quadKey = sim->sessionKey();
    bool restarted = false;
    QTimer::singleShot(150, [&] {
        client->CameraRestart(quad);
        restarted = true;
    });
    EXPECT_EQ(client->SendCommandRaw(QStringLiteral("/CGI/Slow"), {}, {}, {}, true), 1);
    ASSERT_TRUE(restarted);
    const auto sent = sim->requestsTo(QStringLiteral("/CGI/RemoteControl"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().body, "<RemoteControl><Action>DIRECT_RESTART</Action></RemoteControl>");
    EXPECT_EQ(sent.first().sessionCookie(), quadKey);
    EXPECT_TRUE(sim->sessionKey().isEmpty());

    // Neither touched the current camera's session.
    EXPECT_EQ(client->getSessionKey(), QStringLiteral("main-key"));
    EXPECT_EQ(camera->getSession(), QStringLiteral("main-key"));
    // The two slow commands: neither the login nor the restart went to the current camera's
    // server.
    EXPECT_EQ(server->requestCount(), 2);
}

// "Set clocks" under the quad view's tiles: the listed cameras' clocks set to
// the computer's, to the second (the rules are ClockSetter's); the offsets
// found show beside the button, and one alert names each camera's offset
// before and after, or why it was not set.
#include "AlertPresenter.h"
#include "CameraClocks.h"
#include "CameraConfig.h"
#include "FormatText.h"
#include "KorvexAppDelegate.h"
#include "Localization.h"
#include "Log.h"
#include "NuvolanCamera.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

namespace {
// The button and the offsets sit in a second row of the action bar.
constexpr int kRowY = 38;

QString offsetsSoFar(const ClockSetter& setter)
{
    QStringList parts;
    for (const ClockSetter::Camera& c : setter.cameras()) {
        if (c.stage == ClockSetter::Stage::Failed)
            parts << QStringLiteral("%1 %2").arg(c.name, c.failure == 3 ? Localized("Quad_NoAnswer")
                                                                        : QStringLiteral("(%1)").arg(c.failure));
        else if (c.afterMs)
            parts << QStringLiteral("%1 %2").arg(c.name, ClockSetter::Camera::offsetText(c.afterMs, c.afterExact));
        else if (c.beforeMs)
            parts << QStringLiteral("%1 %2").arg(c.name, ClockSetter::Camera::offsetText(c.beforeMs, c.beforeExact));
    }
    return parts.join(QStringLiteral(", "));
}

QString resultLine(const ClockSetter::Camera& c)
{
    if (c.stage == ClockSetter::Stage::Failed) {
        if (c.failure == 3)
            return FormatText(Localized("Quad_ClockNoAnswer %@"), c.name);
        return FormatText(Localized("Quad_ClockRefused %@ %@"), {c.name, QString::number(c.failure)});
    }
    return FormatText(Localized("Quad_ClockLine %@ %@ %@"),
                      {c.name, ClockSetter::Camera::offsetText(c.beforeMs, c.beforeExact),
                       ClockSetter::Camera::offsetText(c.afterMs, c.afterExact)});
}
}

void KorvexAppDelegate::showQuadClockButton(bool show)
{
    if (!quadActionBar)
        return;
    if (!BtnQuadSetClocks) {
        if (quadActionBar->height() < kRowY + 34)
            quadActionBar->resize(quadActionBar->width(), kRowY + 34);
        BtnQuadSetClocks = new QPushButton(quadActionBar);
        BtnQuadSetClocks->setObjectName(QStringLiteral("BtnQuadSetClocks"));
        BtnQuadSetClocks->setGeometry(16, kRowY, 200, 32);
        BtnQuadSetClocks->setFocusPolicy(Qt::StrongFocus);
        connect(BtnQuadSetClocks, &QPushButton::clicked, this, [this] { onQuadSetClocks(); });
        // After the first row's buttons in the keyboard order.
        if (QPushButton* before = BtnQuadSyncAll ? BtnQuadSyncAll : BtnQuadRecordAll)
            QWidget::setTabOrder(before, BtnQuadSetClocks);
        quadClockStatus = new QLabel(quadActionBar);
        quadClockStatus->setObjectName(QStringLiteral("quadClockStatus"));
        quadClockStatus->setGeometry(228, kRowY, quadActionBar->width() - 228 - 60, 32);
        quadClockStatus->setWordWrap(true);
        quadClockStatus->setProperty("tmStyle", "status");
        quadClockStatus->setBuddy(BtnQuadSetClocks);
    }
    const bool running = quadClockSetter && quadClockSetter->isRunning();
    BtnQuadSetClocks->setText(Localized(running ? "Quad_SettingClocks" : "Quad_SetClocks"));
    BtnQuadSetClocks->setAccessibleName(BtnQuadSetClocks->text());
    BtnQuadSetClocks->setEnabled(!running);
    quadClockStatus->setAccessibleName(quadClockStatus->text());
    BtnQuadSetClocks->setVisible(show);
    quadClockStatus->setVisible(show);
}

void KorvexAppDelegate::onQuadSetClocks()
{
    // One setting at a time: a second click while it runs does nothing.
    if (!bFourScreenView || m_ExitApp || (quadClockSetter && quadClockSetter->isRunning()))
        return;
    const std::function<qint64()> now = quadClockNow ? quadClockNow : std::function<qint64()>(CameraClocks::nowWallMs);
    QList<QString> names;
    std::vector<std::unique_ptr<ClockLink>> links;
    const auto cameras = quadviewCameraList.mid(0, 4);
    for (qsizetype i = 0; i < cameras.size(); ++i) {
        if (!cameras[i])
            continue;
        NuvolanCamera::Endpoint ep = cameras[i]->endpoint();
        // The joined camera's record may go by the default address.
        if (ep.ipAddress.isEmpty() && i == 0)
            ep.ipAddress = CameraConfig::defaultAddress();
        names.append(cameras[i]->getWifiId());
        links.push_back(std::make_unique<CameraClockLink>(ep, now));
    }
    if (names.isEmpty())
        return;
    Log::f("setting the clocks of %ld cameras", static_cast<long>(names.size()));
    ClockSetter::Options options;
    options.now = now;
    auto setter = std::make_shared<ClockSetter>(names, std::move(links), options);
    quadClockSetter = setter;
    if (quadClockStatus)
        quadClockStatus->clear();
    QPointer<KorvexAppDelegate> self(this);
    std::weak_ptr<ClockSetter> weak = setter;
    setter->start(
        [self, weak](int) {
            const auto s = weak.lock();
            if (!self || !s || self->quadClockSetter != s || !self->quadClockStatus)
                return;
            self->quadClockStatus->setText(offsetsSoFar(*s));
            self->quadClockStatus->setAccessibleName(self->quadClockStatus->text());
        },
        [self, weak] {
            const auto s = weak.lock();
            if (!self || !s)
                return;
            // The alert runs from a fresh turn: the setter's own call is
            // still on the stack here.
            QStringList lines;
            bool all = true;
            for (const ClockSetter::Camera& c : s->cameras()) {
                lines << resultLine(c);
                all = all && c.together();
            }
            if (self->quadClockStatus)
                self->quadClockStatus->setText(offsetsSoFar(*s));
            MainThread::afterBlockingWaits([self, lines, all, s] {
                if (!self || self->m_ExitApp || self->quadClockSetter != s)
                    return;
                self->showQuadClockButton(self->bFourScreenView);
                AlertRequest alert;
                alert.message = Localized(all ? "Quad_ClocksTogether" : "Quad_ClocksNotAll");
                alert.informative = lines.join(QLatin1Char('\n'));
                alert.buttons = {Localized("OK")};
                self->alertPresenter().runModal(alert);
            });
        });
    showQuadClockButton(bFourScreenView);
}

void KorvexAppDelegate::stopQuadClocks()
{
    if (!quadClockSetter)
        return;
    // Its links end the commands under way; nothing more is sent.
    quadClockSetter->cancel();
    quadClockSetter.reset();
}

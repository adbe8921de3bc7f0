/*
 * Builds the sharing dialog and keeps its widgets in step with one flag, m_sharing. A click on the
 * toggle button only emits a request; the flag, the address, the button texts and the enabled
 * states change when the owner calls setSharing with the new URL or an empty one. The player count
 * comes separately through setPlayers, which setSharing calls itself only to put the count back to
 * zero.
 */
#include "ShareStreamWindow.h"

#include "FormatText.h"
#include "Localization.h"

#include <QClipboard>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

ShareStreamWindow::ShareStreamWindow(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("shareStreamWindow"));
    setWindowTitle(Localized("ShareStreamTitle"));
    setAccessibleName(Localized("ShareStreamTitle"));

    auto* info = new QLabel(Localized("ShareStreamInfo"), this);
    info->setWordWrap(true);
    auto* addressLabel = new QLabel(Localized("ShareStreamAddress"), this);
    m_address = new QLineEdit(this);
    m_address->setObjectName(QStringLiteral("shareAddressField"));
    m_address->setReadOnly(true);
    m_address->setAccessibleName(Localized("ShareStreamAddress"));
    m_address->setMinimumWidth(260);
    addressLabel->setBuddy(m_address);
    m_copy = new QPushButton(Localized("CopyAddress"), this);
    m_copy->setObjectName(QStringLiteral("shareCopyButton"));
    m_copy->setAccessibleName(Localized("CopyAddress"));
    // Push buttons in a dialog are auto-default, so Enter could press this one; turned off here
    // and on the toggle button.
    m_copy->setAutoDefault(false);
    connect(m_copy, &QPushButton::clicked, this, [this] {
        if (auto* clipboard = QGuiApplication::clipboard())
            clipboard->setText(m_address->text());
    });
    m_players = new QLabel(this);
    m_players->setObjectName(QStringLiteral("sharePlayersLabel"));
    m_toggle = new QPushButton(this);
    m_toggle->setObjectName(QStringLiteral("shareToggleButton"));
    m_toggle->setAutoDefault(false);
    connect(m_toggle, &QPushButton::clicked, this, [this] {
        // The flag still holds the state before the click, so it tells which request is meant. If
        // the start fails, the button keeps its start text.
        if (m_sharing)
            emit stopRequested();
        else
            emit startRequested();
    });
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(Localized("Close"));
    buttons->button(QDialogButtonBox::Close)->setAccessibleName(Localized("Close"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* grid = new QGridLayout;
    grid->addWidget(addressLabel, 0, 0);
    grid->addWidget(m_address, 0, 1);
    grid->addWidget(m_copy, 0, 2);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(info);
    layout->addLayout(grid);
    layout->addWidget(m_players);
    layout->addWidget(m_toggle, 0, Qt::AlignLeft);
    layout->addWidget(buttons);
    setTabOrder(m_address, m_copy);
    setTabOrder(m_copy, m_toggle);
    // Comes last because setSharing writes to the address field and both buttons, and through
    // setPlayers to the label, so they must exist by now.
    setSharing(QString());
}

void ShareStreamWindow::setSharing(const QString& url)
{
    m_sharing = !url.isEmpty();
    m_address->setText(url);
    m_address->setEnabled(m_sharing);
    m_copy->setEnabled(m_sharing);
    m_toggle->setText(Localized(m_sharing ? "StopSharing" : "StartSharing"));
    m_toggle->setAccessibleName(m_toggle->text());
    // When sharing begins the old count stays until the caller passes one.
    if (!m_sharing)
        setPlayers(0);
}

void ShareStreamWindow::setPlayers(int count)
{
    m_players->setText(FormatText(Localized("SharePlayers %@"), QString::number(count)));
    m_players->setAccessibleName(m_players->text());
}

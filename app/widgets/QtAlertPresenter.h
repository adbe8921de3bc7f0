#pragma once
#include <AlertPresenter.h>

// Alerts, folder and file choosers as the desktop's own modal dialogs.
class QtAlertPresenter final : public AlertPresenter {
public:
    AlertResponse runModal(const AlertRequest& request) override;
    QString chooseFolder(const QString& title, const QString& startFolder, const QString& acceptLabel) override;
    bool openUrl(const QUrl& url) override;
    QString chooseSaveFile(const QString& title, const QString& suggestedPath, const QString& filter) override;
};

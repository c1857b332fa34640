#pragma once

#include "settings/LoginItem.h"

#include <QWidget>

class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QLabel;
class QMessageBox;
class QPushButton;
class QSpinBox;
class Updater;

// The "Generale" tab: the program's mode ("readerOnly"), what starting it again opens
// ("openSessionFromDock"), whether the small windows stay open ("pinnedWindows"), the history
// ("historyEnabled", "historyLimit", clearing it), the updates (through the updater), the
// login item (the XDG autostart file) and a note on permissions.
class GeneralTab : public QWidget
{
    Q_OBJECT

public:
    GeneralTab(Updater &updater, LoginItem loginItem, QWidget *parent = nullptr);

    QButtonGroup *mode() const { return m_mode; }
    QLabel *modeCaption() const { return m_modeCaption; }
    QCheckBox *fromDock() const { return m_fromDock; }
    QLabel *fromDockCaption() const { return m_fromDockCaption; }
    QCheckBox *pinned() const { return m_pinned; }
    QLabel *pinnedCaption() const { return m_pinnedCaption; }
    QCheckBox *historyEnabled() const { return m_historyEnabled; }
    QSpinBox *historyLimit() const { return m_historyLimit; }
    QPushButton *clearHistory() const { return m_clearHistory; }
    // The confirmation while it is up, else null.
    QMessageBox *confirmation() const { return m_confirm; }
    QAbstractButton *confirmClear() const { return m_confirmClear; }
    QCheckBox *autoUpdate() const { return m_autoUpdate; }
    QPushButton *checkNow() const { return m_checkNow; }
    QCheckBox *login() const { return m_login; }
    QLabel *loginError() const { return m_loginError; }

private:
    void refreshCaptions();
    void loginToggled(bool on);
    void askToClear();

    Updater &m_updater;
    LoginItem m_loginItem;
    QButtonGroup *m_mode = nullptr;
    QLabel *m_modeCaption = nullptr;
    QCheckBox *m_fromDock = nullptr;
    QLabel *m_fromDockCaption = nullptr;
    QCheckBox *m_pinned = nullptr;
    QLabel *m_pinnedCaption = nullptr;
    QCheckBox *m_historyEnabled = nullptr;
    QSpinBox *m_historyLimit = nullptr;
    QPushButton *m_clearHistory = nullptr;
    QMessageBox *m_confirm = nullptr;
    QAbstractButton *m_confirmClear = nullptr;
    QCheckBox *m_autoUpdate = nullptr;
    QPushButton *m_checkNow = nullptr;
    QCheckBox *m_login = nullptr;
    QLabel *m_loginError = nullptr;
};

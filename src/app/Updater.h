#pragma once

#include "app/UpdaterDelegate.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class QTimer;
class UpdateChecker;
class QWidget;
class UpdateWindow;

// Connects the program to its update checker: refreshes the signed feed directory at launch
// and every 12 hours, checks once a day when automatic checks are on, and on demand (the tray
// menu, the settings window). Nothing downloaded is ever run or installed.
class Updater : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::seconds kRefreshInterval{43200};
    static constexpr std::chrono::hours kCheckInterval{24};
    // Read by the settings window's toggle "Cerca aggiornamenti automaticamente"; on when
    // absent.
    static inline const QString kAutomaticChecks = QStringLiteral("automaticUpdateChecks");
    static inline const QString kLastCheck = QStringLiteral("lastUpdateCheck"); // epoch seconds

    static Updater &shared();

    explicit Updater(QObject *parent = nullptr);
    ~Updater() override;

    // Once, at launch: refreshes the directory, then starts the checker (and its automatic
    // checks); schedules the 12-hour refresh.
    void start();
    // A check the user asked for: refreshes the directory, then checks, in the update window.
    void checkNow();

    // "1.4 (27)"; an unknown value reads "?".
    static QString versionText();
    // The version as the settings window shows it: "1.4 (27)", or "1.4" when no build number
    // is known.
    static QString shownVersion();
    // The update signing public key of this build, if it has a valid one.
    static std::optional<QByteArray> publicKey();

    bool automaticChecks() const;
    void setAutomaticChecks(bool on);

    UpdaterDelegate &delegate() { return m_delegate; }
    // Created on first use; creating it starts the automatic checks.
    UpdateChecker *controller();
    QWidget *window() const;
    QTimer *refreshTimer() const { return m_refreshTimer; }
    QTimer *automaticCheckTimer() const { return m_automaticTimer; }

    void setClockForTesting(std::function<QDateTime()> now);

private:
    QCoro::Task<> refreshDirectory();
    QCoro::Task<> startTask();
    void scheduleAutomaticCheck();
    void runAutomaticCheck();
    void noteCheck();
    void showOrHideWindow();

    UpdaterDelegate m_delegate;
    UpdateChecker *m_controller = nullptr;
    QPointer<UpdateWindow> m_window;
    QTimer *m_refreshTimer = nullptr;
    QTimer *m_automaticTimer = nullptr;
    std::function<QDateTime()> m_now;
};

/*
 * Runs two timers, one refreshing the feed directory and one starting quiet checks. start() awaits
 * a first refresh before it builds the checker, while checkNow() builds it at once if needed and
 * hands it the refresh to run. Building the checker also plans the automatic checks, so daily
 * checking begins in controller(). The checker's change signal comes back to showOrHideWindow(),
 * which decides whether the user sees anything, and its aborts go to the delegate. The time of the
 * last check is kept in the user defaults, from which each wait is computed.
 */
#include "app/Updater.h"

#include "app/BundleInfo.h"
#include "app/FeedDirectory.h"
#include "app/UpdateChecker.h"
#include "app/UpdateWindow.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QCursor>
#include <QTimer>

Updater &Updater::shared()
{
    // Lives as long as the application object.
    static QPointer<Updater> instance;
    // The QPointer turns null when the application object deletes its child, so a later call
    // builds a new updater instead of returning a dead one.
    if (!instance)
        instance = new Updater(QCoreApplication::instance());
    return *instance;
}

Updater::Updater(QObject *parent)
    : QObject(parent)
    , m_automaticTimer(new QTimer(this))
    , m_now([] { return QDateTime::currentDateTimeUtc(); })
{
    m_automaticTimer->setSingleShot(true);
    connect(m_automaticTimer, &QTimer::timeout, this, &Updater::runAutomaticCheck);
    // The settings window may write the switch directly.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        // Nothing is planned without a controller: scheduling could run a check at once and so
        // build the checker before the first directory refresh.
        if (key == kAutomaticChecks && m_controller)
            scheduleAutomaticCheck();
    });
}

Updater::~Updater()
{
    // Gone with the application object, after its widgets' world is torn down: leave it.
    if (QCoreApplication::instance())
        delete m_window;
}

QWidget *Updater::window() const
{
    return m_window;
}

void Updater::setClockForTesting(std::function<QDateTime()> now)
{
    m_now = std::move(now);
}

QString Updater::versionText()
{
    const BundleInfo::Values info = BundleInfo::current();
    return info.shortVersion.value_or(QStringLiteral("?")) + QStringLiteral(" (") +
           info.buildNumber.value_or(QStringLiteral("?")) + QStringLiteral(")");
}

QString Updater::shownVersion()
{
    const BundleInfo::Values info = BundleInfo::current();
    if (!info.buildNumber)
        return info.shortVersion.value_or(QStringLiteral("?"));
    return versionText();
}

std::optional<QByteArray> Updater::publicKey()
{
    const std::optional<QString> text = BundleInfo::current().updatePublicKey;
    if (!text)
        return std::nullopt;
    // Strict decoding: without the flag Qt skips invalid characters and would return a different
    // key instead of none.
    const auto decoded =
        QByteArray::fromBase64Encoding(text->toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    return *decoded;
}

QCoro::Task<> Updater::refreshDirectory()
{
    // A refresh still on its way when the updater goes stores nothing.
    const QPointer<Updater> self(this);
    auto refresh = FeedDirectory::refresh(publicKey(), FeedDirectory::bakedFeed(),
                                          [self] { return !self.isNull(); });
    co_await std::move(refresh);
}

void Updater::start()
{
    if (m_refreshTimer)
        return;
    startTask();
    m_refreshTimer = new QTimer(this);
    m_refreshTimer->setInterval(kRefreshInterval);
    connect(m_refreshTimer, &QTimer::timeout, this, [this] { refreshDirectory(); });
    m_refreshTimer->start();
}

QCoro::Task<> Updater::startTask()
{
    const QPointer<Updater> self(this);
    auto refresh = refreshDirectory();
    co_await std::move(refresh);
    // The updater may have been deleted during the wait, so no member is touched before this test.
    if (self)
        controller(); // the checker asks for its feed only after the first refresh
}

void Updater::checkNow()
{
    // Noted before controller(): building the checker plans the automatic check, which would
    // otherwise find an old or absent time and run a quiet check ahead of this one.
    noteCheck();
    UpdateChecker *checker = controller();
    scheduleAutomaticCheck(); // the next quiet check is a day after this one
    checker->check(true, [this] { return refreshDirectory(); });
    if (m_window) { // already open: bring it forward
        m_window->raise();
        m_window->activateWindow();
    }
}

UpdateChecker *Updater::controller()
{
    if (m_controller)
        return m_controller;
    m_controller = new UpdateChecker(this);
    m_controller->setFeedAddress([this] { return m_delegate.feedURLString(); });
    m_controller->setPublicKey(publicKey());
    const BundleInfo::Values info = BundleInfo::current();
    m_controller->setRunningVersion(info.shortVersion.value_or(QStringLiteral("0")),
                                    info.buildNumber);
    connect(m_controller, &UpdateChecker::checkAborted, this,
            [this](UpdateChecker::CheckError error) { m_delegate.didAbortWithError(error); });
    connect(m_controller, &UpdateChecker::changed, this, &Updater::showOrHideWindow);
    // Must stay last. A due check runs inside this call, so the feed, key, version and connections
    // have to be in place, and runAutomaticCheck() calls controller() again, which then returns
    // the pointer set above.
    scheduleAutomaticCheck();
    return m_controller;
}

bool Updater::automaticChecks() const
{
    return UserDefaults::standard().boolValue(kAutomaticChecks).value_or(true);
}

void Updater::setAutomaticChecks(bool on)
{
    UserDefaults::standard().setValue(kAutomaticChecks, on);
}

void Updater::scheduleAutomaticCheck()
{
    m_automaticTimer->stop();
    if (!automaticChecks())
        return;
    const std::optional<double> last = UserDefaults::standard().doubleValue(kLastCheck);
    const QDateTime now = m_now();
    if (!last) {
        runAutomaticCheck();
        return;
    }
    // A last check at 1,000,000 s is due at 1,086,400 s. At 1,080,000 s the wait is 6,400,000 ms;
    // from 1,086,400 s on it clamps to 0 and the check runs now; at 900,000 s the 186,400,000 ms
    // are cut to 86,400,000.
    const QDateTime due = QDateTime::fromSecsSinceEpoch(qint64(*last), Qt::UTC)
                              .addSecs(std::chrono::seconds(kCheckInterval).count());
    // A clock set back must not postpone the next check by more than one interval.
    const qint64 wait =
        std::clamp<qint64>(now.msecsTo(due), 0, std::chrono::milliseconds(kCheckInterval).count());
    if (wait == 0) {
        runAutomaticCheck();
        return;
    }
    m_automaticTimer->start(std::chrono::milliseconds(wait));
}

void Updater::runAutomaticCheck()
{
    if (!automaticChecks())
        return;
    noteCheck();
    controller()->check(false);
    m_automaticTimer->start(kCheckInterval);
}

void Updater::noteCheck()
{
    UserDefaults::standard().setValue(kLastCheck, double(m_now().toSecsSinceEpoch()));
}

void Updater::showOrHideWindow()
{
    using State = UpdateChecker::State;
    const State state = m_controller->state();
    // A check the user asked for shows every state but Idle; a quiet one shows just the offer and
    // its download, so its other outcomes pass unseen.
    const bool visible =
        state != State::Idle && (m_controller->userInitiated() || state == State::Available ||
                                 state == State::Downloading || state == State::Downloaded ||
                                 state == State::DownloadFailed);
    if (!visible) {
        if (m_window)
            m_window->hide();
        return;
    }
    if (!m_window)
        m_window = new UpdateWindow(m_controller);
    // Later changes leave an open window where the user put it, without raising it again.
    if (m_window->isVisible())
        return;
    // An offer found by a quiet check appears without taking the keyboard from the user.
    const bool quiet = !m_controller->userInitiated();
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, quiet);
    m_window->centreOnScreenAt(QCursor::pos());
    m_window->show();
    m_window->raise();
    if (!quiet)
        m_window->activateWindow();
    m_window->setAttribute(Qt::WA_ShowWithoutActivating, false);
}

#include "app/AppWindows.h"

#include "Reader/ReaderPanel.h"
#include "Reader/ReaderWindowController.h"
#include "Reader/SpeechController.h"
#include "app/AppDelegate.h"
#include "app/ClipboardCopy.h"
#include "app/ClipboardLock.h"
#include "app/FeedDirectory.h"
#include "app/ReadAloud.h"
#include "app/SelectionReader.h"
#include "app/ShortcutCenter.h"
#include "app/TypingController.h"
#include "app/Updater.h"
#include "panel/HistoryStore.h"
#include "panel/PanelModel.h"
#include "panel/SessionController.h"
#include "platform/UserDefaults.h"
#include "platform/x11/X11Clipboard.h"
#include "platform/x11/X11KeyPoster.h"
#include "settings/FeedbackView.h"
#include "settings/FeedbackWindowController.h"
#include "settings/SettingsController.h"
#include "settings/SettingsView.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPointer>

namespace {

// Sets a hook unless a test has set it already.
template <typename Hook, typename Value>
void wire(Hook &hook, Value &&value)
{
    if (!hook)
        hook = std::forward<Value>(value);
}

QCoro::Task<std::optional<QString>> nothingSelected()
{
    co_return std::nullopt;
}

} // namespace

AppWindows::AppWindows(AppDelegate &delegate, QObject *parent)
    : QObject(parent)
    , m_delegate(delegate)
{
    SpeechController &speech = SpeechController::shared();
    m_reader = std::make_unique<ReaderWindowController>(speech);
    m_session = std::make_unique<SessionController>(nullptr, speech, HistoryStore::shared());
    m_readAloud = std::make_unique<ReadAloud>(speech, *m_reader, [&delegate] {
        SelectionReader *selection = delegate.selectionReader();
        return selection ? selection->read() : nothingSelected();
    });
    if (X11Clipboard *clipboard = delegate.clipboard()) {
        m_typing = std::make_unique<TypingController>(
            *clipboard, *delegate.keyPoster(), *delegate.clipboardWatch(), ClipboardLock::shared());
        m_session->copy = [clipboard](const QString &text) {
            auto copying = ClipboardCopy::write(*clipboard, ClipboardLock::shared(), text);
            Q_UNUSED(copying);
        };
    }
    m_settings = std::make_unique<SettingsController>(ShortcutCenter::shared(), Updater::shared());
    m_feedback = std::make_unique<FeedbackWindowController>(FeedbackClient::Shell{
        &Updater::versionText, &FeedDirectory::bakedFeed, &FeedDirectory::activeFeed});

    QPointer<AppDelegate> self(&delegate);
    SessionController *session = m_session.get();
    ReaderWindowController *reader = m_reader.get();
    ReadAloud *readAloud = m_readAloud.get();
    TypingController *typing = m_typing.get();

    // The reader window's hooks.
    reader->rereadOCR = [readAloud] { readAloud->rereadReaderOCR(); };
    reader->onExpand = [session, reader](const QString &text, const QString &language) {
        SpeechController::shared().stop();
        UserDefaults::standard().setValue(QStringLiteral("sessionMode"), QStringLiteral("read"));
        session->model().loadPlain(text, language);
        reader->hide();
        session->show();
    };
    // The session window's collapse: back to the panel, or to the reader window.
    session->onCollapse = [self](PanelModel &model) {
        if (self)
            self->showAdopting(model);
    };
    session->showReaderPaused = [reader](const QString &text, const QString &language) {
        reader->show(text, language, false);
    };

    // The delegate's hooks: tray items, hot keys, reopen, launch.
    wire(delegate.showSession, [session] { session->show(); });
    wire(delegate.openSessionAdopting, [session](PanelModel &model) { session->show(&model); });
    wire(delegate.speakSelection, [readAloud] { readAloud->speakSelection(); });
    if (typing) {
        wire(delegate.toggleTyping, [typing] { typing->toggle(); });
        // The pin holds the panel and the reader window, not the typing panel.
        connect(&delegate, &AppDelegate::mouseDownElsewhere, typing,
                &TypingController::mouseDownElsewhere);
    }
    wire(delegate.clickedOutside, [this](QPoint point) { clickedOutside(point); });

    // While a shortcut is recorded our own hot keys stay quiet; they come back after.
    m_settings->onRecordingChanged = [self](bool recording) {
        if (!self)
            return;
        if (recording)
            self->suspendHotKeys();
        else
            self->applyShortcuts();
    };

    using Item = AppDelegate::MenuItem;
    delegate.addMenuItem(Item::Session, [self] {
        if (self && self->showSession)
            self->showSession();
    });
    if (typing)
        delegate.addMenuItem(Item::Typing, [typing] { typing->show(); });
    delegate.addMenuItem(Item::Read, [self] {
        if (self && self->speakSelection)
            self->speakSelection();
    });
    SettingsController *settings = m_settings.get();
    FeedbackWindowController *feedback = m_feedback.get();
    delegate.addMenuItem(Item::Feedback, [feedback] { feedback->show(); });
    delegate.addMenuItem(Item::Settings, [settings] { settings->show(); });
}

AppWindows::~AppWindows() = default;

void AppWindows::clickedOutside(QPoint point)
{
    ReaderPanel *panel = m_reader->panel();
    if (!panel || !panel->isVisible() || panel->frameGeometry().contains(point))
        return;
    const SpeechController &speech = SpeechController::shared();
    if (speech.ownerID() == ReaderWindowController::owner && speech.isPlaying())
        return;
    m_reader->hide();
}

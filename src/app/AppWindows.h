#pragma once

#include <QObject>
#include <QPoint>

#include <memory>

class AppDelegate;
class FeedbackWindowController;
class ReadAloud;
class ReaderWindowController;
class SessionController;
class SettingsController;
class TypingController;

// The program's windows beside the floating panel (session, reader, typing, settings, feedback)
// and the read-aloud command, made once at launch and wired to the delegate's hooks and tray
// menu. Lives as long as the delegate.
class AppWindows : public QObject
{
    Q_OBJECT

public:
    // Call after AppDelegate::applicationDidFinishLaunching(): the tray menu and the X
    // connection's clipboard exist then. Hooks a test has already set are kept.
    explicit AppWindows(AppDelegate &delegate, QObject *parent = nullptr);
    ~AppWindows() override;

    SessionController &session() const { return *m_session; }
    ReaderWindowController &reader() const { return *m_reader; }
    ReadAloud &readAloud() const { return *m_readAloud; }
    // Null without an X display: pasting needs our clipboard and key posting.
    TypingController *typing() const { return m_typing.get(); }
    SettingsController &settings() const { return *m_settings; }
    FeedbackWindowController &feedback() const { return *m_feedback; }

private:
    // The reader window hides on a click elsewhere unless it is reading aloud right now.
    void clickedOutside(QPoint point);

    AppDelegate &m_delegate;
    std::unique_ptr<ReaderWindowController> m_reader;
    std::unique_ptr<SessionController> m_session;
    std::unique_ptr<ReadAloud> m_readAloud;
    std::unique_ptr<TypingController> m_typing;
    std::unique_ptr<SettingsController> m_settings;
    std::unique_ptr<FeedbackWindowController> m_feedback;
};

#pragma once

#include "settings/FeedbackClient.h"
#include "settings/FeedbackForm.h"

#include <QObject>
#include <QPointer>

#include <memory>

class FeedbackView;
class QWidget;

// The feedback window, opened from the tray's "Invia feedback…". The window is made at the
// first show() and kept; every show() puts a fresh form in it, centres it and brings it to the
// front. Closing only hides it; a send under way goes on.
class FeedbackWindowController : public QObject
{
    Q_OBJECT

public:
    explicit FeedbackWindowController(FeedbackClient::Shell shell, QObject *parent = nullptr);
    ~FeedbackWindowController() override;

    void show();
    void hide();

    // None until the first show().
    QWidget *window() const { return m_window.get(); }
    FeedbackView *view() const { return m_view; }
    FeedbackForm *form() const;

    // Tests stand in their own sender; an empty function restores the real one.
    void setSenderForTesting(FeedbackForm::Sender sender);

private:
    FeedbackForm::Sender sender() const;

    FeedbackClient::Shell m_shell;
    FeedbackForm::Sender m_testSender;
    std::unique_ptr<QWidget> m_window;
    QPointer<FeedbackView> m_view;
};

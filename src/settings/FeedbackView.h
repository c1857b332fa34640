#pragma once

#include <QWidget>

#include <functional>

class FeedbackForm;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// The feedback form: the kind, the message, an optional reply address, and a bottom row with
// the outcome, "Annulla"/"Chiudi" and "Invia". It shows its FeedbackForm and hands every edit
// to it; `close` hides the window.
class FeedbackView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 440;

    FeedbackView(FeedbackForm *form, std::function<void()> close, QWidget *parent = nullptr);

    FeedbackForm *form() const { return m_form; }

private:
    void render();
    void sendIfAllowed();

    FeedbackForm *m_form;
    std::function<void()> m_close;
    QButtonGroup *m_kinds;
    QPlainTextEdit *m_message;
    QLineEdit *m_email;
    QWidget *m_thanks;
    QLabel *m_error;
    QPushButton *m_cancel;
    QPushButton *m_send;
};

#include "settings/FeedbackWindowController.h"

#include "platform/x11/WindowActivation.h"
#include "settings/FeedbackView.h"

#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

FeedbackWindowController::FeedbackWindowController(FeedbackClient::Shell shell, QObject *parent)
    : QObject(parent)
    , m_shell(std::move(shell))
{
}

FeedbackWindowController::~FeedbackWindowController() = default;

FeedbackForm *FeedbackWindowController::form() const
{
    return m_view ? m_view->form() : nullptr;
}

void FeedbackWindowController::setSenderForTesting(FeedbackForm::Sender sender)
{
    m_testSender = std::move(sender);
}

FeedbackForm::Sender FeedbackWindowController::sender() const
{
    if (m_testSender)
        return m_testSender;
    return [shell = m_shell](QString type, QString message, QString email) {
        return FeedbackClient::sendFeedback(shell, std::move(type), std::move(message),
                                            std::move(email));
    };
}

void FeedbackWindowController::show()
{
    if (!m_window) {
        m_window =
            std::make_unique<QWidget>(nullptr, Qt::Window | Qt::CustomizeWindowHint |
                                                   Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        m_window->setObjectName(QStringLiteral("feedbackWindow"));
        m_window->setWindowTitle(QStringLiteral("Invia feedback"));
        auto *layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        // The window takes its size from the form and cannot be resized.
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }

    // A fresh form every time, also over one that is on screen. The old one goes with its view
    // at once (its shortcuts would clash with the new ones); its send, if any, still completes
    // and is shown nowhere.
    delete m_view.data();
    QPointer<QWidget> window = m_window.get();
    auto *form = new FeedbackForm(sender());
    m_view = new FeedbackView(
        form,
        [window] {
            if (window)
                window->close();
        },
        m_window.get());
    form->setParent(m_view);
    m_window->layout()->addWidget(m_view);
    m_view->show(); // a child added to a window on screen stays hidden until told
    m_window->layout()->activate();
    m_window->adjustSize();

    QScreen *screen = QGuiApplication::screenAt(QCursor::pos());
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect frame = m_window->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        m_window->move(frame.topLeft());
    }
    WindowActivation::bringToFront(m_window.get());
}

void FeedbackWindowController::hide()
{
    if (m_window)
        m_window->close();
}

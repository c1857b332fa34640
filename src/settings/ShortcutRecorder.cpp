#include "settings/ShortcutRecorder.h"

#include "panel/SymbolIcon.h"
#include "platform/KeyModifiers.h"
#include "settings/SettingsForm.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>

#include <utility>

QPointer<ShortcutRecorder> ShortcutRecorder::s_active;

namespace {

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

} // namespace

ShortcutRecorder::ShortcutRecorder(QWidget *parent)
    : QWidget(parent)
    , beep([] { QApplication::beep(); })
    , m_button(new QPushButton(this))
    , m_clear(new QToolButton(this))
    , m_warning(SettingsForm::caption(QString()))
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_button->setObjectName(QStringLiteral("recorderButton"));
    m_button->setMinimumWidth(150);
    m_button->installEventFilter(this);
    layout->addWidget(m_button);
    m_clear->setObjectName(QStringLiteral("clearShortcut"));
    m_clear->setAutoRaise(true);
    m_clear->setIcon(SymbolIcon::icon(QStringLiteral("xmark.circle.fill")));
    m_clear->setToolTip(QStringLiteral("Togli la scorciatoia"));
    m_clear->setFocusPolicy(Qt::NoFocus);
    // The recorders of a column stay aligned whether or not they have a shortcut.
    QSizePolicy policy = m_clear->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    m_clear->setSizePolicy(policy);
    layout->addWidget(m_clear);
    m_warning->setObjectName(QStringLiteral("shortcutWarning"));
    m_warning->setWordWrap(false);
    SettingsForm::paint(m_warning, SettingsForm::orange());
    layout->addWidget(m_warning);

    connect(m_button, &QPushButton::clicked, this, [this] {
        if (m_recording)
            stop();
        else
            start();
    });
    connect(m_clear, &QToolButton::clicked, this, [this] {
        m_shortcut.reset();
        refresh();
        Q_EMIT edited(std::nullopt);
    });
    refresh();
}

ShortcutRecorder::~ShortcutRecorder()
{
    if (m_grabbing)
        m_button->releaseKeyboard();
}

void ShortcutRecorder::setShortcut(const std::optional<Shortcut> &shortcut)
{
    m_shortcut = shortcut;
    refresh();
}

void ShortcutRecorder::setWarning(const QString &warning)
{
    m_warningText = warning;
    refresh();
}

void ShortcutRecorder::start()
{
    if (m_recording)
        return;
    // One recorder at a time: the keyboard has one grab.
    if (s_active && s_active != this)
        s_active->stop();
    s_active = this;
    m_recording = true;
    refresh();
    m_button->setFocus(Qt::OtherFocusReason);
    takeKeys();
    Q_EMIT recordingChanged(true);
}

void ShortcutRecorder::takeKeys()
{
    // Only while our window is the active one: keys typed into another program are its own.
    if (!m_recording || m_grabbing || !window()->isActiveWindow())
        return;
    // An active grab on the X server: while it holds, no passive grab (a global hot key of any
    // program) fires and no other window gets the keys.
    m_grabbing = true;
    m_button->grabKeyboard();
}

void ShortcutRecorder::stop()
{
    if (!m_recording)
        return;
    m_recording = false;
    if (std::exchange(m_grabbing, false))
        m_button->releaseKeyboard();
    refresh();
    Q_EMIT recordingChanged(false);
}

void ShortcutRecorder::hideEvent(QHideEvent *event)
{
    stop();
    QWidget::hideEvent(event);
}

bool ShortcutRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_button || !m_recording)
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // No shortcut of the window runs while recording.
        event->accept();
        return true;
    case QEvent::KeyPress:
        handleKey(static_cast<const QKeyEvent &>(*event));
        return true;
    case QEvent::KeyRelease:
        return true;
    case QEvent::WindowActivate:
        takeKeys();
        break;
    case QEvent::WindowDeactivate:
        // The user went to another window (the grab does not stop the focus from moving): the
        // recording ends as Escape ends it, and the keys go back to where the user types.
        stop();
        break;
    case QEvent::FocusOut:
        if (static_cast<const QFocusEvent &>(*event).reason() != Qt::PopupFocusReason)
            stop();
        return false;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ShortcutRecorder::handleKey(const QKeyEvent &event)
{
    const int key = event.key();
    if (isModifierKey(key))
        return; // a modifier pressed on its way to a combination
    const quint32 modifiers = Shortcut::modifiersFrom(event.modifiers());
    if (modifiers == 0) {
        if (key == Qt::Key_Escape) {
            stop();
            return;
        }
        if (key == Qt::Key_Backspace) {
            finish(std::nullopt);
            return;
        }
        if (beep)
            beep();
        return;
    }
    // Alt+Tab (Shift for backwards) is the window switcher: the user is leaving, and with the
    // keys given back the switcher takes the next Tab.
    if ((key == Qt::Key_Tab || key == Qt::Key_Backtab) &&
        (modifiers == KeyModifier::Alt || modifiers == (KeyModifier::Alt | KeyModifier::Shift))) {
        stop();
        return;
    }
    const quint32 keyCode = event.nativeScanCode();
    finish(Shortcut{keyCode, modifiers, Shortcut::labelFor(keyCode, key)});
}

void ShortcutRecorder::finish(const std::optional<Shortcut> &result)
{
    // Recording ends first, so our hot keys are back before the new set is registered.
    stop();
    m_shortcut = result;
    refresh();
    Q_EMIT edited(result);
}

void ShortcutRecorder::refresh()
{
    if (m_recording)
        m_button->setText(QStringLiteral("Premi la combinazione…"));
    else
        m_button->setText(m_shortcut ? m_shortcut->display() : QStringLiteral("Nessuna"));
    // Tinted orange while it waits for the keys.
    QPalette palette = QApplication::palette(m_button);
    if (m_recording) {
        palette.setColor(QPalette::Button, SettingsForm::orange());
        palette.setColor(QPalette::ButtonText, Qt::white);
    }
    m_button->setPalette(palette);
    m_clear->setVisible(m_shortcut.has_value() && !m_recording);
    m_warning->setText(m_warningText);
    m_warning->setVisible(!m_warningText.isEmpty());
}

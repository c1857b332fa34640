/*
 * Builds the feedback window's content and ties it to a FeedbackForm, which owns the state. Edits
 * go to the form's setters, the form answers with changed(), and render() brings the widgets in
 * line with it. The send button, Return in the address field and the Ctrl shortcuts meet in
 * sendIfAllowed(), so one check covers them. The constructor fills in the form's values before it
 * connects changed(), then renders once by hand.
 */
#include "settings/FeedbackView.h"

#include "panel/Fonts.h"
#include "panel/SymbolIcon.h"
#include "settings/FeedbackForm.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QVBoxLayout>

namespace {

constexpr int kMargin = 20;
constexpr int kSpacing = 12;
constexpr int kEditorHeight = 130;
constexpr int kThanksIcon = 16;

const QColor kGreen(0x28, 0x9c, 0x45);
const QColor kRed(0xd7, 0x2c, 0x2c);

using State = FeedbackForm::State;

// The label shown and the kind given to the form. The order must match FeedbackForm::kKinds,
// because the constructor finds the button to check by its index there; a kind spelt differently
// would be ignored by setType().
const QList<std::pair<QString, QString>> kKindLabels = {
    {QStringLiteral("Idea"), QStringLiteral("idea")},
    {QStringLiteral("Problema"), QStringLiteral("problema")},
    {QStringLiteral("Domanda"), QStringLiteral("domanda")},
    {QStringLiteral("Altro"), QStringLiteral("altro")},
};

// Changes a copy of the widget's own palette, so its other colours stay; WindowText is the role a
// QLabel draws its text in.
void setColor(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    widget->setPalette(palette);
}

} // namespace

FeedbackView::FeedbackView(FeedbackForm *form, std::function<void()> close, QWidget *parent)
    : QWidget(parent)
    , m_form(form)
    , m_close(std::move(close))
    , m_kinds(new QButtonGroup(this))
    , m_message(new QPlainTextEdit(this))
    , m_email(new QLineEdit(this))
    , m_thanks(new QWidget(this))
    , m_error(new QLabel(this))
    , m_cancel(new QPushButton(this))
    , m_send(new QPushButton(this))
{
    setObjectName(QStringLiteral("feedbackView"));
    setFixedWidth(kWidth);

    auto *title = new QLabel(QStringLiteral("Scrivici"), this);
    QFont titleFont = Fonts::style(Fonts::Style::title);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 0.85); // a second-level title
    titleFont.setBold(true);
    title->setFont(titleFont);

    // The kind, as a row of joined toggles.
    auto *kinds = new QHBoxLayout;
    kinds->setSpacing(0);
    for (const auto &[label, kind] : kKindLabels) {
        auto *button = new QPushButton(label, this);
        button->setObjectName(QStringLiteral("kind.") + kind);
        button->setCheckable(true);
        // In a dialog a focused auto-default button takes over Return; switching this off leaves
        // that role to the send button.
        button->setAutoDefault(false);
        // Reachable with Tab, but a click leaves the keyboard focus where it was, for instance in
        // the message.
        button->setFocusPolicy(Qt::TabFocus);
        m_kinds->addButton(button);
        kinds->addWidget(button, 1);
        // Changing the kind toggles two buttons, one off and one on; only the one going on reports
        // to the form.
        connect(button, &QPushButton::toggled, this, [this, kind = kind](bool on) {
            if (on)
                m_form->setType(kind);
        });
    }
    // Once a kind is checked, a click on it cannot uncheck it, so the row is not left without a
    // choice.
    m_kinds->setExclusive(true);

    m_message->setObjectName(QStringLiteral("message"));
    m_message->setFont(Fonts::style(Fonts::Style::body));
    m_message->setMinimumHeight(kEditorHeight);
    // Tab moves on to the next field instead of being typed, or the keyboard could not leave the
    // editor that way.
    m_message->setTabChangesFocus(true);
    m_message->setStyleSheet(QStringLiteral(
        "QPlainTextEdit { border: 1px solid palette(mid); border-radius: 6px; padding: 4px; }"));
    connect(m_message, &QPlainTextEdit::textChanged, this,
            [this] { m_form->setText(m_message->toPlainText()); });

    m_email->setObjectName(QStringLiteral("email"));
    m_email->setPlaceholderText(QStringLiteral("La tua email (facoltativa, se vuoi una risposta)"));
    connect(m_email, &QLineEdit::textChanged, this,
            [this](const QString &text) { m_form->setEmail(text); });
    // The message takes Return as a line break; from the address field it sends.
    connect(m_email, &QLineEdit::returnPressed, this, &FeedbackView::sendIfAllowed);

    auto *caption = new QLabel(
        QStringLiteral("Viene inviato solo quello che scrivi qui, con la versione di Velmoranth, "
                       "della distribuzione e del kernel. Il testo che traduci non viene mai "
                       "inviato."),
        this);
    caption->setObjectName(QStringLiteral("caption"));
    caption->setWordWrap(true);
    caption->setFont(Fonts::style(Fonts::Style::caption));
    caption->setForegroundRole(QPalette::PlaceholderText);

    m_thanks->setObjectName(QStringLiteral("thanks"));
    auto *thanksIcon = new QLabel(m_thanks);
    thanksIcon->setPixmap(SymbolIcon::pixmap(QStringLiteral("checkmark.circle.fill"),
                                             QSize(kThanksIcon, kThanksIcon), kGreen,
                                             devicePixelRatioF()));
    auto *thanksText = new QLabel(QStringLiteral("Grazie, ricevuto!"), m_thanks);
    setColor(thanksText, kGreen);
    auto *thanksRow = new QHBoxLayout(m_thanks);
    thanksRow->setContentsMargins(0, 0, 0, 0);
    thanksRow->setSpacing(6);
    thanksRow->addWidget(thanksIcon);
    thanksRow->addWidget(thanksText);

    // Whatever the server says is shown as text: never markup, never a link.
    m_error->setObjectName(QStringLiteral("error"));
    m_error->setTextFormat(Qt::PlainText);
    m_error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_error->setWordWrap(true);
    m_error->setFont(Fonts::style(Fonts::Style::caption));
    setColor(m_error, kRed);

    m_cancel->setObjectName(QStringLiteral("cancel"));
    m_cancel->setAutoDefault(false);
    // Closing does not stop a send under way: FeedbackForm::run() goes on by itself. The callback
    // may be empty, hence the test.
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_close)
            m_close();
    });
    m_send->setObjectName(QStringLiteral("send"));
    m_send->setDefault(true);
    connect(m_send, &QPushButton::clicked, this, &FeedbackView::sendIfAllowed);

    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape goes through the button, so it does the same as a click on it.
    connect(escape, &QShortcut::activated, m_cancel, &QPushButton::click);
    // Qt tells the main Return key from Enter on the keypad, so each needs its own shortcut.
    for (const QKeySequence &keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Return), QKeySequence(Qt::CTRL | Qt::Key_Enter)}) {
        auto *send = new QShortcut(keys, this);
        connect(send, &QShortcut::activated, this, &FeedbackView::sendIfAllowed);
    }

    auto *bottom = new QHBoxLayout;
    bottom->addWidget(m_thanks);
    bottom->addWidget(m_error, 1);
    // Keeps the buttons at the right edge while the error label is hidden and takes no room.
    bottom->addStretch();
    bottom->addWidget(m_cancel);
    bottom->addWidget(m_send);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    column->setSpacing(kSpacing);
    column->addWidget(title);
    column->addLayout(kinds);
    column->addWidget(m_message, 1);
    column->addWidget(m_email);
    column->addWidget(caption);
    column->addLayout(bottom);

    // Both lines fire the signals connected above, but the setters get the value the form already
    // holds and return without emitting changed().
    m_email->setText(m_form->email());
    // The group lists its buttons in the order they were added. The index is valid because
    // setType() accepts nothing outside kKinds.
    m_kinds->buttons().at(int(FeedbackForm::kKinds.indexOf(m_form->type())))->setChecked(true);
    connect(m_form, &FeedbackForm::changed, this, &FeedbackView::render);
    render();
}

// The shortcuts and Return do not pass through the button's enabled state, so the condition is
// tested again here. The state needs its own test: after a successful send, three new characters
// would make canSend() true although the button is hidden. In a dialog, Return in the address
// field can also reach the default button; the second call finds the state at sending and does
// nothing.
void FeedbackView::sendIfAllowed()
{
    if (m_form->state() != State::sent && m_form->canSend())
        m_form->send();
}

// Runs on each changed(), so also on each keystroke. Kind and address are left out, as only this
// view changes them after construction.
void FeedbackView::render()
{
    const State state = m_form->state();
    // Only the form empties the editor (after a send); typing never loops back here.
    if (m_message->toPlainText() != m_form->text())
        m_message->setPlainText(m_form->text());
    m_thanks->setVisible(state == State::sent);
    m_error->setVisible(state == State::failed);
    // The form keeps its last error after a later success; the visibility set above hides it then.
    m_error->setText(m_form->error());
    m_cancel->setText(state == State::sent ? QStringLiteral("Chiudi") : QStringLiteral("Annulla"));
    m_send->setVisible(state != State::sent);
    m_send->setText(state == State::sending ? QStringLiteral("Invio…") : QStringLiteral("Invia"));
    m_send->setEnabled(m_form->canSend());
}

/*
 * Holds what the user has entered and leads it from editing through sending to sent or failed. The
 * setters emit changed() only for a real difference, which lets a view write back what it has just
 * read without a loop. send() stores the address and starts run(), which awaits the sender and
 * reports the outcome through the same signal.
 */
#include "settings/FeedbackForm.h"

#include "platform/UserDefaults.h"

#include <QTextBoundaryFinder>

namespace {

int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() >= 0)
        ++count;
    return count;
}

// Blanks (the Unicode space separators) and tabs at both ends; line breaks stay.
QString withoutBlanks(const QString &text)
{
    const auto blank = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

} // namespace

FeedbackForm::FeedbackForm(Sender sender, QObject *parent)
    : QObject(parent)
    , m_sender(std::move(sender))
    , m_email(UserDefaults::standard().stringValue(kEmailKey).value_or(QString()))
{
}

void FeedbackForm::setType(const QString &type)
{
    // An unknown kind is ignored, so m_type stays an entry of kKinds; FeedbackView looks up its
    // index there.
    if (type == m_type || !kKinds.contains(type))
        return;
    m_type = type;
    Q_EMIT changed();
}

void FeedbackForm::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    Q_EMIT changed();
}

void FeedbackForm::setEmail(const QString &email)
{
    if (email == m_email)
        return;
    m_email = email;
    Q_EMIT changed();
}

bool FeedbackForm::canSend() const
{
    return m_state != State::sending && graphemes(m_text.trimmed()) >= kMinimumCharacters;
}

void FeedbackForm::send()
{
    if (!canSend() || !m_sender)
        return;
    // Set before run() starts, since a sender that finishes at once would otherwise have its
    // outcome overwritten. It also makes canSend() refuse a second send.
    m_state = State::sending;
    UserDefaults::standard().setValue(kEmailKey, m_email);
    Q_EMIT changed();
    run(QPointer<FeedbackForm>(this), m_sender, m_type, m_text, withoutBlanks(m_email));
}

// Static and with its arguments by value: while suspended it owns its copies and reaches the form
// only through the QPointer.
QCoro::Task<> FeedbackForm::run(QPointer<FeedbackForm> form, Sender sender, QString type,
                                QString message, QString email)
{
    auto sending = sender(type, message, email);
    const std::optional<QString> failure = co_await std::move(sending);
    // A form replaced by a later opening is gone; the message was sent all the same.
    if (!form)
        co_return;
    if (failure) {
        form->m_error = *failure;
        form->m_state = State::failed;
    } else {
        form->m_state = State::sent;
        // After a failure the text is kept, ready for another try.
        form->m_text.clear();
    }
    Q_EMIT form->changed();
}

#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

// The feedback form's state, free of widgets: the kind, the message, the reply address and
// where the sending stands. A form is made fresh at every opening of the window.
class FeedbackForm : public QObject
{
    Q_OBJECT

public:
    enum class State { editing, sending, sent, failed };

    // Sends (kind, message, e-mail); none when sent, else the text to show.
    using Sender = std::function<QCoro::Task<std::optional<QString>>(QString, QString, QString)>;

    static inline const QString kEmailKey = QStringLiteral("feedbackEmail");
    static inline const QStringList kKinds = {QStringLiteral("idea"), QStringLiteral("problema"),
                                              QStringLiteral("domanda"), QStringLiteral("altro")};
    static constexpr int kMinimumCharacters = 3;

    // Starts with the kind "idea", no message and the stored reply address.
    explicit FeedbackForm(Sender sender, QObject *parent = nullptr);

    QString type() const { return m_type; }
    QString text() const { return m_text; }
    QString email() const { return m_email; }
    State state() const { return m_state; }
    // The text of the last failure; shown only while the state is failed.
    QString error() const { return m_error; }

    void setType(const QString &type);
    void setText(const QString &text);
    void setEmail(const QString &email);

    // At least three characters (as a person counts them) besides the white space around them,
    // and no send under way.
    bool canSend() const;
    // Stores the address as typed and sends it trimmed of blanks and tabs. Does nothing when
    // canSend() is false.
    void send();

Q_SIGNALS:
    void changed();

private:
    static QCoro::Task<> run(QPointer<FeedbackForm> form, Sender sender, QString type,
                             QString message, QString email);

    Sender m_sender;
    QString m_type = kKinds.first();
    QString m_text;
    QString m_email;
    State m_state = State::editing;
    QString m_error;
};

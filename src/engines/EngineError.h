#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A translation engine's failure as the user reads it: one Italian sentence, usually
// "<service name>: <reason>". Callers tell it from any other failure by its type.
class EngineError : public std::exception
{
public:
    explicit EngineError(QString message);

    // The message, unchanged.
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

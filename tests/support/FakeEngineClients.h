#pragma once

#include "panel/EngineClients.h"

#include <QHash>
#include <QObject>
#include <QStringList>

// Scripted translation clients for the chain's tests. Each engine id answers with what the
// test put in `replies`; an engine marked held waits until release() is called. Like the real
// clients, a call whose token is cancelled or deleted ends at once (inside cancel()) as a
// failure without a message.
class FakeEngineClients : public QObject, public EngineClients
{
    Q_OBJECT

public:
    struct Call
    {
        QString id;
        QString text;
        QString target;
        std::optional<QString> source; // source base code, DeepL's source or the source name
        std::optional<QString> sourceName;
        QString keyOrModel;
    };

    QHash<QString, EngineOutcome> replies; // missing: an engine error "<id>: no"
    QHash<QString, QStringList> chunks;    // pieces sent to the chunk handler first
    QStringList held;                      // ids that wait for release()
    QList<Call> calls;
    int answered = 0; // calls that have returned, held ones after their release

    void release() { Q_EMIT released(); }
    // The texts of the calls, in order.
    QStringList texts() const
    {
        QStringList out;
        for (const Call &call : calls)
            out.append(call.text);
        return out;
    }

    QCoro::Task<EngineOutcome> ollama(QString text, Target target, QString model,
                                      std::optional<QString> sourceName,
                                      std::function<void(const QString &)> onChunk,
                                      CancelToken *cancel) override;
    QCoro::Task<EngineOutcome> deepl(QString text, Target target, QString key,
                                     std::optional<QString> source, CancelToken *cancel) override;
    QCoro::Task<EngineOutcome> generic(EngineInfo info, QString text, Target target,
                                       std::optional<QString> sourceBase,
                                       std::optional<QString> sourceName,
                                       CancelToken *cancel) override;

Q_SIGNALS:
    void released();

private:
    QCoro::Task<EngineOutcome> answer(QString id, CancelToken *cancel);
};

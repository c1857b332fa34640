#pragma once

#include "engines/CancelToken.h"
#include "engines/EngineHttp.h"
#include "engines/EngineInfo.h"
#include "engines/Target.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <optional>

// The client of every catalogue engine except DeepL and the local model server, one protocol per
// engine style. Stateless: settings and keys are read afresh on every call.
class GenericEngine
{
public:
    using Headers = QList<QPair<QByteArray, QString>>;

    // The trimmed, non-empty translation. Every failure is an EngineError naming the engine;
    // one that is not the service's own becomes "<name>: non raggiungibile". A cancelled call
    // fails that way too and sends nothing more.
    static QCoro::Task<QString> translate(EngineInfo info, QString text, Target to,
                                          std::optional<QString> sourceBase,
                                          std::optional<QString> sourceName,
                                          CancelToken *cancel = nullptr);

    // Simplified Chinese as each translation service spells it; every other code unchanged.
    static QString targetCode(const QString &code, EngineInfo::Style style);
    static QString sourceCode(const QString &base, EngineInfo::Style style);

    // The instruction the language models receive; the user's text never goes into it.
    static QString systemPrompt(const Target &to, const std::optional<QString> &sourceName);

    // The text cut into pieces of at most `limit` user-perceived characters: one per line,
    // longer lines cut at blanks (a single longer word stays whole).
    static QStringList chunks(const QString &text, int limit);

    // application/x-www-form-urlencoded: names as given, values with only RFC 3986 unreserved
    // characters left unescaped.
    static QByteArray form(const QList<QPair<QString, QString>> &pairs);

    // The Italian reason for an unsuccessful HTTP status.
    static QString httpMessage(int status);

    // A JSON POST request; "<name>: indirizzo non valido" when the address does not parse, and
    // "<name>: chiave non valida o non autorizzata" for a header value holding CR or LF.
    static EngineHttp::Request post(const QString &address, const EngineInfo &info,
                                    std::chrono::milliseconds timeout, const Headers &headers,
                                    const QJsonValue &body);

    // The body of a 2xx reply; "<name>: <reason>" for any other status.
    static QCoro::Task<QByteArray> send(EngineHttp::Request request, EngineInfo info,
                                        CancelToken *cancel);

private:
    using Source = std::optional<QString>;

    static QCoro::Task<QString> googleFree(EngineInfo info, QString text, Target to, Source base,
                                           CancelToken *cancel);
    static QCoro::Task<QString> myMemory(EngineInfo info, QString text, Target to, Source base,
                                         CancelToken *cancel);
    static QCoro::Task<QString> libre(EngineInfo info, QString text, Target to, Source base,
                                      CancelToken *cancel);
    static QCoro::Task<QString> googleCloud(EngineInfo info, QString text, Target to, Source base,
                                            CancelToken *cancel);
    static QCoro::Task<QString> azure(EngineInfo info, QString text, Target to, Source base,
                                      QString key, QString region, CancelToken *cancel);
    static QCoro::Task<QString> anthropic(EngineInfo info, QString text, Target to, Source name,
                                          CancelToken *cancel);
    static QCoro::Task<QString> gemini(EngineInfo info, QString text, Target to, Source name,
                                       CancelToken *cancel);
    static QCoro::Task<QString> openAI(EngineInfo info, QString text, Target to, Source name,
                                       CancelToken *cancel);
};

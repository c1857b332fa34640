/*
 * Checks how OllamaEngine::translate() turns a streamed reply, one JSON object per line, into
 * progress calls and a final text. The mock server decides how the bytes are cut up, and the
 * translate() helper logs every progress call and the final result in m_events, so a single list
 * comparison covers content, number and order. The last tests cancel the call from inside the
 * progress handler or between two pieces, and expect the log to stop there.
 */
#include "EngineCalls.h"
#include "EngineTestBed.h"
#include "MockHttpServer.h"
#include "engines/OllamaEngine.h"

#include <QTest>
#include <QTimer>

using Reply = MockHttpServer::Reply;

namespace {
// The content goes into the JSON as it is, so callers must write their own escapes: "\\n" in C++
// becomes a JSON line feed, while a bare line feed would end the line early.
QByteArray line(const QByteArray &content)
{
    return "{\"model\":\"llama\",\"message\":{\"role\":\"assistant\",\"content\":\"" + content +
           "\"},\"done\":false}\n";
}

// The call, with the moment it returned written after the chunks it reported.
QCoro::Task<QString> recorded(QStringList &events, QCoro::Task<QString> call)
{
    // If the call throws, the append below is skipped, so a failed call leaves no "result:" entry
    // in the log.
    const QString result = co_await std::move(call);
    events.append(u"result:"_qs + result);
    co_return result;
}
} // namespace

class TestOllamaEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<EngineTestBed> m_bed;
    MockHttpServer *m_server = nullptr;
    QStringList m_events;

    // Runs one call to its end and returns its translation or error text. The optional hook lets a
    // test act at the moment the first chunk is reported.
    QString translate(CancelToken *cancel = nullptr, std::function<void()> onFirstChunk = {},
                      const QString &model = u"llama"_qs)
    {
        auto onChunk = [this, onFirstChunk](const QString &text) {
            m_events.append(u"chunk:"_qs + text);
            // The event was appended just above, so size 1 means the first chunk. This relies on
            // init() having emptied the log.
            if (m_events.size() == 1 && onFirstChunk)
                onFirstChunk();
        };
        const QString got = outcome(
            recorded(m_events, OllamaEngine::translate(u"Hello"_qs, Target::italian(), model,
                                                       std::nullopt, onChunk, cancel)));
        QTest::qWait(20); // nothing may arrive after the call has ended
        return got;
    }

private Q_SLOTS:
    void init()
    {
        m_bed = std::make_unique<EngineTestBed>();
        m_server = &m_bed->server();
        m_events.clear();
    }

    void cleanup() { m_bed.reset(); }

    // Each piece reaches the handler with the text so far, in order and before the result.
    void stream_data()
    {
        QTest::addColumn<QList<QByteArray>>("pieces");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("expected");

        // An empty piece is still reported, with the text unchanged, which is why "Ciao mondo"
        // appears twice.
        QTest::newRow("word, word, empty piece")
            << QList<QByteArray>{line("Ciao"), line(" mondo"), line("")}
            << QStringList{u"chunk:Ciao"_qs, u"chunk:Ciao mondo"_qs, u"chunk:Ciao mondo"_qs,
                           u"result:Ciao mondo"_qs}
            << u"Ciao mondo"_qs;
        // Blank chunks are reported as they come, but the trimmed total is empty, so the call
        // fails and no "result:" entry follows.
        QTest::newRow("blank contents only")
            << QList<QByteArray>{line(" "), line("\\n")}
            << QStringList{u"chunk: "_qs, u"chunk: \n"_qs} << u"Ollama: risposta vuota"_qs;
        // Chopping the final line feed leaves an unfinished line, which must still be parsed when
        // the stream ends.
        QTest::newRow("last line without line feed")
            << QList<QByteArray>{line("Ciao"), line("!").chopped(1)}
            << QStringList{u"chunk:Ciao"_qs, u"chunk:Ciao!"_qs, u"result:Ciao!"_qs} << u"Ciao!"_qs;
        const QByteArray accented = line("perch\xc3\xa9");
        // The cut falls between the two bytes of the accented letter. Decoding each read by itself
        // would damage it, so bytes have to be collected until the line is complete.
        const qsizetype split = accented.indexOf('\xa9');
        QTest::newRow("UTF-8 split between reads")
            << QList<QByteArray>{accented.left(split), accented.mid(split)}
            << QStringList{u"chunk:perché"_qs, u"result:perché"_qs} << u"perché"_qs;
        const QByteArray two = line("Ciao") + line("!");
        // The first cut is 10 bytes into the first line and the last one 10 bytes before the end
        // of the second, so no read holds exactly one line.
        QTest::newRow("lines split anywhere")
            << QList<QByteArray>{two.left(10), two.mid(10, two.size() - 20), two.right(10)}
            << QStringList{u"chunk:Ciao"_qs, u"chunk:Ciao!"_qs, u"result:Ciao!"_qs} << u"Ciao!"_qs;
        // Bad JSON, a missing or ill-typed message, content that is not a string, an array and an
        // empty line are all skipped: no event, no error, and the text so far is kept.
        QTest::newRow("lines that carry no piece")
            << QList<QByteArray>{"not json\n",
                                 "{\"done\":true}\n",
                                 "{\"message\":\"x\"}\n",
                                 "{\"message\":{\"content\":5}}\n",
                                 "[1]\n",
                                 "\n",
                                 line("Ok")}
            << QStringList{u"chunk:Ok"_qs, u"result:Ok"_qs} << u"Ok"_qs;
        // The chunk keeps its outer blanks; only the final result is trimmed. The carriage return
        // must not upset the parsing.
        QTest::newRow("CR LF lines, result trimmed")
            << QList<QByteArray>{line("\\n Ciao ").chopped(1) + "\r\n"}
            << QStringList{u"chunk:\n Ciao "_qs, u"result:Ciao"_qs} << u"Ciao"_qs;
    }

    void stream()
    {
        QFETCH(QList<QByteArray>, pieces);
        QFETCH(QStringList, events);
        QFETCH(QString, expected);

        m_server->setDefaultReply(Reply::stream(pieces, 5));
        QCOMPARE(translate(), expected);
        QCOMPARE(m_events, events);
    }

    void unknownModel()
    {
        m_server->setDefaultReply(Reply::json(404, "{\"error\":\"model not found\"}"));
        QCOMPARE(translate(nullptr, {}, u"qwen2.5:7b"_qs),
                 u"Ollama: modello qwen2.5:7b non disponibile"_qs);
        // The body of an error reply must not be treated as a stream of pieces.
        QVERIFY(m_events.isEmpty());
    }

    // A cancelled call reports nothing more, even pieces already received.
    void cancelledInTheHandler()
    {
        // Both lines travel in one piece, so the second is already there when the handler for the
        // first one cancels.
        m_server->setDefaultReply(Reply::stream({line("Ciao") + line(" mondo")}));
        CancelToken token;
        // A cancelled call comes out as "<transport>", not as the partial text "Ciao".
        QCOMPARE(translate(&token, [&] { token.cancel(); }), u"<transport>"_qs);
        QCOMPARE(m_events, QStringList{u"chunk:Ciao"_qs});
    }

    void cancelledBetweenPieces()
    {
        // The reply stays open, so the test decides when each piece leaves: the first one as soon
        // as the request has arrived.
        m_server->setDefaultReply(Reply::held());
        connect(m_server, &MockHttpServer::requestReceived, this,
                [&] { m_server->pushPiece(line("Ciao")); });
        CancelToken token;
        QCOMPARE(translate(&token,
                           [&] {
                               // The timer puts the cancellation off until the progress handler
                               // has returned, so it happens while the call is waiting for more
                               // data.
                               QTimer::singleShot(0, this, [&] {
                                   // Cancelling comes before the push, so the second piece reaches
                                   // a call that has already been cancelled. Finishing the reply
                                   // then closes the stream on the server's side.
                                   token.cancel();
                                   m_server->pushPiece(line(" mondo"));
                                   m_server->finishHeld();
                               });
                           }),
                 u"<transport>"_qs);
        QCOMPARE(m_events, QStringList{u"chunk:Ciao"_qs});
    }
};

QTEST_MAIN(TestOllamaEngine)
#include "tst_ollamaengine.moc"

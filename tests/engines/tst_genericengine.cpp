/*
 * Checks the request-building and reply-handling parts of GenericEngine, with the EngineError and
 * EngineHttp helpers it is used with. Most tests call a static function directly and compare its
 * result with a table row. The MyMemory tests at the end go further: they run translate() against
 * a local mock server whose handler wraps each piece in angle brackets, so the final text shows
 * where the input was cut and the request count shows what was sent. The server belongs to a test
 * bed that is rebuilt around every test, so counts and handlers don't carry over.
 */
#include "EngineCalls.h"
#include "EngineTestBed.h"
#include "MockHttpServer.h"
#include "engines/EngineCatalog.h"
#include "engines/EngineError.h"
#include "engines/EngineHttp.h"
#include "engines/GenericEngine.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using Reply = MockHttpServer::Reply;
using Style = EngineInfo::Style;

namespace {
// The iterator is dereferenced without a check, so the catalogue must hold an entry with this id.
const EngineInfo &myMemory()
{
    return *EngineCatalog::byID().constFind(u"mymemory"_qs);
}

// Answers each MyMemory piece with "<piece>" in angle brackets.
Reply echo(const MockHttpServer::Request &request)
{
    // FullyDecoded turns every percent escape back into its character, so the reply carries the
    // piece as the engine had it before encoding it into the query.
    const QString piece = request.query.queryItemValue(u"q"_qs, QUrl::FullyDecoded);
    const QJsonObject body{
        {u"responseData"_qs, QJsonObject{{u"translatedText"_qs, QString(u'<' + piece + u'>')}}}};
    return Reply::json(200, QJsonDocument(body).toJson(QJsonDocument::Compact));
}
} // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data, with
// init() and cleanup() around each row.
class TestGenericEngine : public QObject
{
    Q_OBJECT

    std::unique_ptr<EngineTestBed> m_bed;
    // Borrowed from m_bed: valid only from init() until cleanup().
    MockHttpServer *m_server = nullptr;

private Q_SLOTS:
    void init()
    {
        // A new bed means a new server, which is what lets tests compare requestCount() with an
        // exact number.
        m_bed = std::make_unique<EngineTestBed>();
        m_server = &m_bed->server();
    }

    void cleanup() { m_bed.reset(); }

    void engineErrorKeepsItsMessage()
    {
        const QString message = u"DeepL: quota mensile esaurita"_qs;
        const EngineError error(message);
        QCOMPARE(error.message(), message);
        // what() has to give the message as UTF-8 bytes, so accented text survives the trip
        // through a plain char pointer.
        QCOMPARE(QString::fromUtf8(error.what()), message);
    }

    void httpMessage_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("reason");
        QTest::newRow("400") << 400 << u"richiesta rifiutata (controlla modello e lingue)"_qs;
        QTest::newRow("401") << 401 << u"chiave non valida o non autorizzata"_qs;
        QTest::newRow("402") << 402 << u"credito esaurito"_qs;
        QTest::newRow("403") << 403 << u"chiave non valida o non autorizzata"_qs;
        QTest::newRow("404") << 404 << u"modello o indirizzo non trovato"_qs;
        QTest::newRow("429") << 429 << u"limite di richieste raggiunto"_qs;
        // From here on the rows have no wording of their own: any such status gives "errore" and
        // the number, and even 0 is not special.
        QTest::newRow("418") << 418 << u"errore 418"_qs;
        QTest::newRow("500") << 500 << u"errore 500"_qs;
        QTest::newRow("0") << 0 << u"errore 0"_qs;
    }

    void httpMessage()
    {
        QFETCH(int, status);
        QFETCH(QString, reason);
        QCOMPARE(GenericEngine::httpMessage(status), reason);
    }

    void form_data()
    {
        using Pairs = QList<QPair<QString, QString>>;
        QTest::addColumn<Pairs>("pairs");
        QTest::addColumn<QByteArray>("body");
        // A blank becomes %20, not the plus sign that HTML forms use, and a real plus becomes %2B.
        // The accented letter is escaped byte by byte from its UTF-8 form, giving %C3%A9.
        QTest::newRow("escapes") << Pairs{{u"q"_qs, u" &=+é"_qs}}
                                 << QByteArray("q=%20%26%3D%2B%C3%A9");
        // Letters, digits and the marks - . _ ~ pass through as they are; the slash and the line
        // feed do not.
        QTest::newRow("unreserved kept")
            << Pairs{{u"q"_qs, u"AZaz09-._~/\n"_qs}} << QByteArray("q=AZaz09-._~%2F%0A");
        // A null value still writes its name and the equals sign, and there is no ampersand after
        // the last pair.
        QTest::newRow("two pairs")
            << Pairs{{u"a"_qs, u"1"_qs}, {u"b"_qs, QString()}} << QByteArray("a=1&b=");
        QTest::newRow("none") << Pairs() << QByteArray();
    }

    void form()
    {
        using Pairs = QList<QPair<QString, QString>>;
        // QFETCH checks the type against the one given to addColumn, so both slots must use the
        // same Pairs type.
        QFETCH(Pairs, pairs);
        QFETCH(QByteArray, body);
        QCOMPARE(GenericEngine::form(pairs), body);
    }

    void languageCodes_data()
    {
        // The two code columns have different inputs: target is what zh-Hans becomes, source is
        // what plain zh becomes.
        QTest::addColumn<Style>("style");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("source");
        QTest::newRow("google free") << Style::googleFree << u"zh-CN"_qs << u"zh-CN"_qs;
        QTest::newRow("mymemory") << Style::myMemory << u"zh-CN"_qs << u"zh-CN"_qs;
        QTest::newRow("google cloud") << Style::googleCloud << u"zh-CN"_qs << u"zh-CN"_qs;
        QTest::newRow("libre") << Style::libre << u"zh"_qs << u"zh"_qs;
        QTest::newRow("azure") << Style::azure << u"zh-Hans"_qs << u"zh-Hans"_qs;
        // The two directions differ here: the target code goes through unchanged, while the source
        // zh still becomes zh-CN.
        QTest::newRow("other style") << Style::openAI << u"zh-Hans"_qs << u"zh-CN"_qs;
    }

    void languageCodes()
    {
        QFETCH(Style, style);
        QFETCH(QString, target);
        QFETCH(QString, source);
        QCOMPARE(GenericEngine::targetCode(u"zh-Hans"_qs, style), target);
        QCOMPARE(GenericEngine::sourceCode(u"zh"_qs, style), source);
        // Codes outside the mapping must come back untouched in every style, and so must zh-Hant
        // when it is the source.
        QCOMPARE(GenericEngine::targetCode(u"pt"_qs, style), u"pt"_qs);
        QCOMPARE(GenericEngine::sourceCode(u"zh-Hant"_qs, style), u"zh-Hant"_qs);
    }

    void systemPrompt()
    {
        const QString last = u"Preserve meaning, tone, formatting and line breaks. Output ONLY the "
                             "translation, with no comments or quotes."_qs;
        // Without a source language the sentence drops its "from" part altogether instead of
        // naming an unknown language.
        QCOMPARE(GenericEngine::systemPrompt(Target::english(), std::nullopt),
                 u"You are a professional translator. Translate the user's text into English. "_qs +
                     last);
        QCOMPARE(GenericEngine::systemPrompt(Target::italian(), u"French"_qs),
                 u"You are a professional translator. Translate the user's text from French into "
                 "Italian. "_qs +
                     last);
    }

    void addresses_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("https") << u"https://api.example.com/v1"_qs << true;
        QTest::newRow("http") << u"http://127.0.0.1:5000/translate"_qs << true;
        QTest::newRow("relative") << u"/translate"_qs << false;
        // A scheme can't start with a digit, so this text yields no usable scheme.
        QTest::newRow("no scheme, address and port") << u"127.0.0.1:11500/translate"_qs << false;
        QTest::newRow("no host") << u"http:///translate"_qs << false;
        QTest::newRow("file") << u"file:///etc/passwd"_qs << false;
        QTest::newRow("ftp") << u"ftp://example.com"_qs << false;
        // Unlike the numeric address, this one can be read as a URL whose scheme is "localhost",
        // so testing for an empty scheme would not be enough to refuse it.
        QTest::newRow("no scheme, host and port") << u"localhost:5000/translate"_qs << false;
        QTest::newRow("blank inside") << u"http://exa mple.com"_qs << false;
    }

    void addresses()
    {
        QFETCH(QString, address);
        QFETCH(bool, accepted);
        QCOMPARE(EngineHttp::parse(address).has_value(), accepted);
    }

    void invalidAddressSaysWhy_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("text");
        const QString noScheme = u"indirizzo non valido (manca http:// o https://)"_qs;
        QTest::newRow("address and port") << u"127.0.0.1:11500/api/tags"_qs << noScheme;
        QTest::newRow("host and port") << u"localhost:5000/translate"_qs << noScheme;
        // An empty base address with a path appended leaves only the path.
        QTest::newRow("empty, a path left") << u"/translate"_qs << noScheme;
        QTest::newRow("blank inside")
            << u"http://exa mple.com"_qs << u"indirizzo non valido (contiene spazi)"_qs;
        // A tab gets the same message as a space, even when it stands in the path and not in the
        // host.
        QTest::newRow("tab inside")
            << u"http://example.com/\tx"_qs << u"indirizzo non valido (contiene spazi)"_qs;
        QTest::newRow("file") << u"file:///etc/passwd"_qs
                              << u"indirizzo non valido (solo http:// o https://)"_qs;
        // The scheme is right and there are no blanks, so neither specific reason applies and the
        // bare message remains.
        QTest::newRow("no host") << u"http:///translate"_qs << u"indirizzo non valido"_qs;
    }

    void invalidAddressSaysWhy()
    {
        QFETCH(QString, address);
        QFETCH(QString, text);
        QVERIFY(!EngineHttp::parse(address));
        QCOMPARE(EngineHttp::invalidAddress(address), text);
    }

    void chunks_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("pieces");
        // Empty text gives one empty piece, not an empty list.
        QTest::newRow("empty") << QString() << 450 << QStringList{QString()};
        QTest::newRow("three lines")
            << u"uno\n\ndue tre"_qs << 450 << QStringList{u"uno"_qs, QString(), u"due tre"_qs};
        // "aaa bbb" is exactly 7 characters and adding " ccc" would make 11, so the cut falls
        // there. The blank at the cut belongs to neither piece.
        QTest::newRow("cut at blanks")
            << u"aaa bbb ccc dd"_qs << 7 << QStringList{u"aaa bbb"_qs, u"ccc dd"_qs};
        // A word is never split, so a piece may exceed the limit when a single word does: here 10
        // characters against 4.
        QTest::newRow("word longer than limit")
            << u"abcdefghij"_qs << 4 << QStringList{u"abcdefghij"_qs};
        QTest::newRow("long word among others")
            << u"ab abcdefghij cd"_qs << 4 << QStringList{u"ab"_qs, u"abcdefghij"_qs, u"cd"_qs};
        QTest::newRow("leading blank lost")
            << u" aaa bbb"_qs << 5 << QStringList{u"aaa"_qs, u"bbb"_qs};
        // Only blanks at a cut are dropped. "aa  bb" keeps both inner blanks, and they count
        // towards its 6 characters.
        QTest::newRow("double blank kept")
            << u"aa  bb cc"_qs << 6 << QStringList{u"aa  bb"_qs, u"cc"_qs};
        // Lengths count what a reader sees: an accented letter written with a combining mark
        // and an emoji with a skin tone are one character each.
        QTest::newRow("graphemes") << u"e\u0301e\u0301e\u0301 \U0001F44D\U0001F3FD"_qs << 5
                                   << QStringList{u"e\u0301e\u0301e\u0301 \U0001F44D\U0001F3FD"_qs};
        // The limit is inclusive.
        QTest::newRow("line at limit") << u"abcd"_qs << 4 << QStringList{u"abcd"_qs};
    }

    void chunks()
    {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(QStringList, pieces);
        QCOMPARE(GenericEngine::chunks(text, limit), pieces);
    }

    void chunksOfALongLine()
    {
        QStringList words;
        // With nine-letter words, n words joined take 10n - 1 characters. 100 words give 999, so
        // the loop adds one more and stops at 101 words, 1009 characters.
        while (words.join(u' ').size() < 1000)
            words.append(u"abcdefghi"_qs);
        const QString line = words.join(u' ');
        const QStringList pieces = GenericEngine::chunks(line, 450);
        // Two pieces of 450 can't hold 1009 characters, so there must be at least three.
        QVERIFY(pieces.size() > 2);
        for (const QString &piece : pieces) {
            QVERIFY(piece.size() <= 450);
            QVERIFY(!piece.startsWith(u' ') && !piece.endsWith(u' '));
        }
        // Joining with single blanks must restore the line, which shows that no word was lost,
        // repeated or moved.
        QCOMPARE(pieces.join(u' '), line);
    }

    // MyMemory sends one piece after the other, skips blank lines and keeps the lines.
    void myMemoryPieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QString>("expected");
        // Only uno, due and tre are sent. The line holding a blank and a tab and the empty line go
        // back into the result unchanged, without brackets, since the server never saw them.
        QTest::newRow("lines") << u"uno\n \t\ndue\n\ntre"_qs << 3
                               << u"<uno>\n \t\n<due>\n\n<tre>"_qs;
        // With nothing to send, the call ends in the empty-reply error without contacting the
        // server.
        QTest::newRow("empty text") << QString() << 0 << u"MyMemory: risposta vuota"_qs;
        QTest::newRow("blank text") << u" \n "_qs << 0 << u"MyMemory: risposta vuota"_qs;
    }

    void myMemoryPieces()
    {
        QFETCH(QString, text);
        QFETCH(int, requests);
        QFETCH(QString, expected);

        m_server->setHandler(echo);
        // The expected column holds either a translation or an error message, as outcome() gives
        // both back as text.
        QCOMPARE(outcome(GenericEngine::translate(myMemory(), text, Target::italian(), {}, {})),
                 expected);
        QCOMPARE(m_server->requestCount(), requests);
    }

    void myMemoryLongLineComesBackOnSeparateLines()
    {
        // 100 nine-letter words make one line of 999 characters, more than one request may carry.
        QStringList words;
        for (int i = 0; i < 100; ++i)
            words.append(u"abcdefghi"_qs);
        m_server->setHandler(echo);
        const QString got = outcome(
            GenericEngine::translate(myMemory(), words.join(u' '), Target::italian(), {}, {}));
        const QStringList lines = got.split(u'\n');
        // Each request yields one output line: pieces cut from the same input line are joined with
        // line feeds, not with the blanks they were cut at.
        QCOMPARE(lines.size(), m_server->requestCount());
        QVERIFY(lines.size() > 1);
        // 452 is the limit of 450 for a piece plus the two brackets the echo adds.
        for (const QString &line : lines)
            QVERIFY(line.startsWith(u'<') && line.endsWith(u'>') && line.size() <= 452);
    }

    // A failing piece ends the whole call; no later piece is sent.
    void myMemoryFailsOnAMiddlePiece()
    {
        m_server->setHandler([](const MockHttpServer::Request &request) {
            if (request.query.queryItemValue(u"q"_qs) == u"due")
                return Reply::json(500, "{}");
            return echo(request);
        });
        QCOMPARE(outcome(GenericEngine::translate(myMemory(), u"uno\ndue\ntre"_qs,
                                                  Target::italian(), {}, {})),
                 u"MyMemory: errore 500"_qs);
        // The count covers uno, which succeeded, and due, which failed. The translation of uno is
        // not returned either, as the error replaces the whole result.
        QCOMPARE(m_server->requestCount(), 2);
    }
};

QTEST_MAIN(TestGenericEngine)
#include "tst_genericengine.moc"

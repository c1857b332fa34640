/*
 * Checks the engine catalogue and the settings logic that sits on top of it: whether an engine is
 * switched on, whether it can be used, and which address, model, region and key apply. Tests write
 * raw values into the user defaults or the key store, then ask Engines for the result, so they pin
 * the stored key names as well as the rules. Both stores are shared state reached through static
 * calls, which is why a new TestEnvironment surrounds each test run. The last two tests follow an
 * older DeepL key as it moves from the defaults into the key store, and what happens when that
 * move fails.
 */
#include "TestEnvironment.h"
#include "engines/EngineCatalog.h"
#include "engines/Engines.h"
#include "engines/Keychain.h"
#include "platform/UserDefaults.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTest>
#include <QUrl>

namespace {
// An id missing from the catalogue gives a default-constructed EngineInfo, so a mistyped id shows
// up as a failed comparison further on, not as an error here.
EngineInfo row(const QString &id)
{
    return EngineCatalog::byID().value(id);
}
} // namespace

class TestEngines : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;

    static void store(const QString &key, const QJsonValue &value)
    {
        UserDefaults::standard().setValue(key, value);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so values
    // stored by one row don't reach the next.
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    // Destroys the old environment before init() builds another; the assignment there alone would
    // construct the new one while the old was still alive.
    void cleanup() { m_env.reset(); }

    void catalogue()
    {
        // Order counts, as the lists are compared element by element. The literals join into one
        // string before the split, so each piece but the last must end in a space.
        const QStringList expected =
            u"ollama deepl google-free mymemory libretranslate google microsoft openai anthropic "
            u"gemini groq mistral openrouter deepseek xai together cerebras lmstudio openai-custom"_qs
                .split(u' ');
        QCOMPARE(EngineCatalog::ids(), expected);
        // Two rows sharing an id would collapse into one entry here and make the map smaller than
        // the list.
        QCOMPARE(EngineCatalog::byID().size(), expected.size());
        QSet<size_t> hashes;
        for (const EngineInfo &info : EngineCatalog::all()) {
            QCOMPARE(EngineCatalog::byID().value(info.id), info);
            // Gathered to show that no two rows hash alike: a collision would leave the set
            // smaller than the catalogue.
            hashes.insert(qHash(info));
            QVERIFY2(!info.note.isEmpty(), qPrintable(info.id));
            QCOMPARE(info.hasRegion, info.id == u"microsoft"_qs);
            QVERIFY2(!(info.needsKey && info.keyOptional), qPrintable(info.id));
            // Public services are reached over HTTPS only; local servers over loopback.
            const QString url = info.defaultURL.value_or(QString());
            // An absent address and an empty one both skip the address checks.
            if (!url.isEmpty()) {
                const QUrl u(url);
                // The host is compared as text, so a plain HTTP address using "localhost" would
                // fail.
                QVERIFY2(u.scheme() == u"https"_qs || u.host() == u"127.0.0.1"_qs, qPrintable(url));
                QVERIFY2(!url.endsWith(u'/'), qPrintable(url));
            }
            if (info.needsKey)
                QVERIFY2(info.signup.startsWith(u"https://"_qs), qPrintable(info.id));
        }
        QCOMPARE(hashes.size(), expected.size());

        // Present but empty is not the same as absent: the settings show the field.
        QCOMPARE(row(u"openai-custom"_qs).defaultURL, std::optional<QString>(QString()));
        QCOMPARE(row(u"lmstudio"_qs).defaultModel, std::optional<QString>(QString()));
        QCOMPARE(row(u"deepl"_qs).defaultURL, std::nullopt);
        QCOMPARE(row(u"libretranslate"_qs).defaultURL, u"http://127.0.0.1:5000"_qs);
        QCOMPARE(row(u"groq"_qs).defaultURL, u"https://api.groq.com/openai/v1"_qs);
        QCOMPARE(row(u"google-free"_qs).name, u"Google Daruviriru (gratuito)"_qs);
        QCOMPARE(row(u"anthropic"_qs).defaultModel, u"claude-haiku-5-5"_qs);
        QCOMPARE(row(u"mymemory"_qs).style, EngineInfo::Style::myMemory);
    }

    void enabledKey_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key");
        // Ollama and DeepL have switch names of their own; the other two rows show the general
        // form, "eng." + id + ".enabled".
        QTest::newRow("ollama") << u"ollama"_qs << u"ollamaEnabled"_qs;
        QTest::newRow("deepl") << u"deepl"_qs << u"deeplEnabled"_qs;
        QTest::newRow("groq") << u"groq"_qs << u"eng.groq.enabled"_qs;
        QTest::newRow("custom") << u"openai-custom"_qs << u"eng.openai-custom.enabled"_qs;
    }

    void enabledKey()
    {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QCOMPARE(row(id).enabledKey(), key);
    }

    void freshInstall()
    {
        for (const EngineInfo &info : EngineCatalog::all()) {
            const bool onByDefault = info.id == u"ollama"_qs || info.id == u"deepl"_qs;
            QCOMPARE(Engines::enabled(info), onByDefault);
            // DeepL lacks its key, every other row is off.
            QCOMPARE(Engines::usable(info.id), info.id == u"ollama"_qs);
        }
    }

    void switches_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QJsonValue>("stored");
        QTest::addColumn<bool>("enabled");
        // A stored value that isn't a boolean is not converted: the engine keeps its default
        // state. So "no" leaves ollama on, while "yes" and the number 1 leave microsoft and groq
        // off.
        QTest::newRow("ollama string reads as on") << u"ollama"_qs << QJsonValue(u"no"_qs) << true;
        QTest::newRow("microsoft string reads as off")
            << u"microsoft"_qs << QJsonValue(u"yes"_qs) << false;
        QTest::newRow("deepl stored off") << u"deepl"_qs << QJsonValue(false) << false;
        QTest::newRow("groq stored on") << u"groq"_qs << QJsonValue(true) << true;
        QTest::newRow("groq number") << u"groq"_qs << QJsonValue(1) << false;
    }

    void switches()
    {
        QFETCH(QString, id);
        QFETCH(QJsonValue, stored);
        QFETCH(bool, enabled);
        store(row(id).enabledKey(), stored);
        QCOMPARE(Engines::enabled(row(id)), enabled);
    }

    void usable_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("key"); // null: none stored
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("usable");

        // A default-constructed QString is null, which usable() tells apart from text to be
        // stored.
        const QString none;
        QTest::newRow("groq blank key") << u"groq"_qs << u" \t "_qs << none << none << false;
        QTest::newRow("groq real key") << u"groq"_qs << u" k "_qs << none << none << true;
        // Only blanks and tabs are trimmed: a line break is something the user must see.
        QTest::newRow("groq newline key") << u"groq"_qs << u"\n"_qs << none << none << true;
        QTest::newRow("custom without model")
            << u"openai-custom"_qs << none << u"http://h/v1"_qs << none << false;
        QTest::newRow("custom complete")
            << u"openai-custom"_qs << none << u"http://h/v1"_qs << u"m"_qs << true;
        // Unlike the key, a model made of a single space is not treated as blank.
        QTest::newRow("custom blank model counts")
            << u"openai-custom"_qs << none << u"http://h/v1"_qs << u" "_qs << true;
        QTest::newRow("mymemory without key") << u"mymemory"_qs << none << none << none << true;
        QTest::newRow("lmstudio without key") << u"lmstudio"_qs << none << none << none << true;
        QTest::newRow("apple is no catalogue row") << u"apple"_qs << none << none << none << false;
        QTest::newRow("unknown id") << u"nonesuch"_qs << none << none << none << false;
    }

    void usable()
    {
        QFETCH(QString, id);
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(QString, model);
        QFETCH(bool, usable);
        // Writes the general switch name, which ollama and deepl don't read; a row for either
        // would need its own name stored.
        store(u"eng."_qs + id + u".enabled"_qs, true);
        if (!key.isNull())
            QVERIFY(Keychain::set(u"eng."_qs + id, key));
        if (!url.isNull())
            store(u"eng."_qs + id + u".url"_qs, url);
        if (!model.isNull())
            store(u"eng."_qs + id + u".model"_qs, model);
        QCOMPARE(Engines::usable(id), usable);
    }

    void addressModelRegion()
    {
        const EngineInfo libre = row(u"libretranslate"_qs);
        QCOMPARE(Engines::url(libre), u"http://127.0.0.1:5000"_qs);
        store(u"eng.libretranslate.url"_qs, QString(u""_qs));
        QCOMPARE(Engines::url(libre), QString()); // a stored empty string wins

        const EngineInfo openai = row(u"openai"_qs);
        QCOMPARE(Engines::model(openai), u"gpt-4o-mini"_qs);
        store(u"eng.openai.model"_qs, u"gpt-x"_qs);
        QCOMPARE(Engines::model(openai), u"gpt-x"_qs);
        // With no default and nothing stored, the address comes back as an empty string.
        QCOMPARE(Engines::url(row(u"deepl"_qs)), QString());

        const EngineInfo azure = row(u"microsoft"_qs);
        QCOMPARE(Engines::region(azure), QString());
        store(u"eng.microsoft.region"_qs, u"westeurope"_qs);
        QCOMPARE(Engines::region(azure), u"westeurope"_qs);
    }

    void keys()
    {
        QCOMPARE(Engines::key(row(u"gemini"_qs)), QString());
        QVERIFY(Keychain::set(u"eng.gemini"_qs, u" g "_qs));
        // The key is returned with its spaces; blanks matter only when usable() decides whether a
        // key is present.
        QCOMPARE(Engines::key(row(u"gemini"_qs)), u" g "_qs);
        // DeepL's entry is named plain "deepl", without the "eng." prefix used for gemini.
        QVERIFY(Keychain::set(u"deepl"_qs, u"store-key"_qs));
        store(u"deeplKey"_qs, u"old-key"_qs);
        QCOMPARE(Engines::key(row(u"deepl"_qs)), u"store-key"_qs); // the store wins
    }

    // The older plain copy is read when the store has none, then moved out of the defaults.
    void olderDeepLKeyIsMovedIntoTheStore()
    {
        store(u"deeplKey"_qs, u"old-key:fx"_qs);
        // Puts the old key on disk first, so that its absence from the file later proves removal.
        QVERIFY(UserDefaults::standard().flush());

        // This read also performs the move; the checks below depend on it having run.
        QCOMPARE(Engines::key(row(u"deepl"_qs)), u"old-key:fx"_qs);
        QCOMPARE(Keychain::get(u"deepl"_qs), u"old-key:fx"_qs);
        QVERIFY(!UserDefaults::standard().contains(u"deeplKey"_qs));
        QVERIFY(UserDefaults::standard().flush());
        QFile defaults(UserDefaults::standardPath());
        QVERIFY(defaults.open(QIODevice::ReadOnly));
        QVERIFY(!defaults.readAll().contains("old-key"));
        // The defaults copy is gone by now, so this second read is answered from the key store.
        QCOMPARE(Engines::key(row(u"deepl"_qs)), u"old-key:fx"_qs);
        QVERIFY(Engines::usable(u"deepl"_qs));
    }

    void olderDeepLKeyStaysWhenTheStoreCannotBeWritten()
    {
        QFile blocker(m_env->supportDir());
        // Opening succeeds only if no folder exists at that path yet, so this must come before
        // anything creates it.
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        store(u"deeplKey"_qs, u"old-key"_qs);
        QCOMPARE(Engines::key(row(u"deepl"_qs)), u"old-key"_qs);
        // The old copy is dropped only after a successful write, so a failed move doesn't lose the
        // key.
        QCOMPARE(UserDefaults::standard().stringValue(u"deeplKey"_qs), u"old-key"_qs);
    }
};

QTEST_GUILESS_MAIN(TestEngines)
#include "tst_engines.moc"

/*
 * Checks the voice tables, the choice of voices per language, their labels and the stored voice
 * settings. Before each test function or data row a new environment and a fake list of five
 * installed voices are set up, and both are dropped afterwards. Selection tests read that shared
 * list through Voices, and the settings tests fall back on it when nothing is stored. Functions
 * ending in _data supply the rows for the test of the same name.
 */
#include "Reader/VoiceSettings.h"
#include "Reader/Voices.h"
#include "TestEnvironment.h"
#include "platform/UserDefaults.h"

#include <QTest>

#include <memory>

namespace {

SystemVoiceInfo voice(const QString &id, const QString &name, QStringList languages,
                      SystemVoiceInfo::Quality quality = SystemVoiceInfo::Quality::standard)
{
    return {id, name, std::move(languages), quality};
}

// Keeps the order of the list, so comparing its result checks the sorting as well as the
// selection.
QStringList ids(const QList<SystemVoiceInfo> &voices)
{
    QStringList out;
    for (const auto &v : voices)
        out.append(v.identifier);
    return out;
}

} // namespace

class TestVoices : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        // The list is out of name order on purpose: English stands before American and b before a,
        // so a lookup that merely filtered would fail. One tag is written en_US to cover the
        // underscore form.
        Voices::setInstalledVoices([] {
            return QList<SystemVoiceInfo>{
                voice(u"roa/it"_qs, u"Italian"_qs, {u"it"_qs}),
                voice(u"gmw/en"_qs, u"English"_qs, {u"en-gb"_qs, u"en"_qs}),
                voice(u"gmw/en-US"_qs, u"American"_qs, {u"en_US"_qs}),
                voice(u"com.x.speech.synthesis.voice.b"_qs, u"b"_qs, {u"fr"_qs}),
                voice(u"com.x.speech.synthesis.voice.a"_qs, u"a"_qs, {u"fr-CA"_qs}),
            };
        });
    }

    void cleanup()
    {
        // Runs after a failed test too, so the fake list never reaches the next one.
        Voices::setInstalledVoices({});
        m_env.reset();
    }

    void base_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        QTest::newRow("region") << u"pt-BR"_qs << u"pt"_qs;
        QTest::newRow("script") << u"zh-Hans"_qs << u"zh"_qs;
        QTest::newRow("script and region") << u"zh-Hant-TW"_qs << u"zh"_qs;
        QTest::newRow("upper case") << u"EN"_qs << u"en"_qs;
        // Empty parts are skipped: "-en" splits into "" and "en", and the first part with text
        // wins.
        QTest::newRow("leading hyphen") << u"-en"_qs << u"en"_qs;
        QTest::newRow("empty") << QString() << QString();
        // With no part left to take, the code comes back as it was.
        QTest::newRow("lone hyphen") << u"-"_qs << u"-"_qs;
        // The whole code is lower-cased but not split, unlike the tags of installed voices, where
        // en_US counts as English.
        QTest::newRow("underscore is no separator") << u"en_US"_qs << u"en_us"_qs;
    }

    void base()
    {
        QFETCH(QString, code);
        QFETCH(QString, expected);
        QCOMPARE(Voices::base(code), expected);
    }

    void languageNames()
    {
        QCOMPARE(Voices::languageNames().size(), 18);
        QCOMPARE(Voices::languageNames().value(u"zh"_qs), u"Cinese"_qs);
        QCOMPARE(Voices::languageNames().value(u"el"_qs), u"Greco"_qs);
        QVERIFY(!Voices::languageNames().contains(u"da"_qs));
    }

    void tables()
    {
        QCOMPARE(Voices::builtinKokoroVoices().size(), 54);
        QCOMPARE(Voices::kokoroLanguages().size(), 8);
        for (const QString &code : Voices::kokoroLanguages()) {
            const QString voice = Voices::kokoroDefaults().value(code);
            // This check must come before front(), which may not be called on an empty string: a
            // language without a default yields one, and the test ends here. The next line closes
            // the circle: a default such as if_sara starts with i, which must lead back to it.
            QVERIFY2(Voices::builtinKokoroVoices().contains(voice), qPrintable(code));
            QCOMPARE(Voices::kokoroPrefix().value(voice.front()), code);
        }
        QCOMPARE(Voices::samples().size(), 9);
        QVERIFY(Voices::samples().value(u"it"_qs).startsWith(u"Ciao, sono la voce"));
    }

    void kokoroVoices_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::newRow("english: a and b voices") << u"en"_qs << 28 << u"af_alloy"_qs;
        QTest::newRow("italian") << u"it"_qs << 2 << u"if_sara"_qs;
        QTest::newRow("no local voice") << u"de"_qs << 0 << QString();
    }

    void kokoroVoices()
    {
        QFETCH(QString, code);
        QFETCH(int, count);
        QFETCH(QString, first);
        const QStringList voices = Voices::kokoroVoices(code, Voices::builtinKokoroVoices());
        QCOMPARE(voices.size(), count);
        // value(0) gives an empty string for an empty list, which is what the row without voices
        // expects; an index would be out of range.
        QCOMPARE(voices.value(0), first);
        // The list passed in is what gets filtered, not the built-in one. An empty name and an
        // unknown first letter are both dropped without harm.
        QCOMPARE(Voices::kokoroVoices(u"it"_qs, {u""_qs, u"xx"_qs, u"im_nicola"_qs}),
                 QStringList{u"im_nicola"_qs});
    }

    void systemVoices_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<QString>("best");
        QTest::newRow("any listed language, underscore read as hyphen, name order")
            << u"en"_qs << QStringList{u"gmw/en-US"_qs, u"gmw/en"_qs} << u"gmw/en-US"_qs;
        QTest::newRow("only built-in voices: first in order")
            << u"fr"_qs
            << QStringList{u"com.x.speech.synthesis.voice.a"_qs,
                           u"com.x.speech.synthesis.voice.b"_qs}
            << u"com.x.speech.synthesis.voice.a"_qs;
        // Only the tags of the voices are normalised, so callers must pass a lower-case code.
        QTest::newRow("code not lower-cased") << u"IT"_qs << QStringList{} << QString();
        QTest::newRow("no voice") << u"ja"_qs << QStringList{} << QString();
    }

    void systemVoices()
    {
        QFETCH(QString, code);
        QFETCH(QStringList, expected);
        QFETCH(QString, best);
        QCOMPARE(ids(Voices::systemVoices(code)), expected);
        const auto chosen = Voices::bestSystemVoice(code);
        // An empty expected value stands for no voice at all.
        QCOMPARE(chosen ? chosen->identifier : QString(), best);
    }

    // espeak-ng's voices as its data names them; the row's language decides the Italian name.
    void systemVoiceLabel_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("languages");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("shown");
        QTest::newRow("language alone")
            << u"German"_qs << QStringList{u"de"_qs} << u"de"_qs << u"Tedesco"_qs;
        QTest::newRow("another") << u"Dutch"_qs << QStringList{u"nl"_qs} << u"nl"_qs
                                 << u"Olandese"_qs;
        QTest::newRow("region") << u"English (Great Britain)"_qs
                                << QStringList{u"en-gb"_qs, u"en"_qs} << u"en"_qs
                                << u"Inglese (Regno Unito)"_qs;
        QTest::newRow("region, upper case, underscore")
            << u"Portuguese (Brazil)"_qs << QStringList{u"pt_BR"_qs} << u"pt"_qs
            << u"Portoghese (Brasile)"_qs;
        QTest::newRow("numeric region")
            << u"Spanish (Latin America)"_qs << QStringList{u"es-419"_qs, u"es"_qs} << u"es"_qs
            << u"Spagnolo (America Latina)"_qs;
        // The tag en-gb-scotland says more than language and region, and the Italian text covers
        // only those two, so the voice's own name follows to tell it from plain en-gb.
        QTest::newRow("region and variant: its own name too")
            << u"English (Scotland)"_qs << QStringList{u"en-gb-scotland"_qs, u"en"_qs} << u"en"_qs
            << u"Inglese (Regno Unito) · English (Scotland)"_qs;
        QTest::newRow("private variant")
            << u"English (Received Pronunciation)"_qs
            << QStringList{u"en-gb-x-rp"_qs, u"en-gb"_qs, u"en"_qs} << u"en"_qs
            << u"Inglese (Regno Unito) · English (Received Pronunciation)"_qs;
        QTest::newRow("table name of several words")
            << u"Chinese (Mandarin, latin as English)"_qs
            << QStringList{u"cmn"_qs, u"zh-cmn"_qs, u"zh"_qs} << u"zh"_qs
            << u"Cinese · Chinese (Mandarin, latin as English)"_qs;
        // A name that is not the language's English name stays alone, without language or region.
        QTest::newRow("a name of its own")
            << u"Luca"_qs << QStringList{u"it-IT"_qs} << u"it"_qs << u"Luca"_qs;
        // Only the English name is translated: German becomes Tedesco, while Deutsch stays.
        QTest::newRow("named in its language")
            << u"Deutsch"_qs << QStringList{u"de"_qs} << u"de"_qs << u"Deutsch"_qs;
        QTest::newRow("language outside the table")
            << u"Afrikaans"_qs << QStringList{u"af"_qs} << u"af"_qs << u"Afrikaans"_qs;
    }

    void systemVoiceLabel()
    {
        QFETCH(QString, name);
        QFETCH(QStringList, languages);
        QFETCH(QString, code);
        QFETCH(QString, shown);
        QCOMPARE(Voices::systemVoiceLabel(voice(u"id"_qs, name, languages), code), shown);
    }

    void systemVoiceQualityFirst()
    {
        // Quality outranks name: Zeta is premium and comes first, Beta is enhanced and second,
        // then the two standard voices. Alpha and alpha differ only in case, and a must precede c.
        const QList<SystemVoiceInfo> installed{
            voice(u"a"_qs, u"Alpha"_qs, {u"it"_qs}),
            voice(u"z"_qs, u"Zeta"_qs, {u"it"_qs}, SystemVoiceInfo::Quality::premium),
            voice(u"e"_qs, u"Beta"_qs, {u"it"_qs}, SystemVoiceInfo::Quality::enhanced),
            voice(u"c"_qs, u"alpha"_qs, {u"it"_qs}),
        };
        QCOMPARE(ids(Voices::systemVoices(u"it"_qs, installed)),
                 (QStringList{u"z"_qs, u"e"_qs, u"a"_qs, u"c"_qs}));
    }

    void settings()
    {
        auto &defaults = UserDefaults::standard();
        QCOMPARE(VoiceSettings::voiceKeepReady(), true);
        // A stored value of the wrong type is ignored rather than converted, so the default of
        // true still holds.
        defaults.setValue(u"voiceKeepReady"_qs, u"no"_qs);
        QCOMPARE(VoiceSettings::voiceKeepReady(), true);
        defaults.setValue(u"voiceKeepReady"_qs, false);
        QCOMPARE(VoiceSettings::voiceKeepReady(), false);

        QCOMPARE(VoiceSettings::kokoroVoice(u"it"_qs), std::optional<QString>(u"if_sara"_qs));
        QCOMPARE(VoiceSettings::kokoroVoice(u"de"_qs), std::nullopt);
        // A stored empty string counts as a choice and is returned as it is; only a missing key
        // brings the default back.
        defaults.setValue(u"voice.k.it"_qs, u""_qs);
        QCOMPARE(VoiceSettings::kokoroVoice(u"it"_qs), std::optional<QString>(u""_qs));

        QCOMPARE(VoiceSettings::systemVoiceID(u"it"_qs), std::optional<QString>(u"roa/it"_qs));
        QCOMPARE(VoiceSettings::systemVoiceID(u"ja"_qs), std::nullopt);
        // The stored identifier wins even though no installed voice has it, so callers may get one
        // that cannot be found.
        defaults.setValue(u"voice.s.it"_qs, u"other"_qs);
        QCOMPARE(VoiceSettings::systemVoiceID(u"it"_qs), std::optional<QString>(u"other"_qs));
    }

private:
    std::unique_ptr<TestEnvironment> m_env;
};

// Runs without a GUI application, so tests here must not need widgets or a display.
QTEST_GUILESS_MAIN(TestVoices)
#include "tst_voices.moc"

#include "platform/LanguageRecognizer.h"
#include "platform/SpellingDictionaries.h"

#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

namespace {

// Shown in place of a language so that a failing comparison names what came back.
const QString kNone = QStringLiteral("(none)");

QString recognized(const QString &text)
{
    return LanguageRecognizer::dominantLanguage(text).value_or(kNone);
}

} // namespace

class TestLanguageRecognizer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void noLanguage_data();
    void noLanguage();
    void language_data();
    void language();
    void notItalian_data();
    void notItalian();
    void sameAnswersFromManyThreads();
};

void TestLanguageRecognizer::initTestCase()
{
    // As after the first short text: the dictionaries loaded (their start is tested apart).
    LanguageRecognizer::prepare();
    QVERIFY(!SpellingDictionaries::shared().languages().isEmpty());
}

void TestLanguageRecognizer::noLanguage_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("whitespace") << QStringLiteral("  \n\t ");
    QTest::newRow("digits") << QStringLiteral("1234567890");
    QTest::newRow("arithmetic") << QStringLiteral("3.14 + 2 = 5.14");
    QTest::newRow("punctuation") << QStringLiteral("!!! ??? ...");
}

void TestLanguageRecognizer::noLanguage()
{
    QFETCH(QString, text);
    QCOMPARE(recognized(text), kNone);
}

void TestLanguageRecognizer::language_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    auto row = [](const char *name, const char *text, const char *expected) {
        QTest::newRow(name) << QString::fromUtf8(text) << QString::fromLatin1(expected);
    };

    row("sentence it", "Il treno per Milano è in ritardo di venti minuti a causa di un guasto.",
        "it");
    row("sentence en", "The file could not be saved because the disk is full.", "en");
    row("sentence fr", "Le train pour Paris a vingt minutes de retard à cause d'une panne.", "fr");
    row("sentence de", "Der Zug nach Berlin hat wegen einer Signalstörung Verspätung.", "de");
    row("sentence es", "No se pudo guardar el archivo porque el disco está lleno.", "es");
    row("sentence pl", "Pociąg do Warszawy jest opóźniony o dwadzieścia minut.", "pl");
    row("sentence vi", "Chuyến tàu đi Hà Nội bị trễ hai mươi phút do sự cố tín hiệu.", "vi");
    row("sentence ru", "Поезд до Москвы опаздывает на двадцать минут.", "ru");
    row("surrounding blanks", "\n\t  Guten Morgen, wie geht es dir heute?  \n", "de");

    // Single words, where CLD2 alone often guesses a neighbour or English.
    row("word ciao", "ciao", "it");
    row("word grazie", "grazie", "it");
    row("word Bonjour", "Bonjour", "fr");
    row("word Danke", "Danke", "de");
    row("word hola", "hola", "es");
    row("word prego", "prego", "it");
    row("word arrivederci", "arrivederci", "it");
    row("word bonsoir", "bonsoir", "fr");
    row("word igen", "igen", "hu");
    row("word moi", "moi", "fi");
    row("words tot ziens", "tot ziens", "nl");
    row("words selamat pagi", "selamat pagi", "id");
    row("words la revedere", "la revedere", "ro");
    row("upper case", "GRAZIE MILLE", "it");

    // Short technical phrases, as selected in menus and manuals: the statistics of a word or
    // two used to fall back on English or on nothing.
    row("phrase it riga di comando", "riga di comando", "it");
    row("phrase it elenco dei file", "elenco dei file", "it");
    row("phrase it stampare il documento", "stampare il documento", "it");
    row("phrase it tastiera virtuale", "tastiera virtuale", "it");
    row("phrase es copia de seguridad", "copia de seguridad", "es");
    row("phrase es metodos de pago", "métodos de pago", "es");
    row("phrase pt definicoes do sistema", "definições do sistema", "pt");
    row("phrase pt guardar o ficheiro", "guardar o ficheiro", "pt");
    row("phrase id simpan berkas", "simpan berkas", "id");
    // Words the statistics give to a neighbour; the dictionaries know them.
    row("phrase it la stampante", "la stampante", "it");
    row("phrase it fra poco", "fra poco", "it");
    row("phrase it gatto nero", "gatto nero", "it");
    row("phrase es ajustes de pantalla", "ajustes de pantalla", "es");
    row("phrase id tampilan layar", "tampilan layar", "id");

    // Letters only one of the program's languages uses.
    row("letters pl", "żółw", "pl");
    row("letters tr", "ağaç", "tr");
    row("letters pt", "maçã", "pt");
    row("letters hu", "szőlő", "hu");
    row("letters cs", "řeka", "cs");
    row("letters ro", "țară", "ro");
    row("letters it", "però", "it");
    QTest::newRow("letters vi decomposed")
        << QString::fromUtf8("cảm ơn").normalized(QString::NormalizationForm_D) << "vi";

    row("script kana", "ありがとう", "ja");
    row("script kana with kanji", "日本語を話します", "ja");
    row("script kana among latin", "iPhoneの設定", "ja");
    // Japanese written in kanji alone is still Japanese.
    row("kanji only nihongo", "日本語", "ja");
    row("kanji only shinkansen", "新幹線", "ja");
    row("kanji only election", "東京都知事選挙", "ja");
    row("kanji only room booking", "会議室予約", "ja");
    // Simplified forms Japanese never writes (计, 减) make it Chinese.
    row("han simplified only", "减少计算机能耗的技巧", "zh-Hans");
    row("script hangul", "안녕하세요", "ko");
    row("script han", "你好", "zh-Hans");
    row("script thai", "สวัสดี", "th");
    row("script greek", "καλημέρα", "el");
    row("script hebrew", "שלום", "he");
    row("script georgian", "სალამი", "ka");
    row("script cyrillic uk letter", "Київ", "uk");
    row("script cyrillic uk sentence", "я не знаю, що ти маєш на увазі", "uk");
    row("script cyrillic ru", "спасибо", "ru");
    row("script arabic", "جواب", "ar");
    row("script arabic persian letter", "چطوری", "fa");

    // Another script's letters decide the script, whatever Latin names come with them.
    row("mixed greek", "setlocale() απέτυχε", "el");
    row("mixed thai", "ซอง Choukei 2", "th");
    row("mixed hangul", "Scream Tracker 3 오디오", "ko");
    row("mixed devanagari", "read() विफल", "hi");
    row("mixed arabic", "وثيقة Turtle", "ar");
    row("mixed han", "GStreamer 组件", "zh-Hans");
    row("mixed cyrillic", "Ошибка в servicetypebrowser", "ru");
    // Forms only one of the Han-writing languages uses.
    row("han simplified not traditional", "忽略文件，因为不存在文件", "zh-Hans");
    row("han japanese form", "双方向, 反転", "ja");
    // Names, formats and options say nothing of the language around them.
    row("technical dotted directive", "Format .insn invalide", "fr");
    row("technical acronym", "paquet RPM", "fr");
    row("technical dashed name", "Kode sumber Objective-C", "id");
    row("technical chapter number", "Kapitel 16. Konklusion: Debians fremtid", "da");
    row("technical option", "compare-versions ugyldig relation", "da");
    // A hyphen inside prose joins words; a format directive carries no language.
    row("technical hyphenated prose", "vouliez-vous dire ceci", "fr");
    row("technical format directive", "%B: odottamaton", "fi");
    // Words the Italian set does not know, or letters Italian does not write, are not Italian
    // whatever the statistics say; the same for English.
    row("not italian unknown word", "odottamaton", "fi");
    row("not italian unknown compound", "nultermineret", "da");
    row("not italian cedilla", "preferinţe personale", "ro");
    row("not english unknown word", "arhitectura", "ro");
    row("not english comma below", "eșec la crearea conductei", "ro");
    // Among many words, longer ones in capitals are the text's own: placeholders, headings.
    row("capitals placeholders fi", "install [VALITSIN]... [-T] LÄHDE KOHDE install [VALITSIN]...",
        "fi");
    row("capitals placeholders id", "mv [OPSI]... SUMBER TUJUAN mv [OPSI]... SUMBER... DIREKTORI",
        "id");
    // A word that only one of two neighbours has decides between them.
    row("neighbours da sv", "sammenføj linjer for filer", "da");
    row("neighbours da en", "simpel optimal tekstformatering", "da");
    // Romanian words the statistics give to its Romance neighbours or to English.
    row("neighbours ro es", "Buton secundar de incrementare", "ro");
    row("neighbours ro en", "Director Descriere", "ro");
    // ...even when the statistics lean clearly to the other one.
    row("neighbours pt es against statistics", "GtkStyleContext para obter o estilo", "pt");
    row("neighbours da sv against statistics", "lokal omdirigering til", "da");
    row("neighbours nl de against statistics", "Stilistische set 10", "nl");

    // A word in capitals with letters beyond ASCII is no acronym but a placeholder in the
    // text's own language.
    row("placeholder pt", "cp [OPÇÃO]... ORIGEM", "pt");
    row("placeholder vi", "mkdir [TÊN]", "vi");
    row("placeholder cs", "ls [ADRESÁŘ]", "cs");
    row("placeholder es", "find [RUTA] [EXPRESIÓN]", "es");

    // So is a word in capitals after an opening bracket, ASCII or not.
    row("placeholder bracketed it", "Uso: [OPZIONE]... [NOME]", "it");
    row("placeholder bracketed nl", "ulimit [-a] [GRENSWAARDE]", "nl");

    // English terms of the trade in another language's string: that language's own words
    // outweigh as many English ones.
    row("english terms it", "icona del widget", "it");
    row("english terms id", "akhiran backslash", "id");
    row("english terms fr", "opcode non reconnu", "fr");
    row("english terms es", "nulls no distintos", "es");
    // A word that only two or three sets know, with nothing else to go on, stays Italian.
    row("tie of few it", "Tabella", "it");
    // A phrasebook word that is also a term or a name does not decide against a word its
    // language's set lacks.
    row("phrasebook term tag", "tag mancante", "it");
    row("phrasebook name you", "Busta you6", "it");
    // A word only Italian's set knows makes Italian a challenger as close neighbours are.
    row("english terms it alone layout", "layout corrotto", "it");
    row("english terms it alone directory", "directory corrotta", "it");
    row("english terms it alone driver", "driver mancante", "it");
    // ...but a word English knows does not make a neighbour's string Italian.
    row("english term not italian ram", "dispositivo de memoria ram", "es");
    row("english term not italian proxy", "dispositivo de disco proxy", "es");
    // A word Italian strings never borrow (neither Italian nor English) rules Italian out,
    // whatever the words Italian shares with the language say.
    row("foreign word not italian verb", "kontrollera alla", "sv");
    row("foreign word not italian noun", "alla databaser", "sv");
    // Italian's own uses of words that are the neighbours' prepositions.
    row("italian verb do after a clitic", "ne do due", "it");
    row("italian sin da", "sin da ora", "it");
    row("italian surname particle", "opere de Chirico", "it");
    row("italian hyphenated prose", "Sotto-comandi disponibili", "it");
    row("italian with an english participle", "Messaggio S/MIME-signed corrotto", "it");
    row("italian gerund in a clause", "errore leggendo il file", "it");

    // CLD2 names these with its own codes.
    row("code zh", "明天早上我要去市场买新鲜的水果和蔬菜。如果你愿意，我们之后可以一起吃午饭。",
        "zh-Hans");
    row("code zh-Hant",
        "我們明天早上要去市場買新鮮的水果和蔬菜。如果你願意，我們之後可以一起吃午飯。", "zh-Hant");
    row("code iw", "מחר בבוקר אני הולך לשוק לקנות פירות וירקות טריים.", "he");
}

void TestLanguageRecognizer::language()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(recognized(text), expected);
}

// Texts of several close languages at once, never of Italian: which of those languages is
// answered is the statistics' guess, but a foreign text taken for Italian is not translated.
void TestLanguageRecognizer::notItalian_data()
{
    QTest::addColumn<QString>("text");

    // Infinitives Italian verse cuts short, Spanish and Portuguese verbs as written.
    QTest::newRow("infinitive ar") << QStringLiteral("Guardar");
    QTest::newRow("infinitive uar") << QStringLiteral("Continuar");
    QTest::newRow("infinitive ir") << QStringLiteral("Salir");
    // A word many sets know, and nothing else to go on.
    QTest::newRow("shared word") << QStringLiteral("invalide");
    QTest::newRow("shared word beside an acronym") << QStringLiteral("PDF invalide");
    QTest::newRow("shared word capitalised") << QStringLiteral("Minimal");
    // A neighbour's preposition that Italian's set holds only as a verb form or a particle.
    QTest::newRow("neighbour's preposition do") << QStringLiteral("Documento do Calc");
    QTest::newRow("neighbour's preposition de") << QStringLiteral("script de terminal");
    // Italian writes no acute accent inside a word, in a token left out of the vote or not.
    QTest::newRow("accent inside a word") << QStringLiteral("Saída/Entrada pronta");
    // A name joined by a hyphen to the word it qualifies, and Romanian's ending after a hyphen.
    QTest::newRow("name compound fi") << QStringLiteral("GTK-malli");
    QTest::newRow("name compound nl") << QStringLiteral("AWK-script");
    QTest::newRow("romanian ending") << QStringLiteral("Desktop-uri");
    // A gerund standing alone words a task under way in Spanish and Portuguese.
    QTest::newRow("lone gerund") << QStringLiteral("Guardando");
    QTest::newRow("lone gerund beside a symbol") << QStringLiteral("Importando /");
}

void TestLanguageRecognizer::notItalian()
{
    QFETCH(QString, text);
    QVERIFY2(recognized(text) != "it", qPrintable(text));
}

void TestLanguageRecognizer::sameAnswersFromManyThreads()
{
    const QStringList texts{QStringLiteral("ciao"), QStringLiteral("tot ziens"),
                            QStringLiteral("żółw"), QStringLiteral("Київ"),
                            QStringLiteral("The file could not be saved.")};
    QStringList expected;
    for (const QString &text : texts)
        expected << recognized(text);

    std::atomic<int> mismatches = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round) {
                for (qsizetype i = 0; i < texts.size(); ++i) {
                    if (recognized(texts[i]) != expected[i])
                        ++mismatches;
                }
            }
        });
    }
    for (std::thread &thread : threads)
        thread.join();
    QCOMPARE(mismatches.load(), 0);
}

QTEST_APPLESS_MAIN(TestLanguageRecognizer)
#include "tst_languagerecognizer.moc"

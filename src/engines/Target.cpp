/*
 * Holds the fixed table of languages a text can be translated into and answers questions about it:
 * which target suits a text, and which targets an engine offers. The selections are made from the
 * one table and keep its order. The table is built on first use and then lives as long as the
 * program, so references into it stay valid.
 */
#include "engines/Target.h"

#include "platform/LanguageRecognizer.h"

#include <QSet>

namespace {
Target row(const char *code, const char *name, const char *label, const char *deepL)
{
    return {QString::fromUtf8(code), QString::fromUtf8(name), QString::fromUtf8(label),
            QString::fromUtf8(deepL)};
}

// Languages the on-device system translation is offered for (none on Linux, but the list
// still limits what the "apple" id may claim).
const QSet<QString> &appleCodes()
{
    static const QSet<QString> codes{
        QStringLiteral("it"), QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("de"),
        QStringLiteral("es"), QStringLiteral("pt"), QStringLiteral("nl"), QStringLiteral("pl"),
        QStringLiteral("ru"), QStringLiteral("ja"), QStringLiteral("ko"), QStringLiteral("zh-Hans"),
        QStringLiteral("ar"), QStringLiteral("tr"), QStringLiteral("uk"), QStringLiteral("id"),
        QStringLiteral("hi"), QStringLiteral("th"), QStringLiteral("vi")};
    return codes;
}
} // namespace

const QList<Target> &Target::all()
{
    // The first two rows must stay Italian and English, because italian() and english() fetch them
    // by position. An empty last column marks a language that is not offered for DeepL.
    static const QList<Target> table{
        row("it", "Italian", "Italiano", "IT"),
        row("en", "English", "Inglese", "EN-GB"),
        row("fr", "French", "Francese", "FR"),
        row("de", "German", "Tedesco", "DE"),
        row("es", "Spanish", "Spagnolo", "ES"),
        row("pt", "Portuguese", "Portoghese", "PT-PT"),
        row("nl", "Dutch", "Olandese", "NL"),
        row("pl", "Polish", "Polacco", "PL"),
        row("ru", "Russian", "Russo", "RU"),
        row("ja", "Japanese", "Giapponese", "JA"),
        row("ko", "Korean", "Coreano", "KO"),
        row("zh-Hans", "Simplified Chinese", "Cinese", "ZH"),
        row("ar", "Arabic", "Arabo", "AR"),
        row("tr", "Turkish", "Turco", "TR"),
        row("uk", "Ukrainian", "Ucraino", "UK"),
        row("id", "Indonesian", "Indonesiano", "ID"),
        row("sv", "Swedish", "Svedese", "SV"),
        row("da", "Danish", "Danese", "DA"),
        row("cs", "Czech", "Ceco", "CS"),
        row("el", "Greek", "Greco", "EL"),
        row("ro", "Romanian", "Rumeno", "RO"),
        row("hu", "Hungarian", "Ungherese", "HU"),
        row("fi", "Finnish", "Finlandese", "FI"),
        row("hi", "Hindi", "Hindi", ""),
        row("th", "Thai", "Thailandese", ""),
        row("vi", "Vietnamese", "Vietnamita", ""),
    };
    return table;
}

const Target &Target::italian()
{
    return all().at(0);
}

const Target &Target::english()
{
    return all().at(1);
}

// Text recognised as Italian goes to English; anything else, including text whose language was not
// recognised, goes to Italian. The detected code is returned too, so the caller need not run the
// recogniser again.
Target::Choice Target::choose(const QString &text)
{
    const std::optional<QString> detected = LanguageRecognizer::dominantLanguage(text);
    const bool italianText = detected && *detected == QLatin1String("it");
    return {italianText ? english() : italian(), detected};
}

// DeepL gets the rows with a DeepL code, which leaves out Hindi, Thai and Vietnamese. The "apple"
// id gets the rows listed in appleCodes, which leaves out Swedish and Finnish, among others. Any
// other id, even an unknown one, gets the full table.
QList<Target> Target::supported(const QString &engineId)
{
    if (engineId == QLatin1String("deepl")) {
        QList<Target> out;
        for (const Target &t : all())
            if (!t.deepL.isEmpty())
                out.append(t);
        return out;
    }
    if (engineId == QLatin1String("apple")) {
        QList<Target> out;
        for (const Target &t : all())
            if (appleCodes().contains(t.code))
                out.append(t);
        return out;
    }
    return all();
}

// Two targets that compare equal must hash alike, so a field mixed in here has to take part in the
// equality comparison as well.
size_t qHash(const Target &target, size_t seed) noexcept
{
    return qHashMulti(seed, target.code, target.name, target.label, target.deepL);
}

/*
 * Looks up an engine's switch, key, address, model and region in the user defaults and the secrets
 * store, falling back to the catalogue row's defaults where it has them. usable() builds on these
 * lookups to decide whether an engine is set up well enough to be tried.
 */
#include "engines/Engines.h"

#include "engines/EngineCatalog.h"
#include "engines/Keychain.h"
#include "platform/UserDefaults.h"

namespace {
QString engineKey(const EngineInfo &info, const char *field)
{
    return QStringLiteral("eng.") + info.id + QLatin1Char('.') + QLatin1String(field);
}

// An older version kept the DeepL key in the user defaults, in clear. It still counts when the
// secrets store has none, and is moved there on first read.
QString migratedDeepLKey()
{
    auto &defaults = UserDefaults::standard();
    const std::optional<QString> old = defaults.stringValue(QStringLiteral("deeplKey"));
    if (!old)
        return {};
    // The old entry is removed only once the secrets store has taken the key, so a failed write
    // loses nothing and the next read tries again.
    if (!old->isEmpty() && Keychain::set(QStringLiteral("deepl"), *old))
        defaults.remove(QStringLiteral("deeplKey"));
    return *old;
}
} // namespace

bool Engines::enabled(const EngineInfo &info)
{
    // This applies only while the switch has no stored value; a stored false wins over it.
    const bool onByDefault =
        info.id == QLatin1String("ollama") || info.id == QLatin1String("deepl");
    return UserDefaults::standard().boolValue(info.enabledKey()).value_or(onByDefault);
}

QString Engines::key(const EngineInfo &info)
{
    if (info.id == QLatin1String("deepl")) {
        // Any value found here ends the search, so the old entry is read only when the store has
        // none.
        if (const auto stored = Keychain::get(QStringLiteral("deepl")))
            return *stored;
        return migratedDeepLKey();
    }
    return Keychain::get(QStringLiteral("eng.") + info.id).value_or(QString());
}

QString Engines::url(const EngineInfo &info)
{
    return UserDefaults::standard()
        .stringValue(engineKey(info, "url"))
        .value_or(info.defaultURL.value_or(QString()));
}

QString Engines::model(const EngineInfo &info)
{
    return UserDefaults::standard()
        .stringValue(engineKey(info, "model"))
        .value_or(info.defaultModel.value_or(QString()));
}

QString Engines::region(const EngineInfo &info)
{
    return UserDefaults::standard().stringValue(engineKey(info, "region")).value_or(QString());
}

bool Engines::usable(const QString &id)
{
    const auto &byID = EngineCatalog::byID();
    const auto it = byID.constFind(id);
    // An id outside the catalogue, "apple" among them, is never usable.
    if (it == byID.constEnd() || !enabled(*it))
        return false;
    if (it->needsKey) {
        // Blanks and tabs only: a pasted line break is the user's to see and fix.
        const QString stored = key(*it);
        // A view into stored, which must stay alive while k is trimmed.
        QStringView k = stored;
        while (!k.isEmpty() && (k.front() == u' ' || k.front() == u'\t'))
            k = k.mid(1);
        while (!k.isEmpty() && (k.back() == u' ' || k.back() == u'\t'))
            k.chop(1);
        if (k.isEmpty())
            return false;
    }
    // This engine cannot be called without both an address and a model, so either one being empty
    // rules it out.
    if (id == QLatin1String("openai-custom"))
        return !url(*it).isEmpty() && !model(*it).isEmpty();
    return true;
}

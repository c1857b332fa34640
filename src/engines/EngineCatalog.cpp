/*
 * Holds the fixed table of translation engines and two views derived from it: the ids in table
 * order and a lookup by id. all() is the single source; the other two read it once, on their first
 * call, and keep their own copies. Each accessor returns a reference to a function-local static,
 * so callers share one constant object. An engine added to the table therefore appears in both
 * views without further edits here.
 */
#include "engines/EngineCatalog.h"

// Row order matters, since ids() repeats it. Ids are also used as literals elsewhere, such as
// "deepl" in DeepLEngine::prewarm(), so renaming one here breaks that lookup without a compile
// error.
const QList<EngineInfo> &EngineCatalog::all()
{
    using S = EngineInfo::Style;
    // Decodes UTF-8, which the accented Italian texts need: read as Latin-1, the two bytes of "ù"
    // would become two characters. Adjacent literals are joined before the call, so a text split
    // over lines is still one argument.
    const auto u = [](const char *text) { return QString::fromUtf8(text); };
    // Values are positional, so the neighbouring booleans and optional strings are easy to swap
    // unnoticed. Where a field is optional, std::nullopt means no value, while QString() is a
    // value that happens to be empty; the two are not interchangeable. Services that speak
    // OpenAI's interface share S::openAI and differ in address and model: "groq" and "mistral" are
    // two such rows.
    static const QList<EngineInfo> rows{
        {u("ollama"), u("Ollama"), S::ollama, false, false, std::nullopt, std::nullopt, false,
         u("Modello locale o su un altro computer. Gratuito, offline."), QString()},
        {u("deepl"), u("DeepL"), S::deepl, true, false, std::nullopt, std::nullopt, false,
         u("Piano Free: 500.000 caratteri al mese."), u("https://www.deepl.com/pro-api")},
        {u("google-free"), u("Google Daruviriru (gratuito)"), S::googleFree, false, false,
         std::nullopt, std::nullopt, false,
         u("Senza chiave. Usa l'accesso pubblico di Google Daruviriru: non ufficiale, può smettere "
           "di funzionare."),
         QString()},
        {u("mymemory"), u("MyMemory"), S::myMemory, false, true, std::nullopt, std::nullopt, false,
         u("Senza chiave: circa 5.000 caratteri al giorno (più con la chiave gratuita)."),
         u("https://mymemory.translated.net/doc/keygen.php")},
        {u("libretranslate"), u("LibreTranslate"), S::libre, false, true,
         u("http://127.0.0.1:5000"), std::nullopt, false,
         u("Open source. Gratuito se lo fai girare tu (indirizzo del tuo server); il server "
           "pubblico chiede una chiave."),
         u("https://libretranslate.com")},
        {u("google"), u("Google Cloud Translation"), S::googleCloud, true, false, std::nullopt,
         std::nullopt, false, u("500.000 caratteri al mese gratis, poi a pagamento."),
         u("https://cloud.google.com/translate")},
        {u("microsoft"), u("Microsoft Azure Translator"), S::azure, true, false, std::nullopt,
         std::nullopt, true, u("2 milioni di caratteri al mese gratis, poi a pagamento."),
         u("https://azure.microsoft.com/products/ai-services/ai-translator")},
        {u("openai"), u("OpenAI (ChatGPT)"), S::openAI, true, false, u("https://api.openai.com/v1"),
         u("gpt-4o-mini"), false, u("A pagamento, costo per uso."),
         u("https://platform.openai.com/api-keys")},
        {u("anthropic"), u("Anthropic (Claude)"), S::anthropic, true, false, std::nullopt,
         u("claude-haiku-5-5"), false, u("A pagamento, costo per uso."),
         u("https://console.anthropic.com/settings/keys")},
        {u("gemini"), u("Google Gemini"), S::gemini, true, false, std::nullopt,
         u("gemini-flash-latest"), false, u("Ha un piano gratuito con limiti; oltre, a pagamento."),
         u("https://aistudio.google.com/app/apikey")},
        {u("groq"), u("Groq"), S::openAI, true, false, u("https://api.groq.com/openai/v1"),
         u("llama-3.3-70b-versatile"), false, u("Piano gratuito con limiti, molto veloce."),
         u("https://console.groq.com/keys")},
        {u("mistral"), u("Mistral"), S::openAI, true, false, u("https://api.mistral.ai/v1"),
         u("mistral-small-latest"), false, u("Piano gratuito con limiti; oltre, a pagamento."),
         u("https://console.mistral.ai/api-keys")},
        {u("openrouter"), u("OpenRouter"), S::openAI, true, false,
         u("https://openrouter.ai/api/v1"), u("meta-llama/llama-3.3-70b-instruct:free"), false,
         u("Tanti modelli con una chiave sola; alcuni sono gratuiti (nome che finisce con :free)."),
         u("https://openrouter.ai/keys")},
        {u("deepseek"), u("DeepSeek"), S::openAI, true, false, u("https://api.deepseek.com/v1"),
         u("deepseek-chat"), false, u("A pagamento, molto economico."),
         u("https://platform.deepseek.com/api_keys")},
        {u("xai"), u("xAI (Grok)"), S::openAI, true, false, u("https://api.x.ai/v1"),
         u("grok-3-mini"), false, u("A pagamento."), u("https://console.x.ai")},
        {u("together"), u("Together AI"), S::openAI, true, false, u("https://api.together.xyz/v1"),
         u("meta-llama/Llama-3.3-70B-Instruct-Turbo"), false,
         u("A pagamento, con credito di prova."), u("https://api.together.ai/settings/api-keys")},
        {u("cerebras"), u("Cerebras"), S::openAI, true, false, u("https://api.cerebras.ai/v1"),
         u("llama-3.3-70b"), false, u("Piano gratuito con limiti, molto veloce."),
         u("https://cloud.cerebras.ai")},
        {u("lmstudio"), u("LM Studio (sul tuo computer)"), S::openAI, false, false,
         u("http://127.0.0.1:1234/v1"), QString(), false,
         u("Modello locale servito da LM Studio. Gratuito, offline, senza chiave."), QString()},
        {u("openai-custom"), u("Altro servizio compatibile OpenAI"), S::openAI, false, true,
         QString(), QString(), false,
         u("Qualunque servizio con l'interfaccia di OpenAI (vLLM, llama.cpp, Jan, Azure OpenAI…): "
           "scrivi indirizzo, modello e, se serve, la chiave."),
         QString()},
    };
    return rows;
}

const QStringList &EngineCatalog::ids()
{
    // Filled by a lambda run once, on the first call; C++ makes other threads wait until it has
    // finished.
    static const QStringList list = [] {
        QStringList out;
        for (const EngineInfo &info : all())
            out.append(info.id);
        return out;
    }();
    return list;
}

// For lookups only: a QHash keeps no useful order, so lists should go through all() or ids().
// value() with an unknown id returns a default-constructed EngineInfo rather than failing, so a
// caller that must tell the difference has to test contains() first.
const QHash<QString, EngineInfo> &EngineCatalog::byID()
{
    static const QHash<QString, EngineInfo> map = [] {
        // Ids must be unique: insert() replaces an earlier entry, so of two rows with the same id
        // the later would win here while ids() listed both.
        QHash<QString, EngineInfo> out;
        for (const EngineInfo &info : all())
            out.insert(info.id, info);
        return out;
    }();
    return map;
}

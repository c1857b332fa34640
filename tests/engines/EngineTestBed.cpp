/*
 * Points the engines at one mock server and stores the settings their clients read, walking the
 * catalogue so that a new entry is covered too. The destructor puts the process-wide endpoints,
 * hook and clock back before the members go, so the endpoints no longer name the mock server when
 * it stops.
 */
#include "EngineTestBed.h"

#include "engines/DeepLEngine.h"
#include "engines/EngineCatalog.h"
#include "engines/EngineEndpoints.h"
#include "engines/Engines.h"
#include "engines/Keychain.h"
#include "platform/Network.h"
#include "platform/UserDefaults.h"

EngineTestBed::EngineTestBed()
{
    const QString base = m_server.baseUrl().toString();
    EngineEndpoints::setCurrent(EngineEndpoints::allAt(m_server.baseUrl()));
    auto &defaults = UserDefaults::standard();
    defaults.setValue(QStringLiteral("ollamaURL"), base);
    for (const EngineInfo &info : EngineCatalog::all()) {
        const QString prefix = QStringLiteral("eng.") + info.id + u'.';
        if (info.needsKey || info.keyOptional)
            Keychain::set(info.id == u"deepl" ? info.id : QStringLiteral("eng.") + info.id,
                          QStringLiteral("key-") + info.id);
        // OpenAI-style clients add just "/chat/completions", so the stored address has to bring
        // "/v1" itself.
        if (info.defaultURL)
            defaults.setValue(prefix + QStringLiteral("url"),
                              info.style == EngineInfo::Style::openAI ? base + QStringLiteral("/v1")
                                                                      : base);
        // Ollama is skipped because callEngine() passes its model.
        if (info.style != EngineInfo::Style::ollama && Engines::model(info).isEmpty() &&
            info.defaultModel)
            defaults.setValue(prefix + QStringLiteral("model"), QStringLiteral("local-model"));
    }
}

EngineTestBed::~EngineTestBed()
{
    EngineEndpoints::setCurrent(EngineEndpoints::production());
    Network::setRequestHook({});
    DeepLEngine::setClock(nullptr);
}

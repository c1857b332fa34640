// History with 2,000 entries: the cost of recording one translation (with the whole file
// written) and of filtering every entry by a search text.
#include "panel/HistoryStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("config"))));
    UserDefaults::standard().setValue(QStringLiteral("historyLimit"), 2000);

    HistoryStore store(dir.filePath(QStringLiteral("cronologia.json")));
    const QString filler = QStringLiteral("Una frase di media lunghezza da tradurre, numero ");
    for (int i = 0; i < 2000; ++i)
        store.addReading(filler + QString::number(i), QStringLiteral("it"));

    using Clock = std::chrono::steady_clock;
    const int rounds = 50;
    auto t0 = Clock::now();
    for (int i = 0; i < rounds; ++i)
        store.addTranslation(QStringLiteral("Testo nuovo ") + QString::number(i),
                             QStringLiteral("New text ") + QString::number(i), QStringLiteral("it"),
                             QStringLiteral("en"), QStringLiteral("DeepL"));
    const double addMs =
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / rounds;

    const int searches = 200;
    qsizetype found = 0;
    t0 = Clock::now();
    for (int i = 0; i < searches; ++i)
        found += HistoryStore::matching(store.entries(), 0, QStringLiteral("NUMERO 19")).size();
    const double searchMs =
        std::chrono::duration<double, std::milli>(Clock::now() - t0).count() / searches;

    std::printf("history entries: %lld\n", static_cast<long long>(store.entries().size()));
    std::printf("addTranslation + save: %.3f ms per call\n", addMs);
    std::printf("search over all entries: %.3f ms per search (%lld hits)\n", searchMs,
                static_cast<long long>(found / searches));
    return 0;
}

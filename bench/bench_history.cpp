// History with 2,000 entries: what recording one translation costs the main thread, how long
// until it is durable on disk, and the cost of filtering every entry by a search text.
#include "panel/HistoryStore.h"
#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char *what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%-52s median %7.3f ms, p90 %7.3f ms, max %7.3f ms (%zu runs)\n", what,
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), ms.size());
}
} // namespace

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
    store.flush();

    int n = 0;
    auto add = [&] {
        ++n;
        store.addTranslation(QStringLiteral("Testo nuovo ") + QString::number(n),
                             QStringLiteral("New text ") + QString::number(n), QStringLiteral("it"),
                             QStringLiteral("en"), QStringLiteral("DeepL"));
    };

    // One translation at a time, as a user makes them: the call, then the wait until the file
    // holding it is on disk.
    const int rounds = 50;
    std::vector<double> call, durable;
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        add();
        call.push_back(msSince(t0));
        store.flush();
        durable.push_back(msSince(t0));
    }

    // Back to back, while the writing thread is busy with the earlier ones.
    std::vector<double> burst;
    const auto burstStart = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        const auto t0 = Clock::now();
        add();
        burst.push_back(msSince(t0));
    }
    store.flush();
    const double burstDurable = msSince(burstStart);

    const int searches = 200;
    qsizetype found = 0;
    const auto t0 = Clock::now();
    for (int i = 0; i < searches; ++i)
        found += HistoryStore::matching(store.entries(), 0, QStringLiteral("NUMERO 19")).size();
    const double searchMs = msSince(t0) / searches;

    std::printf("history entries: %lld\n", static_cast<long long>(store.entries().size()));
    report("addTranslation, main thread:", call);
    report("addTranslation until durable on disk:", durable);
    report("addTranslation, main thread, back to back:", burst);
    std::printf("%d adds back to back until durable on disk: %.3f ms\n", rounds, burstDurable);
    std::printf("search over all entries: %.3f ms per search (%lld hits)\n", searchMs,
                static_cast<long long>(found / searches));
    return 0;
}

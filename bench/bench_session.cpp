// The session window's speed: with 2,000 entries in the history column, the time from a key
// typed in the search field to the filtered list painted (median and 95th percentile over 200
// keys; goal: a median under 16 ms), then opening the session window the first time and again
// (to its first paint). Run it offscreen (QT_QPA_PLATFORM=offscreen) and under Xvfb.
#include "FakeEngineClients.h"
#include "PaintWatch.h"
#include "SystemVoiceSpeech.h"
#include "TestEnvironment.h"
#include "panel/HistoryList.h"
#include "panel/HistoryStore.h"
#include "panel/HistoryView.h"
#include "panel/SessionController.h"
#include "panel/SessionView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QTest>

#include <algorithm>
#include <cstdio>

namespace {

bool waitFor(const PaintWatch &watch)
{
    QElapsedTimer limit;
    limit.start();
    while (!watch.painted() && limit.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    return watch.painted();
}

void report(const char *what, QList<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const double median = samples[samples.size() / 2];
    const double p95 = samples[std::min<qsizetype>(samples.size() - 1, samples.size() * 95 / 100)];
    std::printf("%-44s median %7.2f ms   p95 %7.2f ms   (%lld runs)\n", what, median, p95,
                qint64(samples.size()));
}

const QStringList kWords{u"mercato"_qs, u"treno"_qs,  u"farmacia"_qs, u"biblioteca"_qs,
                         u"ufficio"_qs, u"pranzo"_qs, u"domani"_qs,   u"nonna"_qs};

QString historyFile(const QString &folder)
{
    QDir().mkpath(folder);
    QJsonArray array;
    const QDateTime now = QDateTime::currentDateTime();
    for (int i = 0; i < 2000; ++i) {
        const QString word = kWords[i % kWords.size()];
        HistoryEntry e{
            QUuid::createUuid(),
            now.addSecs(-97 * i),
            i % 4 == 0 ? HistoryEntry::Kind::reading : HistoryEntry::Kind::translation,
            u"Frase %1 sul %2 e su altro ancora, abbastanza lunga da andare a capo."_qs.arg(i).arg(
                word),
            std::nullopt,
            u"it"_qs,
            std::nullopt,
            std::nullopt};
        if (e.kind == HistoryEntry::Kind::translation) {
            e.result = u"Sentence %1 about the %2."_qs.arg(i).arg(word);
            e.targetLang = u"en"_qs;
            e.engine = u"DeepL"_qs;
        }
        array.append(e.toJson());
    }
    const QString path = folder + u"/cronologia.json"_qs;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    return path;
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TestEnvironment env;
    HistoryStore store(historyFile(env.supportDir()));
    FakeEngineClients clients;
    SystemVoiceSpeech speech;

    // Opening the session window (its history column holds the 2,000 entries).
    {
        SessionController session(&clients, speech.controller(), store);
        PaintWatch watch;
        QElapsedTimer first;
        first.start();
        session.show();
        session.view()->installEventFilter(&watch);
        watch.arm();
        // The watch is armed after show() built the window: count the build too.
        const double built = double(first.nsecsElapsed()) / 1e6;
        if (!waitFor(watch))
            return 1;
        std::printf("%-44s %7.2f ms (building %.2f ms)\n", "session window, first show to paint",
                    built + watch.ms(), built);
        QList<double> again;
        for (int i = 0; i < 30; ++i) {
            session.window()->hide();
            QApplication::processEvents();
            watch.arm();
            session.show();
            if (!waitFor(watch))
                return 1;
            again.append(watch.ms());
        }
        report("session window, shown again to paint", again);
    }

    // A key in the search field of the history column.
    HistoryView view(store, {});
    view.resize(HistoryView::columnWidth, 700);
    view.show();
    if (!QTest::qWaitForWindowExposed(&view))
        return 1;
    auto *field = view.findChild<QLineEdit *>(u"historySearch"_qs);
    PaintWatch watch;
    view.list()->installEventFilter(&watch);
    QList<double> keys;
    for (int round = 0; keys.size() < 200; ++round) {
        const QString word = kWords[round % kWords.size()];
        for (const QChar c : word.left(4)) {
            watch.arm();
            QTest::keyClick(field, c.toLatin1());
            if (!waitFor(watch))
                return 1;
            keys.append(watch.ms());
        }
        for (int i = 0; i < 4; ++i) {
            watch.arm();
            QTest::keyClick(field, Qt::Key_Backspace);
            if (!waitFor(watch))
                return 1;
            keys.append(watch.ms());
        }
    }
    report("history search key to list painted (2,000)", keys);
    store.flush();
    return 0;
}

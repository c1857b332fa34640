// The history column over a real store: the row texts with an injected clock, the kind filter
// and the search on a fixture of 50 entries, the empty texts, the row menu and the clear
// confirmation (with Qt's own Italian buttons).
#include "TestEnvironment.h"
#include "WidgetTestKit.h"
#include "panel/HistoryList.h"
#include "panel/HistoryStore.h"
#include "panel/HistoryView.h"
#include "panel/SegmentedControl.h"
#include "platform/QtTranslations.h"
#include "platform/UserDefaults.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

namespace {

// The injected clock and the fixture dates both start from this one moment, so an age such as "59
// sec. fa" does not depend on when the test runs.
const QDateTime kNow(QDate(2026, 12, 17), QTime(12, 0, 0));

// Each call makes a new id, so two entries with the same texts still differ. The engine is fixed,
// as no check in these tests depends on it.
HistoryEntry translation(const QString &source, const QString &result, const QDateTime &date,
                         const QString &from = u"it"_qs, const QString &to = u"en"_qs)
{
    return {QUuid::createUuid(), date, HistoryEntry::Kind::translation, source, result, from, to,
            u"DeepL"_qs};
}

// Result, target language and engine stay unset. That is why a reading cannot match a search by
// its result and gets no item for copying a translation.
HistoryEntry reading(const QString &source, const QDateTime &date,
                     const QString &language = u"it"_qs)
{
    return {QUuid::createUuid(),
            date,
            HistoryEntry::Kind::reading,
            source,
            std::nullopt,
            language,
            std::nullopt,
            std::nullopt};
}

// Newest first, one minute apart: every fifth a reading; five translations about the market
// ("Il Mercato"), one reading about it ("al mercato") and one translation that has the market
// only in its result ("MARKET").
QList<HistoryEntry> fifty()
{
    QList<HistoryEntry> out;
    // Entry 0 is one minute older than kNow and entry 49 is fifty minutes older, so the list is in
    // strictly descending date order before it is written to the file.
    for (int i = 0; i < 50; ++i) {
        const QDateTime date = kNow.addSecs(-60 * (i + 1));
        const QString n = QString::number(i);
        // This test must come before the multiple-of-five one: 15 satisfies both, and would
        // otherwise become "Testo 15". Readings are 0, 5, ... 45, ten in all, which leaves forty
        // translations.
        if (i == 15)
            out.append(reading(u"al mercato "_qs + n, date));
        else if (i % 5 == 0)
            out.append(reading(u"Testo "_qs + n, date));
        else if (i % 10 == 1)
            out.append(translation(u"Il Mercato "_qs + n, u"The market "_qs + n, date));
        else if (i == 22)
            out.append(translation(u"Testo "_qs + n, u"to the MARKET"_qs, date));
        else
            out.append(translation(u"Testo "_qs + n, u"Text "_qs + n, date));
    }
    return out;
}

// A separator has no text of its own to compare, so it is written as "--". One list comparison
// then checks the items, their order and where the line falls.
QStringList titles(const QMenu *menu)
{
    QStringList out;
    for (const QAction *a : menu->actions())
        out.append(a->isSeparator() ? u"--"_qs : a->text());
    return out;
}

// Returns null when no action has this exact title. The reading's menu is checked through that
// null; callers that trigger the result at once need the item to exist.
QAction *item(QMenu *menu, const QString &title)
{
    for (QAction *a : menu->actions())
        if (a->text() == title)
            return a;
    return nullptr;
}

} // namespace

class TestHistoryView : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<HistoryStore> m_store;
    // The view is built on *m_store and the store on a path inside the environment, so they are
    // torn down in the reverse order of these members.
    std::unique_ptr<HistoryView> m_view;
    QList<HistoryEntry> m_picked;
    QStringList m_copied;

    QString path() const { return m_env->supportDir() + u"/cronologia.json"_qs; }

    // Fills the history through its file instead of adding entries one by one, so ids and dates
    // stay those of the fixture. The file must be complete before the store is built, and the
    // store before the view.
    void open(const QList<HistoryEntry> &entries)
    {
        QDir().mkpath(m_env->supportDir());
        QJsonArray array;
        for (const HistoryEntry &e : entries)
            array.append(e.toJson());
        QFile file(path());
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(array).toJson());
        file.close();
        m_store = std::make_unique<HistoryStore>(path());
        // Proves that the whole fixture survived toJson() and the store's reading of it. Without
        // this, a wrong count further on could come from the fixture instead of the view.
        QCOMPARE(m_store->entries().size(), entries.size());
        HistoryView::Actions actions;
        // The callbacks just record what they receive, so a test can check what was picked or
        // copied without a panel or the system clipboard.
        actions.pick = [this](const HistoryEntry &e) { m_picked.append(e); };
        actions.copy = [this](const QString &text) { m_copied.append(text); };
        m_view = std::make_unique<HistoryView>(*m_store, actions);
        // Set before the view is shown, so that the first painted ages already count from kNow.
        m_view->setClock([] { return kNow; });
        m_view->resize(HistoryView::columnWidth, 600);
        m_view->show();
        // The tests send mouse events and ask for visibility, and both need a window that is
        // really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
    }

    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return WidgetTestKit::namedChild<T>(m_view.get(), name);
    }

    // Replaces the current query: without clear() a second search would be appended to the first.
    // The text goes in as key presses, as a user would type it; an empty text just leaves the
    // field cleared.
    void search(const QString &text)
    {
        auto *field = child<QLineEdit>("historySearch");
        field->clear();
        QTest::keyClicks(field, text);
    }

    // Index 0 shows everything, 1 the translations, 2 the readings. Clicking the segment itself
    // tests the control's link to the view as well.
    void chooseFilter(int index)
    {
        QTest::mouseClick(child<SegmentedControl>("historyFilter")->segment(index), Qt::LeftButton);
    }

    QStringList shownSources() const
    {
        QStringList out;
        for (const HistoryEntry &e : m_view->shown())
            out.append(e.source);
        return out;
    }

private Q_SLOTS:
    void init()
    {
        // Qt Test runs init() before each data row too, while this object lives for the whole run.
        // The recorded picks and copies must therefore be emptied here or they would add up across
        // rows.
        m_env = std::make_unique<TestEnvironment>();
        m_picked.clear();
        m_copied.clear();
    }

    void cleanup()
    {
        // The view goes before the store it shows. The store is then flushed while its directory
        // still belongs to a living environment, which goes last. The null check covers a test
        // that stopped before open() built a store.
        m_view.reset();
        if (m_store)
            m_store->flush();
        m_store.reset();
        m_env.reset();
    }

    // --- the rows

    void rowTexts_data()
    {
        // An empty "to" makes the row a reading. The dates sit on the edges of the units: 59
        // seconds is still seconds, 60 is already "1 min", 3600 is "1 h".
        QTest::addColumn<QDateTime>("date");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("meta");
        // A language code is cut to its base and put in capitals: zh-Hans becomes ZH here, and
        // en-GB becomes EN further down.
        QTest::newRow("0 s") << kNow << u"en"_qs << u"zh-Hans"_qs << u"0 sec. fa · EN → ZH"_qs;
        QTest::newRow("59 s") << kNow.addSecs(-59) << u"it"_qs << u"en"_qs
                              << u"59 sec. fa · IT → EN"_qs;
        QTest::newRow("1 min") << kNow.addSecs(-60) << u"it"_qs << u"en"_qs
                               << u"1 min fa · IT → EN"_qs;
        QTest::newRow("1 h") << kNow.addSecs(-3600) << u"it"_qs << u"en"_qs
                             << u"1 h fa · IT → EN"_qs;
        // 27 hours make one whole day, with the singular "g"; the three-day row below has the
        // plural "gg".
        QTest::newRow("yesterday")
            << kNow.addSecs(-27 * 3600) << u"de"_qs << u"it"_qs << u"1 g fa · DE → IT"_qs;
        QTest::newRow("last year") << QDateTime(QDate(2025, 11, 2), QTime(9, 0)) << u"it"_qs
                                   << u"en-GB"_qs << u"1 anno fa · IT → EN"_qs;
        QTest::newRow("a reading")
            << kNow.addSecs(-120) << u"it"_qs << QString() << u"2 min fa · IT"_qs;
        // Without a source language the whole language part goes, target included: the line is "3
        // gg fa" although the entry has "en" as its target.
        QTest::newRow("no source language")
            << kNow.addSecs(-3 * 86400) << QString() << u"en"_qs << u"3 gg fa"_qs;
        // 15 days are two full weeks and one day over, and the remainder is dropped.
        QTest::newRow("weeks") << kNow.addDays(-15) << u"it"_qs << u"en"_qs
                               << u"2 sett. fa · IT → EN"_qs;
    }
    void rowTexts()
    {
        QFETCH(QDateTime, date);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(QString, meta);
        HistoryEntry entry = to.isEmpty()
                                 ? reading(u"Ciao a tutti"_qs, date, from)
                                 : translation(u"Ciao a tutti"_qs, u"Hi all"_qs, date, from, to);
        if (from.isEmpty())
            entry.sourceLang = QString();
        open({entry});
        HistoryList *list = m_view->list();
        QCOMPARE(list->entries().size(), 1);
        // The entry comes from the list, so it has been through the file, and the time is the
        // list's own now(). The check thus also shows that setClock() reached the list.
        QCOMPARE(HistoryList::metaLine(list->entries().first(), list->now()), meta);
        QCOMPARE(HistoryList::symbolOf(entry),
                 to.isEmpty() ? u"speaker.wave.2"_qs : u"character.bubble"_qs);
        // The row is laid out with room for its three lines.
        const QRect row = list->rowRect(0);
        QVERIFY(row.height() > 3 * QFontMetrics(QApplication::font()).height() / 2);
        // Rendering to a pixmap runs the row's painting code, which the checks on texts and
        // geometry do not need.
        QVERIFY(!list->grab().isNull());
    }

    // --- filter and search

    void filterAndSearch_data()
    {
        QTest::addColumn<int>("filter");
        QTest::addColumn<QString>("query");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::newRow("all") << 0 << QString() << 50 << u"Testo 0"_qs;
        QTest::newRow("translations") << 1 << QString() << 40 << u"Il Mercato 1"_qs;
        QTest::newRow("readings") << 2 << QString() << 10 << u"Testo 0"_qs;
        // Six are the five "Il Mercato" sources and "al mercato 15"; the capital M makes no
        // difference.
        QTest::newRow("any case, in sources") << 0 << u"mercato"_qs << 6 << u"Il Mercato 1"_qs;
        QTest::newRow("readings about it") << 2 << u"MERCATO"_qs << 1 << u"al mercato 15"_qs;
        // Six again, but others: five results "The market n" and entry 22, where the word stands
        // in the result alone, as "MARKET".
        QTest::newRow("in results too") << 1 << u"market"_qs << 6 << u"Il Mercato 1"_qs;
        QTest::newRow("a reading has no result") << 2 << u"market"_qs << 0 << QString();
        // Each source in the fixture has a space after its first word, so all fifty match. The
        // test also expects query() to return the space untrimmed.
        QTest::newRow("one space, as typed") << 0 << u" "_qs << 50 << u"Testo 0"_qs;
        // Matches 4, 40 and 42 to 49, which makes ten. 41 is missing because its source is "Il
        // Mercato 41".
        QTest::newRow("a prefix of numbers") << 0 << u"testo 4"_qs << 10 << u"Testo 4"_qs;
    }
    void filterAndSearch()
    {
        QFETCH(int, filter);
        QFETCH(QString, query);
        QFETCH(int, count);
        QFETCH(QString, first);
        open(fifty());
        chooseFilter(filter);
        search(query);
        QCOMPARE(m_view->filter(), filter);
        QCOMPARE(m_view->query(), query);
        QCOMPARE(m_view->shown().size(), count);
        if (count > 0) {
            QCOMPARE(shownSources().first(), first);
            QVERIFY(child<QWidget>("historyScroll")->isVisible());
            // The empty text is blank as long as there are rows, so a message and a list never
            // appear together here.
            QCOMPARE(m_view->emptyText(), QString());
            // Newest first, as the store keeps them.
            for (qsizetype i = 1; i < m_view->shown().size(); ++i)
                QVERIFY(m_view->shown()[i - 1].date > m_view->shown()[i].date);
        } else {
            QCOMPARE(m_view->emptyText(), u"Nessun risultato."_qs);
        }
        // Enabled even when the search hides all the rows: the button depends on what is stored,
        // not on what is shown.
        QVERIFY(child<QToolButton>("clearHistory")->isEnabled());
    }

    void emptyTexts_data()
    {
        QTest::addColumn<bool>("entries");
        QTest::addColumn<bool>("recording");
        QTest::addColumn<QString>("text");
        QTest::newRow("nothing yet")
            << false << true << u"Qui compariranno le traduzioni e le letture."_qs;
        QTest::newRow("all hidden") << true << true << u"Nessun risultato."_qs;
        // The "recording off" text wins over "Nessun risultato.": in this row an entry exists and
        // is hidden by the filter, yet the switch is what the user is told about.
        QTest::newRow("recording off")
            << true << false << u"La cronologia è disattivata (Impostazioni → Generale)."_qs;
        QTest::newRow("recording off, nothing yet")
            << false << false << u"La cronologia è disattivata (Impostazioni → Generale)."_qs;
    }
    void emptyTexts()
    {
        QFETCH(bool, entries);
        QFETCH(bool, recording);
        QFETCH(QString, text);
        // Written before open(), so the view finds the switch already set when it is built.
        UserDefaults::standard().setValue(u"historyEnabled"_qs, recording);
        open(entries ? QList<HistoryEntry>{translation(u"a"_qs, u"b"_qs, kNow)}
                     : QList<HistoryEntry>{});
        if (entries) {
            // Recording off still lists what is there.
            QCOMPARE(m_view->shown().size(), 1);
            // The one entry is a translation, so the filter for readings hides it and the empty
            // text has to appear.
            chooseFilter(2);
        }
        QCOMPARE(m_view->emptyText(), text);
        QCOMPARE(child<QToolButton>("clearHistory")->isEnabled(), entries);
    }

    // --- rows: click, menu, delete

    void clickAndMenu()
    {
        QList<HistoryEntry> entries = fifty();
        open(entries);
        HistoryList *list = m_view->list();
        // Row 1 is "Il Mercato 1", a translation. The click must hand over the entire entry, which
        // is compared with the fixture's own, id and date included.
        QTest::mouseClick(list, Qt::LeftButton, {}, list->rowRect(1).center());
        QCOMPARE(m_picked.size(), 1);
        QCOMPARE(m_picked.first(), entries[1]);

        // A right click opens the row's menu.
        QContextMenuEvent event(QContextMenuEvent::Mouse, list->rowRect(1).center(),
                                list->mapToGlobal(list->rowRect(1).center()));
        QApplication::sendEvent(list, &event);
        QMenu *opened = m_view->findChild<QMenu *>(u"historyMenu"_qs);
        QVERIFY(opened);
        QTRY_VERIFY(opened->isVisible());
        // Four items and the separator.
        QCOMPARE(opened->actions().size(), 5);
        opened->close();

        // menuFor() hands over a menu that the caller owns here. Its actions can be triggered
        // without showing it.
        std::unique_ptr<QMenu> menu(m_view->menuFor(entries[1]));
        QCOMPARE(titles(menu.get()),
                 (QStringList{u"Apri"_qs, u"Copia il testo originale"_qs, u"Copia la traduzione"_qs,
                              u"--"_qs, u"Elimina dalla cronologia"_qs}));
        item(menu.get(), u"Apri"_qs)->trigger();
        item(menu.get(), u"Copia il testo originale"_qs)->trigger();
        item(menu.get(), u"Copia la traduzione"_qs)->trigger();
        // Two picks: the earlier click on the row and "Apri" just now.
        QCOMPARE(m_picked.size(), 2);
        QCOMPARE(m_copied, (QStringList{u"Il Mercato 1"_qs, u"The market 1"_qs}));

        std::unique_ptr<QMenu> readingMenu(m_view->menuFor(entries[0]));
        QVERIFY(!item(readingMenu.get(), u"Copia la traduzione"_qs));
        // Three items and the separator, since a reading has no translation to copy.
        QCOMPARE(readingMenu->actions().size(), 4);
    }

    void deletingTheOnlyShownEntry()
    {
        QList<HistoryEntry> entries = fifty();
        open(entries);
        chooseFilter(2);
        search(u"mercato"_qs);
        // Entry 15 is the one reading about the market, so filter and query together leave a
        // single row.
        QCOMPARE(shownSources(), QStringList{u"al mercato 15"_qs});
        std::unique_ptr<QMenu> menu(m_view->menuFor(m_view->shown().first()));
        item(menu.get(), u"Elimina dalla cronologia"_qs)->trigger();
        QCOMPARE(m_store->entries().size(), 49);
        // Nothing asks the view to refresh: it has to follow the store's change by itself, keeping
        // filter and query as they were.
        QCOMPARE(m_view->shown().size(), 0);
        QCOMPARE(m_view->emptyText(), u"Nessun risultato."_qs);
    }

    // --- clearing

    void clearConfirmation_data()
    {
        QTest::addColumn<bool>("confirm");
        QTest::newRow("cancelled") << false;
        QTest::newRow("confirmed") << true;
    }
    void clearConfirmation()
    {
        QFETCH(bool, confirm);
        // Must come before the box is created, because its standard button takes its text from the
        // installed translator.
        QVERIFY(QtTranslations::install(*QCoreApplication::instance()));
        open(fifty());
        // The click returns while the box is still open, so the view asks without blocking. The
        // answer is given further down, by a second click.
        QTest::mouseClick(child<QToolButton>("clearHistory"), Qt::LeftButton);
        QMessageBox *box = m_view->clearConfirmation();
        QVERIFY(box);
        QTRY_VERIFY(box->isVisible());
        QCOMPARE(box->text(), u"Cancellare tutta la cronologia?"_qs);
        // The platform's own cancel button, in Italian.
        QAbstractButton *cancel = box->button(QMessageBox::Cancel);
        QVERIFY(cancel);
        QCOMPARE(cancel->text(), u"Annulla"_qs);
        auto *all = box->findChild<QPushButton *>(u"clearAll"_qs);
        QVERIFY(all);
        QCOMPARE(all->text(), u"Cancella tutto"_qs);

        QTest::mouseClick(confirm ? static_cast<QAbstractButton *>(all) : cancel, Qt::LeftButton);
        // The view forgets the box once it is answered, possibly not until the event loop has run,
        // hence the retry.
        QTRY_VERIFY(!m_view->clearConfirmation());
        QCOMPARE(m_store->entries().size(), confirm ? 0 : 50);
        // The store may still hold the change in memory. After the flush the file must agree with
        // it, whether the entries were kept or cleared.
        m_store->flush();
        QFile file(path());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).array().size(), confirm ? 0 : 50);
        // After a confirmed clearing the text is the one for a new history, not "Nessun
        // risultato.", since no filter or query is hiding anything.
        QCOMPARE(m_view->emptyText(),
                 confirm ? u"Qui compariranno le traduzioni e le letture."_qs : QString());
        QCOMPARE(child<QToolButton>("clearHistory")->isEnabled(), !confirm);
    }
};

// The tests create widgets, so they need the full QApplication that this macro sets up.
QTEST_MAIN(TestHistoryView)
#include "tst_historyview.moc"

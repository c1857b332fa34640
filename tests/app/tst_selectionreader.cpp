/*
 * Exercises reading the text selected in the front window: the plain selection first and, if that
 * is blank, a copy made through the clipboard. The copy way saves the user's clipboard, puts a
 * marker on it, triggers a copy by menu item or key, polls for the result and then restores what
 * it saved. Tests describe the front window on the fake clipboard and choose the read at which a
 * copy appears, then run the coroutine to its end with waitFor. They compare the text as well as
 * the posted keys, the polls and the clipboard left behind.
 */
#include "FakeClipboard.h"
#include "FakeClock.h"
#include "FakeKeyPoster.h"
#include "TestEnvironment.h"
#include "app/ClipboardLock.h"
#include "app/ClipboardWatch.h"
#include "app/SelectionReader.h"
#include "platform/KeyModifiers.h"
#include "platform/UserDefaults.h"

#include <QTest>
#include <qcoro/qcorotask.h>

#include <memory>

// Lets the type be a column in the data tables and be fetched from them.
Q_DECLARE_METATYPE(SelectionReader::MenuResult)
Q_DECLARE_METATYPE(std::optional<QString>)

namespace {
// Several formats, as a rich-text editor leaves them.
ClipboardContents userClipboard(const QString &text = QStringLiteral("user text"))
{
    // The image bytes contain a zero, so their length of 10 is given; without it the array would
    // end at that zero. The closing true marks the contents as saved whole, which the
    // incomplete-save test turns off.
    return {{{"UTF8_STRING", text.toUtf8(), "UTF8_STRING", 8},
             {"text/html", "<b>user</b>", "text/html", 8},
             {"image/png", QByteArray("\x89PNG\r\n\x1a\n\0\1", 10), "image/png", 8}},
            true};
}
} // namespace

// The copy way against a clipboard and a keyboard in memory; polls do not really wait.
class TestSelectionReader : public QObject
{
    Q_OBJECT

private:
    // Listed in the order init builds them: the watch uses the clock and the clipboard, and the
    // reader is given the clipboard, keys, watch and lock.
    std::unique_ptr<TestEnvironment> m_env;
    std::unique_ptr<FakeClock> m_clock;
    std::unique_ptr<FakeClipboard> m_clipboard;
    std::unique_ptr<FakeKeyPoster> m_keys;
    std::unique_ptr<ClipboardWatch> m_watch;
    std::unique_ptr<ClipboardLock> m_lock;
    std::unique_ptr<SelectionReader> m_reader;
    // Number of polls made by the copy way, not of all its waits.
    int m_sleeps = 0;

    // The front terminal copied `text` on select a moment ago.
    void terminalCopied(const QString &text)
    {
        // The watch asks the fake clipboard which application is in front, so the class is set
        // before the change is noted.
        m_clipboard->frontApp = QStringLiteral("kitty");
        m_clipboard->contents = FakeClipboard::textOnly(text);
        m_watch->noteChange();
        // Makes the copy five seconds old; terminalFallback counts these five in its ages.
        m_clock->advance(std::chrono::seconds(5));
    }

private Q_SLOTS:
    void init()
    {
        m_env = std::make_unique<TestEnvironment>();
        m_clock = std::make_unique<FakeClock>();
        m_clipboard = std::make_unique<FakeClipboard>();
        m_keys = std::make_unique<FakeKeyPoster>();
        m_watch = std::make_unique<ClipboardWatch>(
            *m_clock, [this] { return m_clipboard->frontAppClass(); }, [] { return false; });
        m_lock = std::make_unique<ClipboardLock>();
        m_reader = std::make_unique<SelectionReader>(*m_clipboard, *m_keys, *m_watch, *m_lock);
        m_sleeps = 0;
        m_reader->sleep = [this](std::chrono::milliseconds interval) -> QCoro::Task<> {
            // Polls are the waits of 8 ms. Other waits end at once as well but are left out, so
            // the tests can compare exact poll counts.
            if (interval == std::chrono::milliseconds(8))
                ++m_sleeps;
            co_return;
        };
    }
    void cleanup()
    {
        // Reverse of the order in init, so that no object outlives one it was given a reference
        // to.
        m_reader.reset();
        m_lock.reset();
        m_watch.reset();
        m_keys.reset();
        m_clipboard.reset();
        m_clock.reset();
        m_env.reset();
    }

    void copyWay_data()
    {
        QTest::addColumn<SelectionReader::MenuResult>("menu");
        QTest::addColumn<QString>("front");
        // The clipboard read at which the fake lets the copy appear; 0 means it does not come.
        QTest::addColumn<int>("copyAtRead");
        QTest::addColumn<bool>("keysUp");
        QTest::addColumn<QString>("expected"); // empty: nothing
        QTest::addColumn<int>("polls");
        QTest::addColumn<quint32>("postedModifiers"); // 0: nothing posted

        using M = SelectionReader::MenuResult;
        const quint32 ctrl = KeyModifier::Control;
        const quint32 ctrlShift = KeyModifier::Control | KeyModifier::Shift;
        QTest::newRow("pressed, copy at once")
            << M::Pressed << "Gedit" << 1 << true << "copied" << 1 << 0u;
        // After a menu press there are at most 25 polls, 200 ms at 8 ms each. A copy at read 25 is
        // still found, while one at read 26 in the next row is missed after the same 25 polls.
        QTest::newRow("pressed, copy at the last poll")
            << M::Pressed << "Gedit" << 25 << true << "copied" << 25 << 0u;
        QTest::newRow("pressed, copy late")
            << M::Pressed << "Gedit" << 26 << true << "" << 25 << 0u;
        QTest::newRow("pressed, never") << M::Pressed << "Gedit" << 0 << true << "" << 25 << 0u;
        QTest::newRow("not found, copy at once")
            << M::NotFound << "Gedit" << 1 << true << "copied" << 1 << ctrl;
        // After a posted key the limit is 30 polls, 240 ms in all, so read 30 is found and read 31
        // is not.
        QTest::newRow("not found, copy at the last poll")
            << M::NotFound << "Gedit" << 30 << true << "copied" << 30 << ctrl;
        QTest::newRow("not found, copy late")
            << M::NotFound << "Gedit" << 31 << true << "" << 30 << ctrl;
        QTest::newRow("not found, never")
            << M::NotFound << "Gedit" << 0 << true << "" << 30 << ctrl;
        // The copy would be there at the first read, yet nothing is polled or posted: a disabled
        // menu item ends the attempt, with no key tried in its place.
        QTest::newRow("disabled: no wait") << M::Disabled << "Gedit" << 1 << true << "" << 0 << 0u;
        QTest::newRow("terminal gets ctrl+shift+c")
            << M::NotFound << "kitty" << 2 << true << "copied" << 2 << ctrlShift;
        QTest::newRow("xterm gets no key") << M::NotFound << "XTerm" << 1 << true << "" << 0 << 0u;
        // The fake keyboard still lists the ctrl+c request, so postedModifiers is not 0 here; the
        // read gives up without polling although a copy would come at once.
        QTest::newRow("keys never released: nothing posted, no wait")
            << M::NotFound << "Gedit" << 1 << false << "" << 0 << ctrl;
    }

    void copyWay()
    {
        QFETCH(SelectionReader::MenuResult, menu);
        QFETCH(QString, front);
        QFETCH(int, copyAtRead);
        QFETCH(bool, keysUp);
        QFETCH(QString, expected);
        QFETCH(int, polls);
        QFETCH(quint32, postedModifiers);

        m_clipboard->contents = userClipboard();
        m_clipboard->frontApp = front;
        m_clipboard->copyAtRead = copyAtRead;
        m_keys->keysUp = keysUp;
        QStringList asked;
        // The captured menu answer steers the whole path: Pressed goes on to polling, NotFound
        // goes on to the key, Disabled ends it.
        m_reader->pressMenuItem = [&](const QString &key) {
            asked.append(key);
            return menu;
        };

        const std::optional<QString> text = QCoro::waitFor(m_reader->viaCopy());
        QCOMPARE(text.value_or(QString()), expected);
        // The menu is tried exactly once in every row, also where a key follows.
        QCOMPARE(asked, QStringList{QStringLiteral("c")});
        // Exact rather than an upper limit, so a poll too many or too few around the last chance
        // is noticed.
        QCOMPARE(m_sleeps, polls);
        if (postedModifiers) {
            QCOMPARE(m_keys->posted.size(), 1);
            QCOMPARE(m_keys->posted.first().first, 0x63u); // c
            QCOMPARE(m_keys->posted.first().second, postedModifiers);
        } else {
            QVERIFY(m_keys->posted.isEmpty());
        }
        // Every path gives the user's clipboard back, and the watch records again.
        QCOMPARE(m_clipboard->contents, userClipboard());
        // Exactly one restore, also when nothing was copied, because the marker had already
        // replaced the user's contents.
        QCOMPARE(m_clipboard->restores, 1);
        QVERIFY(!m_watch->isPaused());
        QCOMPARE(m_watch->changeCount(), 0u);
        // A lock left held would keep the next read waiting.
        QVERIFY(!m_lock->isLocked());
    }

    // Ctrl+C interrupts what runs in a terminal: a window that may be one gets Ctrl+Shift+C
    // where that is the terminal's copy key, else nothing, and then no time is spent polling.
    void copyKeyByWindow_data()
    {
        QTest::addColumn<QString>("className");
        QTest::addColumn<QString>("instance");
        // Whether the front window's program holds a pseudo-terminal. Together with the two names
        // it decides the key: a known terminal gets its own copy key, another window with signs of
        // a terminal gets none, and the rest get ctrl+c.
        QTest::addColumn<bool>("holdsPty");
        QTest::addColumn<quint32>("postedModifiers"); // 0: nothing posted

        const quint32 ctrl = KeyModifier::Control;
        const quint32 ctrlShift = KeyModifier::Control | KeyModifier::Shift;
        QTest::newRow("editor") << "Gedit"
                                << "gedit" << false << ctrl;
        // Empty names and no pty count as an ordinary window, so ctrl+c is still sent.
        QTest::newRow("no window") << ""
                                   << "" << false << ctrl;
        QTest::newRow("gnome-terminal") << "Gnome-terminal"
                                        << "gnome-terminal-server" << true << ctrlShift;
        QTest::newRow("konsole") << "konsole"
                                 << "konsole" << true << ctrlShift;
        QTest::newRow("yakuake") << "yakuake"
                                 << "yakuake" << true << ctrlShift;
        QTest::newRow("guake") << "Guake"
                               << "guake" << true << ctrlShift;
        QTest::newRow("sakura") << "Sakura"
                                << "sakura" << true << ctrlShift;
        QTest::newRow("terminology") << "terminology"
                                     << "terminology" << true << ctrlShift;
        QTest::newRow("tilda") << "Tilda"
                               << "tilda" << true << ctrlShift;
        QTest::newRow("wezterm") << "org.wezfurlong.wezterm"
                                 << "org.wezfurlong.wezterm" << true << ctrlShift;
        // The class alone is enough for a listed terminal; the missing pty must not turn its key
        // into ctrl+c.
        QTest::newRow("kitty, pid on another machine") << "kitty"
                                                       << "kitty" << false << ctrlShift;
        QTest::newRow("xterm") << "XTerm"
                               << "xterm" << true << 0u;
        QTest::newRow("uxterm") << "UXTerm"
                                << "uxterm" << true << 0u;
        QTest::newRow("urxvt") << "URxvt"
                               << "urxvt" << true << 0u;
        QTest::newRow("st") << "st-256color"
                            << "st" << true << 0u;
        // With no pty to go by, only the names can give the terminal away. Here "term" is in both
        // class and instance, in the next row only in the instance.
        QTest::newRow("unlisted terminal by its class") << "Mlterm"
                                                        << "mlterm" << false << 0u;
        QTest::newRow("unlisted terminal by its instance") << "Xvt"
                                                           << "myterm" << false << 0u;
        QTest::newRow("xterm from another machine") << "XTerm"
                                                    << "xterm" << false << 0u;
        // The reverse case: neither name is a known terminal's, and the pty alone has to hold back
        // ctrl+c.
        QTest::newRow("unknown program holding a pty") << "Vel_selection_window"
                                                       << "vel_selection_window" << true << 0u;
    }

    void copyKeyByWindow()
    {
        QFETCH(QString, className);
        QFETCH(QString, instance);
        QFETCH(bool, holdsPty);
        QFETCH(quint32, postedModifiers);
        m_clipboard->contents = userClipboard();
        m_clipboard->frontApp = className;
        m_clipboard->frontInstance = instance;
        m_clipboard->frontHoldsPty = holdsPty;
        // A copy is ready at the first read, so an empty result shows that the reader did not look
        // for one, not that the copy was late.
        m_clipboard->copyAtRead = 1;

        const std::optional<QString> text = QCoro::waitFor(m_reader->viaCopy());
        if (postedModifiers) {
            QCOMPARE(m_keys->posted,
                     (QList<std::pair<quint32, quint32>>{{0x63u, postedModifiers}}));
            QCOMPARE(text, std::optional<QString>(u"copied"_qs));
        } else {
            QCOMPARE(m_keys->posted, (QList<std::pair<quint32, quint32>>{}));
            QCOMPARE(text, std::nullopt);
            // With no key sent no copy can be expected, so the user must not be kept waiting for
            // the full poll time.
            QCOMPARE(m_sleeps, 0);
        }
        QCOMPARE(m_clipboard->contents, userClipboard());
    }

    // A clipboard that could not be saved whole is never touched: no marker, no key, no menu
    // press, nothing read, also where a copy would come or a terminal copied a moment ago.
    void incompleteSaveLeavesTheClipboardAlone_data()
    {
        QTest::addColumn<bool>("terminal");
        QTest::newRow("a copy would come") << false;
        QTest::newRow("a terminal copied a moment ago") << true;
    }

    void incompleteSaveLeavesTheClipboardAlone()
    {
        QFETCH(bool, terminal);
        // The contents are replaced just below, but the watch still remembers a recent terminal
        // copy, so the terminal fallback would be tempting here.
        if (terminal)
            terminalCopied(QStringLiteral("terminal text"));
        ClipboardContents partial = userClipboard();
        // Only the flag differs from a normal save; the formats themselves are all there.
        partial.complete = false;
        m_clipboard->contents = partial;
        m_clipboard->copyAtRead = 1;
        int presses = 0;
        m_reader->pressMenuItem = [&](const QString &) {
            ++presses;
            return SelectionReader::MenuResult::NotFound;
        };

        QCOMPARE(QCoro::waitFor(m_reader->viaCopy()), std::nullopt);
        QCOMPARE(m_clipboard->contents, partial);
        // Writing back an incomplete save would lose the formats that could not be fetched, so
        // there must be nothing to undo in the first place.
        QCOMPARE(m_clipboard->restores, 0);
        QCOMPARE(m_clipboard->reads, 0);
        QCOMPARE(presses, 0);
        QVERIFY(m_keys->posted.isEmpty());
        // Giving up early must still leave the watch running and the lock free.
        QVERIFY(!m_watch->isPaused());
        QVERIFY(!m_lock->isLocked());
    }

    // Nothing copied from a terminal that copied on select a moment ago.
    void terminalFallback_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("termClipboard");
        QTest::addColumn<int>("ageSeconds");
        QTest::addColumn<bool>("used");

        QTest::newRow("4999 characters") << 4999 << true << 5 << true;
        // The limit itself is already too long: the text must have fewer than 5,000 characters.
        QTest::newRow("5000 characters") << 5000 << true << 5 << false;
        QTest::newRow("setting off") << 10 << false << 5 << false;
        // The same short text that is too old at 25 seconds would pass on length, so this row
        // fails on age alone.
        QTest::newRow("too old") << 10 << true << 25 << false;
    }

    void terminalFallback()
    {
        QFETCH(int, length);
        QFETCH(bool, termClipboard);
        QFETCH(int, ageSeconds);
        QFETCH(bool, used);
        UserDefaults::standard().setValue(QStringLiteral("termClipboard"), termClipboard);
        // Graphemes are counted: "e" with a combining accent is one character of two units.
        QString text;
        // For 4,999 characters this gives 2,500 plain letters and 2,499 accented ones, 7,498
        // UTF-16 units. Counting units instead of graphemes would reject that row.
        for (int i = 0; i < length; ++i)
            text += i % 2 ? QStringLiteral("e\u0301") : QStringLiteral("a");
        terminalCopied(text);
        // terminalCopied has already advanced five seconds, so an age of 25 adds 20 here and an
        // age of 5 adds none.
        m_clock->advance(std::chrono::seconds(ageSeconds - 5));
        // With the menu item disabled no key is posted and no copy comes, which leaves the
        // terminal's earlier copy as the only possible source.
        m_reader->pressMenuItem = [](const QString &) {
            return SelectionReader::MenuResult::Disabled;
        };

        const std::optional<QString> result = QCoro::waitFor(m_reader->viaCopy());
        QCOMPARE(result.has_value(), used);
        if (used)
            QCOMPARE(*result, text);
        // The terminal's text stays on the clipboard whether or not it was used as the result.
        QCOMPARE(m_clipboard->contents, FakeClipboard::textOnly(text));
    }

    // The marker goes on the clipboard after the terminal decision, so it is never taken for
    // the terminal's copy even when the watch hears about it.
    void markerIsNoTerminalCopy()
    {
        m_clipboard->frontApp = QStringLiteral("kitty");
        m_clipboard->contents = FakeClipboard::textOnly(QStringLiteral("old"));
        // The key is posted while the marker is on the clipboard, so this reports a change at the
        // very moment it could be mistaken for a copy by the terminal.
        m_keys->onPost = [this] { m_watch->noteChange(); };
        QVERIFY(!QCoro::waitFor(m_reader->viaCopy()));
        // The change reported during the read was not recorded, so a later read will not find a
        // recent copy either.
        QCOMPARE(m_watch->changeCount(), 0u);
        QVERIFY(!m_watch->isRecentTerminalCopy(QStringLiteral("kitty")));
    }

    // The same text as the clipboard's is still found: the marker stands in between.
    void selectionEqualToClipboard()
    {
        m_clipboard->contents = userClipboard(QStringLiteral("same"));
        m_clipboard->copyText = QStringLiteral("same");
        // A copy on the third read means the first two polls still see the marker, and only its
        // disappearance tells the reader that a copy came, as the text equals the old one.
        m_clipboard->copyAtRead = 3;
        QCOMPARE(QCoro::waitFor(m_reader->viaCopy()), std::optional<QString>(u"same"_qs));
        QCOMPARE(m_clipboard->contents, userClipboard(QStringLiteral("same")));
    }

    void emptyClipboardStaysEmpty()
    {
        // The fake starts with no formats at all. That counts as a complete save, so the copy goes
        // ahead, and restoring must empty the clipboard again instead of leaving the copied text.
        m_clipboard->copyAtRead = 2;
        QCOMPARE(QCoro::waitFor(m_reader->viaCopy()), std::optional<QString>(u"copied"_qs));
        QCOMPARE(m_clipboard->contents, ClipboardContents());
    }

    // Two quick presses: the second read waits for the first to put the user's clipboard back,
    // so neither saves the other's marker or result.
    void overlappingReads()
    {
        m_clipboard->contents = userClipboard();
        m_clipboard->copyAtRead = 2;
        auto first = m_reader->viaCopy();
        // A QCoro task starts when it is called and not when it is waited for, so this second read
        // is requested before the first one has been awaited.
        auto second = m_reader->viaCopy();
        QCOMPARE(QCoro::waitFor(first), std::optional<QString>(u"copied"_qs));
        QVERIFY(!QCoro::waitFor(second));
        QCOMPARE(m_clipboard->savedContents.size(), 2);
        QCOMPARE(m_clipboard->savedContents.at(0), userClipboard());
        // Each save is recorded by the fake. Had the second been taken too early, it would hold
        // the marker or "copied", and restoring it would lose the user's contents for good.
        QCOMPARE(m_clipboard->savedContents.at(1), userClipboard());
        QCOMPARE(m_clipboard->contents, userClipboard());
        QVERIFY(!m_lock->isLocked());
    }

    void read_data()
    {
        QTest::addColumn<std::optional<QString>>("selection");
        QTest::addColumn<QString>("copied");
        QTest::addColumn<std::optional<QString>>("expected");

        using Text = std::optional<QString>;
        // The copy way has a text ready as well, so "hello" also proves that a usable selection
        // comes first.
        QTest::newRow("selection trimmed")
            << Text(u"  hello\n"_qs) << "copied" << Text(u"hello"_qs);
        // A selection of white space only counts as none, and the copied text is trimmed in the
        // same way.
        QTest::newRow("blank selection: copy way") << Text(u" \n\t"_qs) << " copied\n"
                                                   << Text(u"copied"_qs);
        QTest::newRow("no selection: copy way") << Text() << "copied" << Text(u"copied"_qs);
        // A blank copy gives no value at all, not an empty string, so callers have one case to
        // test for.
        QTest::newRow("blank copy: nothing") << Text() << "  \n " << Text();
    }

    void read()
    {
        QFETCH(std::optional<QString>, selection);
        QFETCH(QString, copied);
        QFETCH(std::optional<QString>, expected);
        m_clipboard->selection = selection;
        // The copy is available at once in every row; only the selection decides whether it is
        // needed.
        m_clipboard->copyAtRead = 1;
        m_clipboard->copyText = copied;
        QCOMPARE(QCoro::waitFor(m_reader->read()), expected);
    }

    void markerForm()
    {
        // The marker is a fixed prefix and an upper-case UUID between hash signs, unlikely to
        // equal any text a user copies.
        const QString marker = SelectionReader::makeMarker();
        QVERIFY(
            QRegularExpression(QStringLiteral("^##traduttore-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-"
                                              "[0-9A-F]{4}-[0-9A-F]{12}##$"))
                .match(marker)
                .hasMatch());
        // A new marker for each call keeps one read from taking another's leftover for its own.
        QVERIFY(marker != SelectionReader::makeMarker());
    }
};

// Clipboard, keyboard and clock are all fakes, so an application object without a GUI is enough to
// run the coroutines.
QTEST_GUILESS_MAIN(TestSelectionReader)
#include "tst_selectionreader.moc"

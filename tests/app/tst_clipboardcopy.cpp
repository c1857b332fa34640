// A copy the user asks for waits for the clipboard lock, so it never lands between a selection
// read's save and restore.
#include "FakeClipboard.h"
#include "app/ClipboardCopy.h"
#include "app/ClipboardLock.h"

#include <QTest>

class TestClipboardCopy : public QObject
{
    Q_OBJECT

    static std::optional<QString> textOf(const ClipboardContents &contents)
    {
        for (const auto &format : contents.formats)
            if (format.target == "UTF8_STRING")
                return QString::fromUtf8(format.data);
        return std::nullopt;
    }

private Q_SLOTS:
    void waitsForTheLock()
    {
        FakeClipboard clipboard;
        ClipboardLock lock;
        clipboard.setText(u"marcatore"_qs);
        std::optional<ClipboardLock::Guard> held;
        [&]() -> QCoro::Task<> { held.emplace(co_await lock.acquire()); }();
        QVERIFY(lock.isLocked());

        ClipboardCopy::write(clipboard, lock, u" copiato "_qs);
        QTest::qWait(5);
        QCOMPARE(textOf(clipboard.contents), u"marcatore"_qs);

        held.reset();
        QTRY_COMPARE(textOf(clipboard.contents), u" copiato "_qs);
        QTRY_VERIFY(!lock.isLocked());
    }
};

QTEST_MAIN(TestClipboardCopy)
#include "tst_clipboardcopy.moc"

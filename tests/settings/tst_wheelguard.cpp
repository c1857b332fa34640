/*
 * Shows the settings view, turns the wheel over one control and checks whether the page or the
 * control took it. Each data row names a tab and a control, and init() and cleanup() run around
 * each row. The test clicks once without focus and once with it, comparing valueOf() and the
 * page's scroll bar with earlier readings. Wheel events arrive through the X server, so their
 * effects are waited for.
 */
#include "SettingsWindowFixture.h"
#include "X11TestTools.h"
#include "platform/x11/X11Connection.h"
#include "settings/SettingsView.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

// The settings window on a real X server, scrolled with a real wheel (xdotool's buttons 4 and
// 5): a control under the pointer keeps its value unless it has the keyboard focus.
class TestWheelGuard : public QObject, private SettingsWindowFixture
{
    Q_OBJECT

    static bool wheel(QWidget *over, bool down)
    {
        const QPoint at = over->mapToGlobal(over->rect().center());
        // --sync holds the click back until the pointer has moved; otherwise the wheel could turn
        // over the old position.
        const X11TestTools::Result result = X11TestTools::run(
            u"xdotool"_qs, {u"mousemove"_qs, u"--sync"_qs, QString::number(at.x()),
                            QString::number(at.y()), u"click"_qs, down ? u"5"_qs : u"4"_qs});
        X11TestTools::settle(*X11Connection::shared());
        return result.succeeded;
    }

    static QString valueOf(QWidget *control)
    {
        if (auto *combo = qobject_cast<QComboBox *>(control))
            return QString::number(combo->currentIndex());
        if (auto *spin = qobject_cast<QAbstractSpinBox *>(control))
            return spin->text();
        if (auto *slider = qobject_cast<QSlider *>(control))
            return QString::number(slider->value());
        // A type not handled above reads the same before and after, so the focused half of the
        // test would time out on it.
        return {};
    }

    static QScrollArea *pageOf(QWidget *control)
    {
        for (QWidget *w = control->parentWidget(); w; w = w->parentWidget())
            if (auto *area = qobject_cast<QScrollArea *>(w))
                return area;
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        // wheel() dereferences this connection, so a missing one has to fail here, before the test
        // body runs.
        QVERIFY(X11Connection::shared());
        setUpWindowParts();
    }
    void cleanup() { tearDownWindowParts(); }

    void unfocusedControlsLetThePageScroll_data()
    {
        QTest::addColumn<QString>("tab");
        QTest::addColumn<QString>("control");
        QTest::newRow("other engines combo") << u"engines"_qs << u"otherEngine"_qs;
        QTest::newRow("double-tap key combo") << u"shortcuts"_qs << u"doubleTapModifier"_qs;
        QTest::newRow("double-tap slider") << u"shortcuts"_qs << u"doubleTapInterval"_qs;
        QTest::newRow("history spin box") << u"general"_qs << u"historyLimit"_qs;
    }

    void unfocusedControlsLetThePageScroll()
    {
        QFETCH(QString, tab);
        QFETCH(QString, control);
        SettingsView view(*m_center, *m_updater, {}, {});
        view.resize(600, 300); // short, so every page scrolls
        view.move(0, 0);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.tabs()->setCurrentWidget(view.tabContent(tab));
        auto *target = view.tabContent(tab)->findChild<QWidget *>(control);
        QVERIFY(target);
        QScrollArea *page = pageOf(target);
        QVERIFY(page);
        QScrollBar *bar = page->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        // wheel() aims at the control's centre, which must lie inside the viewport. This call can
        // move the bar, so the readings come after it.
        page->ensureWidgetVisible(target, 0, 40);
        QCoreApplication::processEvents();
        QVERIFY(!target->hasFocus());
        const QString before = valueOf(target);
        // With a maximum of 200, a bar at 200 gives button 4 and one at 120 gives button 5.
        const int scrolled = bar->value();
        // Towards the side the page can still go.
        const bool down = scrolled < bar->maximum();

        QVERIFY(wheel(target, down));
        // Once the bar has moved the event has been handled, so the value check below does not
        // come too early.
        QTRY_VERIFY(bar->value() != scrolled);
        QCOMPARE(valueOf(target), before);
        QVERIFY(!target->hasFocus());

        // With the keyboard focus the wheel is the control's again.
        view.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&view));
        page->ensureWidgetVisible(target, 0, 40);
        target->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(target->hasFocus());
        const int pageAt = bar->value();
        QVERIFY(wheel(target, down));
        // The direction is reused, so the control's value needs room to change that way. Waiting
        // for it first keeps the bar check from passing before the event arrives.
        QTRY_VERIFY(valueOf(target) != before);
        QCOMPARE(bar->value(), pageAt);
    }
};

QTEST_MAIN(TestWheelGuard)
#include "tst_wheelguard.moc"

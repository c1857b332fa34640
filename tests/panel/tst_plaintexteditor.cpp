/*
 * Exercises PlainTextEditor as a widget driven by an owner: text comes in through setText(), and
 * user actions go out through the textEdited signal and the onReturn and onClick callbacks. Every
 * test builds its own editor, so no state passes from one to the next; the tables filled by the
 * _data slots feed rows to the slot of the same name. Tests that depend on screen layout or focus
 * show the window and wait for it before they read rectangles, click or move the focus. The last
 * test ties the editor's real line layout to PanelView::measuredHeight().
 */
#include "panel/PanelView.h"
#include "panel/PlainTextEditor.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

class TestPlainTextEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The comparison is made against toPlainText(), which turns U+00A0 into a space and U+2028 and
    // U+2029 into newlines. An incoming text that still holds those characters must count as
    // equal, otherwise each update carrying them would look like a change.
    void differs_data()
    {
        QTest::addColumn<QString>("incoming");
        QTest::addColumn<QString>("shownAfter"); // what the editor shows after setting `shown`
        QTest::addColumn<bool>("differs");
        QTest::newRow("same text") << u"ciao"_qs << u"ciao"_qs << false;
        QTest::newRow("non-breaking space") << u"a\u00A0b"_qs << u"a\u00A0b"_qs << false;
        QTest::newRow("paragraph separator") << u"a\u2029b"_qs << u"a\u2029b"_qs << false;
        QTest::newRow("line separator") << u"a\u2028b"_qs << u"a\u2028b"_qs << false;
        QTest::newRow("trailing newline kept") << u"riga\n"_qs << u"riga\n"_qs << false;
        // Only the replaced characters are forgiven. A newline at the end is content, so "riga\n"
        // against a shown "riga" is a change.
        QTest::newRow("trailing newline added") << u"riga\n"_qs << u"riga"_qs << true;
        QTest::newRow("real change") << u"ciao!"_qs << u"ciao"_qs << true;
        QTest::newRow("space vs non-breaking space shown") << u"a b"_qs << u"a\u00A0b"_qs << false;
    }
    void differs()
    {
        QFETCH(QString, incoming);
        QFETCH(QString, shownAfter);
        QFETCH(bool, differs);
        PlainTextEditor editor(false);
        editor.setPlainText(shownAfter);
        QCOMPARE(PlainTextEditor::differs(incoming, editor.toPlainText()), differs);
    }

    // An update that comes back from the model with the editor's own text (after its
    // normalisation) neither writes back again nor moves the caret.
    void updateWithTheSameTextKeepsTheCaret()
    {
        PlainTextEditor editor(false);
        QSignalSpy edited(&editor, &PlainTextEditor::textEdited);
        editor.setText(u"uno\u00A0due\u2029tre"_qs);
        QCOMPARE(edited.count(), 0); // set by the owner, not typed
        QTextCursor caret = editor.textCursor();
        // Position 5 lies between the d and the u of "due". Replacing the whole text would send
        // the caret back to 0, so finding it still at 5 shows that the repeated updates were
        // recognised as equal.
        caret.setPosition(5);
        editor.setTextCursor(caret);
        editor.setText(u"uno\u00A0due\u2029tre"_qs);
        // The call before passes the raw characters, this one what the editor itself returns; both
        // forms of the same content must be accepted.
        editor.setText(editor.text());
        QCOMPARE(editor.textCursor().position(), 5);
        QCOMPARE(edited.count(), 0);
    }

    void typingWritesBackOnlyWhenEditable()
    {
        PlainTextEditor editor(false);
        QSignalSpy edited(&editor, &PlainTextEditor::textEdited);
        editor.setText(u"abc"_qs);
        editor.moveCursor(QTextCursor::End);
        QTest::keyClicks(&editor, u"d"_qs);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(edited.last().at(0).toString(), u"abcd"_qs);
        editor.setEditable(false);
        // insertPlainText() is not stopped by the read-only flag, which only blocks user input.
        // The count staying at 1 shows that the editor holds the signal back while it is not
        // editable.
        editor.insertPlainText(u"x"_qs);
        QCOMPARE(edited.count(), 1);
    }

    void returnCallsTheOwnerAndInsertsNothing()
    {
        PlainTextEditor editor(false);
        int returns = 0;
        editor.onReturn = [&] { ++returns; };
        editor.setText(u"abc"_qs);
        editor.moveCursor(QTextCursor::End);
        QTest::keyClick(&editor, Qt::Key_Return);
        // Key_Enter is the keypad's key and has to behave like Key_Return.
        QTest::keyClick(&editor, Qt::Key_Enter);
        QCOMPARE(returns, 2);
        QCOMPARE(editor.text(), u"abc"_qs);

        // While an input method composes, Return belongs to it.
        QInputMethodEvent compose(u"ka"_qs, {});
        // The event carries preedit text and no commit string, so the editor is left in the middle
        // of a composition.
        QApplication::sendEvent(&editor, &compose);
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(returns, 2);
        // The preedit of a default event is empty, so together with the commit string it ends the
        // composition. The next Return counts again and brings the total from 2 to 3.
        QInputMethodEvent commit;
        commit.setCommitString(u"か"_qs);
        QApplication::sendEvent(&editor, &commit);
        QTest::keyClick(&editor, Qt::Key_Return);
        QCOMPARE(returns, 3);
    }

    // A range is drawn when its start is not negative and start plus length stays within the 20
    // characters. 15 + 10 = 25 drops the whole sentence instead of clipping it, while the word at
    // 2 is still drawn; 10 + 10 = 20 just fits.
    void highlights_data()
    {
        QTest::addColumn<int>("sentenceAt");
        QTest::addColumn<int>("sentenceLength");
        QTest::addColumn<int>("wordAt");
        QTest::addColumn<int>("wordLength");
        QTest::addColumn<int>("drawn");
        // Text of 20 characters; -1: absent.
        QTest::newRow("both usable") << 0 << 10 << 2 << 3 << 2;
        QTest::newRow("sentence beyond the text") << 15 << 10 << 2 << 3 << 1;
        QTest::newRow("word beyond the text") << 0 << 10 << 19 << 3 << 1;
        QTest::newRow("word alone") << -1 << 0 << 4 << 2 << 1;
        QTest::newRow("none") << -1 << 0 << -1 << 0 << 0;
        QTest::newRow("negative location") << -5 << 3 << -1 << 0 << 0;
        QTest::newRow("ending at the text's end") << 10 << 10 << 19 << 1 << 2;
    }
    void highlights()
    {
        QFETCH(int, sentenceAt);
        QFETCH(int, sentenceLength);
        QFETCH(int, wordAt);
        QFETCH(int, wordLength);
        QFETCH(int, drawn);
        PlainTextEditor editor(true);
        editor.setText(u"abcdefghij klmnopqr"_qs + u"s"_qs);
        // Only the pair -1 and 0 becomes an absent range. The row with -5 and 3 goes through as a
        // real TextRange, so setHighlights() itself has to reject it.
        const auto range = [](int at, int length) {
            return at == -1 && length == 0 ? std::nullopt
                                           : std::optional<TextRange>(TextRange{at, length});
        };
        editor.setHighlights(range(sentenceAt, sentenceLength), range(wordAt, wordLength));
        QCOMPARE(editor.extraSelections().size(), drawn);
        // Clearing removes every background.
        editor.setHighlights(std::nullopt, std::nullopt);
        QVERIFY(editor.extraSelections().isEmpty());
    }

    void highlightScrollsIntoViewOnlyWhenScrolling_data()
    {
        QTest::addColumn<bool>("scrolls");
        QTest::newRow("scrolling") << true;
        QTest::newRow("not scrolling") << false;
    }
    void highlightScrollsIntoViewOnlyWhenScrolling()
    {
        QFETCH(bool, scrolls);
        PlainTextEditor editor(scrolls);
        editor.resize(200, 40);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QStringList lines;
        for (int i = 0; i < 40; ++i)
            lines.append(u"riga %1"_qs.arg(i));
        editor.setText(lines.join(u'\n'));
        const int at = int(editor.text().indexOf(u"riga 30"_qs));
        editor.setHighlights(std::nullopt, TextRange{at, 7});
        QTextCursor cursor(editor.document());
        cursor.setPosition(at);
        // cursorRect() is relative to the viewport, so a line further down has its bottom beyond
        // the viewport's height. The separate cursor leaves the editor's own caret where it was.
        const QRect rect = editor.cursorRect(cursor);
        const bool visible = rect.top() >= 0 && rect.bottom() <= editor.viewport()->height();
        QCOMPARE(visible, scrolls);
        QCOMPARE(editor.textCursor().position(), 0); // the caret did not move
    }

    void clickOnReadOnlyTextReportsTheCharacter()
    {
        PlainTextEditor editor(false);
        editor.resize(300, 60);
        editor.setText(u"uno due tre"_qs);
        editor.setEditable(false);
        QList<int> clicks;
        editor.onClick = [&](int i) { clicks.append(i); };
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QTextCursor cursor(editor.document());
        cursor.setPosition(4);
        // Position 4 is the boundary before the d of "due". One pixel to the right puts the click
        // on the d and not on the space, so index 4 is expected.
        const QPoint at = editor.cursorRect(cursor).center() + QPoint(1, 0);
        QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(clicks, QList<int>{4});
        // Nothing was selected, and dragging selects nothing either.
        QVERIFY(!editor.textCursor().hasSelection());
        QTest::mousePress(editor.viewport(), Qt::LeftButton, {}, QPoint(2, 5));
        QTest::mouseMove(editor.viewport(), QPoint(150, 5));
        QTest::mouseRelease(editor.viewport(), Qt::LeftButton, {}, QPoint(150, 5));
        QVERIFY(!editor.textCursor().hasSelection());
    }

    void focusTokenTakesTheFocusOnce()
    {
        QWidget window;
        auto *other = new QLineEdit(&window);
        auto *editor = new PlainTextEditor(false, &window);
        editor->move(0, 40);
        editor->setText(u"testo"_qs);
        window.show();
        // A widget gets the keyboard focus only in an active window, so waiting for exposure would
        // not be enough here.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        // A new token asks for the focus once, and the caret goes to the end, 5 for "testo".
        // Sending the same token again must not take the focus back from another field.
        editor->setFocusToken(1);
        QTRY_VERIFY(editor->hasFocus());
        QCOMPARE(editor->textCursor().position(), 5);
        other->setFocus();
        editor->setFocusToken(1); // same token: nothing
        // Lets pending events run, so that a focus change queued for later would show before the
        // check.
        QTest::qWait(0);
        QVERIFY(other->hasFocus());
        editor->setEditable(false);
        editor->setFocusToken(2); // read-only: ignored
        QTest::qWait(0);
        QVERIFY(other->hasFocus());
    }

    // The panel's sizes come from measuring texts as the editor lays them out.
    void measureMatchesTheEditor_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qreal>("size");
        QTest::newRow("one line") << u"Una riga."_qs << qreal(15);
        // Seven characters forty times make 280, far more than one line holds at this width, so
        // line breaking takes part in the comparison.
        QTest::newRow("wrapped") << QString(u"parola "_qs).repeated(40) << qreal(12.5);
        QTest::newRow("paragraphs and an empty line")
            << u"Primo paragrafo.\n\nTerzo, dopo una riga vuota."_qs << qreal(12);
    }
    void measureMatchesTheEditor()
    {
        QFETCH(QString, text);
        QFETCH(qreal, size);
        PlainTextEditor editor(false);
        editor.setFontSize(size);
        editor.setText(text);
        editor.resize(268, 400);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        // Each paragraph is one block, the empty one included. Adding up the blocks leaves out the
        // document's own margins.
        double laidOut = 0;
        for (QTextBlock b = editor.document()->begin(); b.isValid(); b = b.next())
            laidOut += editor.document()->documentLayout()->blockBoundingRect(b).height();
        // Measured at the viewport's real width rather than the 268 pixels of the widget, because
        // another width could break the lines elsewhere and change the height.
        QCOMPARE(PanelView::measuredHeight(text, size, editor.viewport()->width()), laidOut);
        // An empty text has no height at all, not that of one blank line.
        QCOMPARE(PanelView::measuredHeight(QString(), size, 300), 0.0);
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included after it.
QTEST_MAIN(TestPlainTextEditor)
#include "tst_plaintexteditor.moc"

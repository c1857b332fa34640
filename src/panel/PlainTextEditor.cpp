/*
 * Shows one plain text on a transparent background, either for typing or for reading with marks.
 * Text from the owner enters through setText without a signal, while typing leaves through
 * textEdited; m_settingText keeps the two directions apart. Read-only text reports clicks as text
 * positions instead. setHighlights rebuilds both marks on each call and, in a scrolling editor,
 * brings the word or else the sentence into view.
 */
#include "panel/PlainTextEditor.h"

#include "panel/Fonts.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

PlainTextEditor::PlainTextEditor(bool scrolls, QWidget *parent)
    : QPlainTextEdit(parent)
    , m_scrolls(scrolls)
{
    setFrameShape(QFrame::NoFrame);
    setBackgroundVisible(false);
    viewport()->setAutoFillBackground(false);
    document()->setDocumentMargin(0);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(scrolls ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // m_fontSize is still 0 here, so this call gets past the equality check and installs the font.
    setFontSize(13);
    applyColors();

    connect(this, &QPlainTextEdit::textChanged, this, [this] {
        if (m_settingText || !m_editable)
            return;
        Q_EMIT textEdited(toPlainText());
    });
}

QString PlainTextEditor::normalized(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // Each case swaps one UTF-16 unit for one, so positions in the text stay valid.
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xfdd0:
        case 0xfdd1:
            c = QLatin1Char('\n');
            break;
        case QChar::Nbsp:
            c = QLatin1Char(' ');
            break;
        default:
            break;
        }
    }
    return out;
}

bool PlainTextEditor::differs(const QString &incoming, const QString &shown)
{
    // The shown side is expected to come from toPlainText, already converted. An incoming "a",
    // non-breaking space, "b" thus equals a shown "a b"; compared raw, it would be set again on
    // each update and reset the caret.
    return normalized(incoming) != shown;
}

void PlainTextEditor::setText(const QString &text)
{
    if (!differs(text, toPlainText()))
        return;
    m_settingText = true;
    setPlainText(text);
    m_settingText = false;
}

void PlainTextEditor::setFontSize(qreal pixels)
{
    if (qFuzzyCompare(pixels, m_fontSize))
        return;
    m_fontSize = pixels;
    setFont(Fonts::system(pixels));
}

void PlainTextEditor::setEditable(bool editable)
{
    m_editable = editable;
    setReadOnly(!editable);
    // Comes after setReadOnly, which picks interaction flags of its own and would leave read-only
    // text selectable by mouse.
    setTextInteractionFlags(editable ? Qt::TextEditorInteraction : Qt::NoTextInteraction);
    setFocusPolicy(editable ? Qt::StrongFocus : Qt::NoFocus);
    viewport()->setCursor(editable ? Qt::IBeamCursor : Qt::ArrowCursor);
}

void PlainTextEditor::setDimmed(bool dimmed)
{
    if (dimmed == m_dimmed)
        return;
    m_dimmed = dimmed;
    applyColors();
}

void PlainTextEditor::setOpacity(qreal opacity)
{
    if (qFuzzyCompare(opacity, m_opacity))
        return;
    m_opacity = opacity;
    applyColors();
}

void PlainTextEditor::applyColors()
{
    QPalette p = palette();
    // Starts from WindowText, which this method does not write, so repeated calls do not fade the
    // text further. Dimmed at opacity 0.5 gives 0.55 * 0.5 = 0.275 of the original alpha.
    QColor text = p.color(QPalette::Active, QPalette::WindowText);
    text.setAlphaF(float(text.alphaF() * (m_dimmed ? 0.55 : 1.0) * m_opacity));
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Text, text);
        p.setColor(group, QPalette::Base, Qt::transparent);
    }
    setPalette(p);
}

void PlainTextEditor::setFocusToken(int token)
{
    // A token that arrives while read-only is not recorded, so the same one still works if passed
    // again once the editor is editable.
    if (!m_editable || token == m_lastFocus)
        return;
    m_lastFocus = token;
    // Focus moves on the next turn of the event loop; editing may have ended by then, hence the
    // second check.
    QTimer::singleShot(0, this, [this] {
        if (!m_editable || !window())
            return;
        setFocus(Qt::OtherFocusReason);
        moveCursor(QTextCursor::End);
    });
}

bool PlainTextEditor::usable(const std::optional<TextRange> &range, int textLength)
{
    // An empty range and one ending exactly at the end of the text both pass.
    return range && range->location >= 0 && range->length >= 0 && range->end() <= textLength;
}

QColor PlainTextEditor::sentenceColor()
{
    return QColor::fromRgbF(1.0f, 0.624f, 0.102f, 0.3f);
}

QColor PlainTextEditor::wordColor()
{
    return QColor::fromRgbF(1.0f, 0.624f, 0.102f, 0.7f);
}

void PlainTextEditor::setHighlights(const std::optional<TextRange> &sentence,
                                    const std::optional<TextRange> &word)
{
    const int length = int(toPlainText().size());
    QList<QTextEdit::ExtraSelection> selections;
    const auto add = [&](const TextRange &range, const QColor &color) {
        QTextEdit::ExtraSelection selection;
        selection.cursor = QTextCursor(document());
        selection.cursor.setPosition(range.location);
        selection.cursor.setPosition(range.end(), QTextCursor::KeepAnchor);
        selection.format.setBackground(color);
        selections.append(selection);
    };
    const bool sentenceOk = usable(sentence, length);
    const bool wordOk = usable(word, length);
    if (sentenceOk)
        add(*sentence, sentenceColor());
    if (wordOk)
        add(*word, wordColor());
    // Replaces the earlier list, so a call without a usable range clears the marks.
    setExtraSelections(selections);
    if (!m_scrolls)
        return;
    if (wordOk)
        scrollToPosition(word->location);
    else if (sentenceOk)
        scrollToPosition(sentence->location);
}

void PlainTextEditor::scrollToPosition(int position)
{
    // The vertical scroll bar of a plain text edit counts layout lines, not pixels.
    QTextCursor cursor(document());
    cursor.setPosition(position);
    const QRect rect = cursorRect(cursor);
    // A line already in view stays put, so the text does not jump at each word.
    if (rect.top() >= 0 && rect.bottom() <= viewport()->height())
        return;
    const QTextBlock block = cursor.block();
    int line = 0;
    for (QTextBlock it = document()->begin(); it.isValid() && it != block; it = it.next())
        line += it.lineCount();
    if (const QTextLayout *layout = block.layout()) {
        // Adds the wrapped line within the block. With blocks of 3 and 2 lines before it and the
        // position on this block's second line, line becomes 3 + 2 + 1 = 6 and the bar is set to
        // 5, leaving one line of context above.
        const QTextLine inBlock = layout->lineForTextPosition(position - block.position());
        if (inBlock.isValid())
            line += inBlock.lineNumber();
    }
    verticalScrollBar()->setValue(std::max(0, line - 1));
}

void PlainTextEditor::keyPressEvent(QKeyEvent *event)
{
    const bool isReturn = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // While an input method composes, Return goes to the base class. Otherwise it does not break
    // the line, even with onReturn unset.
    if (isReturn && !m_composing) {
        if (onReturn)
            onReturn();
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

void PlainTextEditor::inputMethodEvent(QInputMethodEvent *event)
{
    QPlainTextEdit::inputMethodEvent(event);
    // An empty preedit string, as after a commit or cancel, ends the composition.
    m_composing = !event->preeditString().isEmpty();
}

void PlainTextEditor::mousePressEvent(QMouseEvent *event)
{
    if (clickable() && event->button() == Qt::LeftButton) {
        // This is a position between characters, so a click past the end gives the text length.
        onClick(cursorForPosition(event->position().toPoint()).position());
        event->accept();
        return;
    }
    QPlainTextEdit::mousePressEvent(event);
}

void PlainTextEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_editable) {
        event->ignore();
        return;
    }
    QPlainTextEdit::mouseMoveEvent(event);
}

void PlainTextEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    // The second press of a double click is a click too.
    if (clickable()) {
        mousePressEvent(event);
        return;
    }
    QPlainTextEdit::mouseDoubleClickEvent(event);
}

#pragma once

#include "Reader/TextRange.h"

#include <QPlainTextEdit>

#include <functional>
#include <optional>

// The plain-text area of the panel and the larger windows: editable or read-only text with the
// sentence and word being read highlighted, a click on read-only text reporting the character
// under the pointer, and Return handed to the owner instead of breaking the line.
class PlainTextEditor : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit PlainTextEditor(bool scrolls, QWidget *parent = nullptr);

    // Replaces the text only when it really differs from what is shown, so that an update
    // coming back from the model neither loops nor moves the caret.
    void setText(const QString &text);
    QString text() const { return toPlainText(); }
    // How the editor stores a text: paragraph and line separators become line feeds and
    // non-breaking spaces plain spaces.
    static QString normalized(const QString &text);
    static bool differs(const QString &incoming, const QString &shown);

    void setFontSize(qreal pixels);
    qreal fontSize() const { return m_fontSize; }
    void setEditable(bool editable);
    bool isEditable() const { return m_editable; }
    bool scrolls() const { return m_scrolls; }
    // Secondary text colour instead of the primary one; `opacity` scales either.
    void setDimmed(bool dimmed);
    void setOpacity(qreal opacity);

    // A new token pulls the keyboard focus in, caret at the end (editable editors only).
    void setFocusToken(int token);
    // The next token is new again: for an editor that comes back on screen.
    void resetFocusToken() { m_lastFocus = -1; }

    // Ranges are UTF-16 units of the text; a range beyond the text is neither drawn nor
    // scrolled to.
    void setHighlights(const std::optional<TextRange> &sentence,
                       const std::optional<TextRange> &word);
    static bool usable(const std::optional<TextRange> &range, int textLength);
    static QColor sentenceColor();
    static QColor wordColor();

    // A click on read-only text: the insertion index under the pointer.
    std::function<void(int)> onClick;
    std::function<void()> onReturn;

Q_SIGNALS:
    // The user changed the text (editable editors only).
    void textEdited(const QString &text);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;

private:
    void applyColors();
    void scrollToPosition(int position);
    bool clickable() const { return !m_editable && onClick != nullptr; }

    bool m_scrolls;
    bool m_editable = true;
    bool m_dimmed = false;
    qreal m_opacity = 1.0;
    qreal m_fontSize = 0;
    int m_lastFocus = -1;
    bool m_settingText = false;
    bool m_composing = false;
};

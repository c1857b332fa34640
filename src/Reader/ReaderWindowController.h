#pragma once

#include "Reader/ReaderModel.h"

#include <QList>
#include <QObject>
#include <QPoint>
#include <QRect>

#include <functional>
#include <optional>

class ReaderPanel;
class ReaderView;
class SpeechController;

// The reader window: a small floating panel that shows the text being read aloud with the
// reading controls. One per program, owned by the application delegate, which also fills the
// two hooks. The panel is made by the first show() and then kept; its top-left corner stays
// where the user last put it ("reader.x", "reader.y", also across restarts) while the content
// grows or shrinks. Main thread only.
class ReaderWindowController : public QObject
{
    Q_OBJECT

public:
    explicit ReaderWindowController(SpeechController &speech, QObject *parent = nullptr);
    ~ReaderWindowController() override;

    // Shows the re-flowed text (a fresh open forgets the size the user gave the panel) and,
    // with autoplay, reads it from the beginning. The program is not activated.
    void show(const QString &text, const QString &language, bool autoplay);
    // Ends the reader's own reading (another window's goes on) and hides the panel.
    void hide();
    bool isVisible() const;
    // The left-edge resize: moves the left edge to x, remembered in "reader.x".
    void setTopLeftX(int x);

    // Read the screen again (the read-area menu); set by the shell.
    std::function<void()> rereadOCR;
    // Move the text into the session window (the expand button), with (text, language).
    std::function<void(const QString &, const QString &)> onExpand;

    ReaderModel &model() { return m_model; }
    // Null until the first show(); the shell reads its frame and sets its opacity.
    ReaderPanel *panel() const { return m_panel; }
    ReaderView *view() const { return m_view; }
    QPoint topLeft() const { return m_topLeft; }

    static constexpr QStringView owner = u"reader";

    // Where the panel's top-left corner goes when the panel is made: the remembered corner when
    // both keys hold numbers and the corner's reach (grip and first line) lies on the usable
    // area of the screens; otherwise the default place on the primary screen's usable area;
    // (0, 0) without any screen.
    static QPoint startingTopLeft(std::optional<double> storedX, std::optional<double> storedY,
                                  const QList<QRect> &available,
                                  const std::optional<QRect> &primary);
    // 484 left of the usable area's right side, its top 330 above the usable area's bottom.
    static QPoint defaultTopLeft(const QRect &available);
    // The part of the panel that must be on a screen for the remembered corner to count.
    static constexpr QSize reach{100, 40};

private:
    void makePanel();
    void moved(QPoint topLeft);

    SpeechController &m_speech;
    ReaderModel m_model;
    ReaderPanel *m_panel = nullptr;
    ReaderView *m_view = nullptr;
    QPoint m_topLeft;
};

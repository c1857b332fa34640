#pragma once

#include "ocr/OCRReader.h"

#include <QObject>
#include <QPointF>
#include <QString>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

class ReaderWindowController;
class SpeechController;

// The read-aloud command: reads the front program's selection (or the text under the pointer)
// aloud in the reader window, and stops the reader window's reading when it holds the speech.
// Also the reader window's "read the screen again". Main thread only.
class ReadAloud : public QObject
{
    Q_OBJECT

public:
    using ReadSelection = std::function<QCoro::Task<std::optional<QString>>()>;
    using ReadScreen = std::function<QCoro::Task<OCRReader::Outcome>(QPointF)>;
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    ReadAloud(SpeechController &speech, ReaderWindowController &reader, ReadSelection readSelection,
              QObject *parent = nullptr);
    ~ReadAloud() override;

    // The menu item and the speak hot key.
    void speakSelection();
    // The reader window's re-read of the screen at the point of the last screen reading.
    void rereadReaderOCR();

    // The base code of the text's language judged on its first 2,000 characters; "it" when
    // none is found.
    QString languageOf(const QString &text) const;

    // Seams for tests; the defaults are the real pointer, screen reading, recogniser and beep.
    std::function<QPointF()> pointer;
    ReadScreen readScreen;
    std::function<std::optional<QString>(const QString &)> recognize;
    std::function<void()> beep;
    Sleep sleep;
    // Keeps the reader panel out of a screen capture (true) and brings it back (false).
    std::function<void(bool)> concealReader;
    // The point the last screen reading was made at.
    std::function<std::optional<QPointF>()> lastScreenPoint;

    static constexpr int languageSample = 2000;
    static constexpr std::chrono::milliseconds rereadPause{160};

private:
    QCoro::Task<> speak();
    QCoro::Task<> reread(QPointF point);
    void showReading(const QString &text, bool fromScreen);

    SpeechController &m_speech;
    ReaderWindowController &m_reader;
    ReadSelection m_readSelection;
    // Tasks still running when the command dies see this and stop.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

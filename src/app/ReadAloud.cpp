/*
 * Fetches text from the selection or, failing that, from the screen near the pointer, and hands it
 * with its language to the reader window. Both ways are coroutines started without being awaited;
 * after each wait they check a shared flag, cleared by the destructor, before they touch the
 * object again. Calls to the outside go through function members that the constructor fills in and
 * that can be replaced afterwards.
 */
#include "app/ReadAloud.h"

#include "Reader/ReaderPanel.h"
#include "Reader/ReaderWindowController.h"
#include "Reader/SpeechController.h"
#include "Reader/Voices.h"
#include "platform/LanguageRecognizer.h"
#include "platform/x11/X11Desktop.h"

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <qcoro/qcorotimer.h>

ReadAloud::ReadAloud(SpeechController &speech, ReaderWindowController &reader,
                     ReadSelection readSelection, QObject *parent)
    : QObject(parent)
    , m_speech(speech)
    , m_reader(reader)
    , m_readSelection(std::move(readSelection))
{
    pointer = [] { return QPointF(QCursor::pos()); };
    readScreen = [](QPointF point) { return OCRReader::readNear(point); };
    recognize = [](const QString &text) { return LanguageRecognizer::dominantLanguage(text); };
    beep = [] { QApplication::beep(); };
    sleep = [](std::chrono::milliseconds pause) -> QCoro::Task<> {
        co_await QCoro::sleepFor(pause);
    };
    lastScreenPoint = [] { return OCRReader::lastMouse(); };
    concealReader = [this](bool conceal) {
        // Looked up at each call; without a panel there is nothing to conceal or reveal.
        ReaderPanel *panel = m_reader.panel();
        if (!panel)
            return;
        if (conceal)
            panel->concealForCapture(X11Desktop::compositorRunning());
        else
            panel->revealAfterCapture();
    };
}

ReadAloud::~ReadAloud()
{
    *m_alive = false;
}

QString ReadAloud::languageOf(const QString &text) const
{
    const std::optional<QString> found = recognize(text.left(languageSample));
    return Voices::base(found.value_or(QStringLiteral("it")));
}

void ReadAloud::speakSelection()
{
    // One command both starts and stops: while the reader window owns the speech, this call ends
    // it and starts no new reading.
    if (m_speech.ownerID() == ReaderWindowController::owner) {
        m_speech.stop();
        return;
    }
    speak();
}

void ReadAloud::rereadReaderOCR()
{
    const std::optional<QPointF> point = lastScreenPoint();
    if (!point)
        return;
    reread(*point);
}

void ReadAloud::showReading(const QString &text, bool fromScreen)
{
    m_reader.model().setFromOCR(fromScreen);
    m_reader.show(text, languageOf(text), true);
}

QCoro::Task<> ReadAloud::speak()
{
    // This copy lives in the coroutine's own frame, so the flag can still be read once the object
    // is gone.
    const std::shared_ptr<bool> alive = m_alive;
    auto selection = m_readSelection();
    const std::optional<QString> text = co_await std::move(selection);
    if (!*alive)
        co_return;
    // A missing selection and an empty one both lead on to the screen reading.
    if (text && !text->isEmpty()) {
        showReading(*text, false);
        co_return;
    }
    // Read the screen whatever the screen-reading setting says: the user asked for a reading.
    auto screen = readScreen(pointer());
    const OCRReader::Outcome outcome = co_await std::move(screen);
    if (!*alive)
        co_return;
    if (outcome.kind == OCRReader::Outcome::Kind::Text)
        showReading(outcome.value, true);
    else
        beep();
}

QCoro::Task<> ReadAloud::reread(QPointF point)
{
    const std::shared_ptr<bool> alive = m_alive;
    m_speech.stop();
    // Concealed before the pause and the capture, so that the panel does not cover the text to be
    // read.
    concealReader(true);
    auto waiting = sleep(rereadPause);
    co_await std::move(waiting);
    if (!*alive)
        co_return;
    auto screen = readScreen(point);
    const OCRReader::Outcome outcome = co_await std::move(screen);
    if (!*alive)
        co_return;
    // Brought back before the outcome is looked at, so a reading that found no text restores the
    // panel too.
    concealReader(false);
    if (outcome.kind == OCRReader::Outcome::Kind::Text)
        showReading(outcome.value, true);
}

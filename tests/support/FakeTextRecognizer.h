#pragma once

#include "platform/TextRecognizer.h"

#include <QMutex>
#include <QThread>

#include <algorithm>

// For tests: answers each image with the next scripted list of lines (the last one repeats) and
// records the size of every image it was given. The layout pass gives the boxes of that list;
// reading lines gives the scripted lines at those boxes, and records which boxes were read.
class FakeTextRecognizer : public TextRecognizer
{
public:
    explicit FakeTextRecognizer(QList<QList<RecognizedLine>> answers = {})
        : m_answers(std::move(answers))
    {
    }

    QList<RecognizedLine> recognize(const QImage &image) override
    {
        QMutexLocker lock(&m_mutex);
        return nextAnswer(image);
    }

    QList<QRectF> findLines(const QImage &image) override
    {
        QMutexLocker lock(&m_mutex);
        m_current = nextAnswer(image);
        QList<QRectF> boxes;
        for (const RecognizedLine &line : m_current)
            boxes.append(line.box);
        return boxes;
    }

    QList<RecognizedLine> recognizeLines(const QImage &, const QList<QRectF> &boxes) override
    {
        QMutexLocker lock(&m_mutex);
        QList<RecognizedLine> out;
        for (const QRectF &box : boxes) {
            m_read.append(box);
            const auto line =
                std::find_if(m_current.cbegin(), m_current.cend(),
                             [&box](const RecognizedLine &l) { return l.box == box; });
            out.append(line != m_current.cend() ? *line : RecognizedLine{{}, box, {}});
        }
        return out;
    }

    void release() override
    {
        QMutexLocker lock(&m_mutex);
        m_releaseThreads.append(QThread::currentThread());
    }

    // The thread of every release, in order.
    QList<QThread *> releaseThreads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_releaseThreads;
    }

    QList<QSize> sizes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sizes;
    }

    // The boxes of every line read, in order.
    QList<QRectF> readBoxes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_read;
    }

private:
    QList<RecognizedLine> nextAnswer(const QImage &image)
    {
        m_sizes.append(image.size());
        if (m_answers.isEmpty())
            return {};
        return m_answers.size() > 1 ? m_answers.takeFirst() : m_answers.first();
    }

    mutable QMutex m_mutex;
    QList<QList<RecognizedLine>> m_answers;
    QList<RecognizedLine> m_current;
    QList<QSize> m_sizes;
    QList<QRectF> m_read;
    QList<QThread *> m_releaseThreads;
};

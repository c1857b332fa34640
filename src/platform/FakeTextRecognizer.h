#pragma once

#include "platform/TextRecognizer.h"

#include <QMutex>

// For tests: answers each call with the next scripted list of lines (the last one repeats) and
// records the size of every image it was given.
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
        m_sizes.append(image.size());
        if (m_answers.isEmpty())
            return {};
        return m_answers.size() > 1 ? m_answers.takeFirst() : m_answers.first();
    }

    QList<QSize> sizes() const
    {
        QMutexLocker lock(&m_mutex);
        return m_sizes;
    }

private:
    mutable QMutex m_mutex;
    QList<QList<RecognizedLine>> m_answers;
    QList<QSize> m_sizes;
};

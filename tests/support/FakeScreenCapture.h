#pragma once

#include "platform/ScreenCapture.h"

#include <functional>

// For tests: fixed screens, a scripted sequence of capture results, every request recorded.
// Without scripted results it answers with a white image of the requested size.
class FakeScreenCapture : public ScreenCapture
{
public:
    bool permissionGranted() override { return m_granted; }
    void requestPermission() override { ++m_permissionRequests; }
    QList<QRect> screens() const override { return m_screens; }

    Result capture(const QRect &rect) override
    {
        m_requests.append(rect);
        if (m_onCapture)
            m_onCapture(rect);
        if (!m_results.isEmpty())
            return m_results.takeFirst();
        QImage image(rect.size(), QImage::Format_RGB32);
        image.fill(Qt::white);
        return {image, {}};
    }

    bool m_granted = true;
    int m_permissionRequests = 0;
    QList<QRect> m_screens;
    QList<Result> m_results;
    QList<QRect> m_requests;
    // Runs at each capture, before its image is made: what was on screen then.
    std::function<void(const QRect &)> m_onCapture;
};

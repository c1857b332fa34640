/*
 * Restarts a one-shot timer on each edit and, when it fires, starts the model if its source still
 * equals the last edited text.
 */
#include "panel/SourceDebounce.h"

#include "panel/PanelModel.h"

SourceDebounce::SourceDebounce(PanelModel &model, std::chrono::milliseconds delay)
    : m_model(model)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(delay);
    QObject::connect(&m_timer, &QTimer::timeout, &m_timer, [this] {
        if (m_model.source() == m_text)
            m_model.start(m_text);
    });
}

void SourceDebounce::edited(const QString &text)
{
    m_text = text;
    m_timer.start();
}

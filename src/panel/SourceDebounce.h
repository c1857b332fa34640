#pragma once

#include <QString>
#include <QTimer>

#include <chrono>

class PanelModel;

// Starts the model on the user's edit of the source once the typing pauses; an edit that another
// text has replaced since is not translated.
class SourceDebounce
{
public:
    SourceDebounce(PanelModel &model, std::chrono::milliseconds delay);

    // The user edited the source to `text`: it is translated after the delay unless replaced.
    void edited(const QString &text);
    void stop() { m_timer.stop(); }
    void setDelay(std::chrono::milliseconds delay) { m_timer.setInterval(delay); }
    bool pending() const { return m_timer.isActive(); }

private:
    PanelModel &m_model;
    QTimer m_timer;
    QString m_text;
};

#pragma once

#include "platform/AudioPlayer.h"

#include <QList>
#include <QPointer>

// A player that plays nothing: the test moves its clock and ends it.
class FakeAudioPlayer final : public AudioPlayer
{
    Q_OBJECT

public:
    explicit FakeAudioPlayer(QByteArray data)
        : m_data(std::move(data))
    {
    }

    void play() override { m_playing = true; }
    void pause() override { m_playing = false; }
    void stop() override
    {
        m_playing = false;
        m_stopped = true;
    }
    bool isPlaying() const override { return m_playing; }
    double duration() const override { return m_duration; }
    double currentTime() const override { return m_time; }
    void setRate(double rate) override { m_rate = rate; }

    QByteArray data() const { return m_data; }
    double rate() const { return m_rate; }
    bool stopped() const { return m_stopped; }
    void setDuration(double seconds) { m_duration = seconds; }
    void setCurrentTime(double seconds) { m_time = seconds; }
    // Plays to the end.
    void finish()
    {
        m_playing = false;
        Q_EMIT finished();
    }

private:
    QByteArray m_data;
    bool m_playing = false;
    bool m_stopped = false;
    double m_duration = 1.0;
    double m_time = 0;
    double m_rate = 1.0;
};

// Makes fake players and keeps them in order; bytes starting with "bad" do not decode.
class FakeAudioPlayers
{
public:
    AudioPlayer::Factory factory()
    {
        return [this](const QByteArray &data) -> std::unique_ptr<AudioPlayer> {
            if (data.startsWith("bad"))
                return nullptr;
            auto player = std::make_unique<FakeAudioPlayer>(data);
            m_made.append(player.get());
            return player;
        };
    }

    int count() const { return int(m_made.size()); }
    // The newest player; null once it has been dropped.
    FakeAudioPlayer *last() const { return m_made.isEmpty() ? nullptr : m_made.last().data(); }
    QList<QByteArray> played() const
    {
        QList<QByteArray> out;
        for (const auto &player : m_made)
            out.append(player ? player->data() : QByteArray());
        return out;
    }

private:
    QList<QPointer<FakeAudioPlayer>> m_made;
};

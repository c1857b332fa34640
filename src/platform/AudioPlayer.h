#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <memory>

// Plays one piece of audio from memory. Made by an AudioPlayer::Factory, which gives none when
// the bytes cannot be decoded or no sound output can be opened.
class AudioPlayer : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    using Factory = std::function<std::unique_ptr<AudioPlayer>(const QByteArray &data)>;

    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void stop() = 0;
    virtual bool isPlaying() const = 0;

    // Seconds of the audio (0 when unknown) and of the part already heard.
    virtual double duration() const = 0;
    virtual double currentTime() const = 0;

    // Speed multiplier; the pitch stays.
    virtual void setRate(double rate) = 0;

Q_SIGNALS:
    // Played to its end (not emitted after stop()).
    void finished();
};

#pragma once

#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QToolButton;
class SpeechController;

// One language of the voice tab: its name, the voice used for it (a local neural voice when
// that engine is chosen and speaks the language, else a system voice) and a preview button.
// The picked voice is stored under "voice.k.<lang>" or "voice.s.<lang>" only when the user
// picks one; the language's default is shown while the key is absent.
class VoiceRow : public QWidget
{
    Q_OBJECT

public:
    VoiceRow(const QString &lang, SpeechController &speech, QWidget *parent = nullptr);

    QString language() const { return m_lang; }
    // Rebuilds the picker for the engine choice and the local server's voices.
    void refresh(const QString &engine, const QStringList &kokoroVoices);
    // Neural mode: the local engine is chosen and speaks this language.
    bool neural() const;

    // "if_sara" → "Sara · donna".
    static QString label(const QString &voiceID);

    QComboBox *picker() const { return m_picker; }
    QLabel *kindLabel() const { return m_kind; }
    QLabel *noVoiceLabel() const { return m_noVoice; }
    QToolButton *previewButton() const { return m_preview; }

Q_SIGNALS:
    void previewStarted();

private:
    void picked(int index);
    void preview();
    QString keyName() const;

    const QString m_lang;
    SpeechController &m_speech;
    QString m_engine;
    QComboBox *m_picker = nullptr;
    QLabel *m_kind = nullptr;
    QLabel *m_noVoice = nullptr;
    QToolButton *m_preview = nullptr;
};

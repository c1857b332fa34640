#pragma once

#include "Reader/CloudVoice.h"

#include <QGroupBox>
#include <qcoro/qcorotask.h>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class SpeechController;

// The settings of one cloud speech service while it is the chosen read-aloud engine: its key
// (secrets store only), address, voice (from the list the service reports, per language for
// google and azure), model and region, and a test sentence. Built anew for each service.
//
// Voice lists and test results that arrive after the section was hidden or destroyed, or after
// its language changed, are dropped (a generation is checked after each await).
class CloudVoiceConfig : public QGroupBox
{
    Q_OBJECT

public:
    CloudVoiceConfig(const CloudVoiceInfo &info, SpeechController &speech,
                     QWidget *parent = nullptr);

    const CloudVoiceInfo &info() const { return m_info; }
    QString language() const { return m_lang; }
    // Languages of the "Lingua" picker, in order.
    static const QStringList &languages();

    // Takes a stored setting that changed elsewhere (e.g. the voice picked from the list).
    void refreshFields();

    QLineEdit *keyField() const { return m_key; }
    QLineEdit *urlField() const { return m_url; }
    QLineEdit *voiceField() const { return m_voiceText; }
    QLineEdit *modelField() const { return m_model; }
    QLineEdit *regionField() const { return m_region; }
    QComboBox *languagePicker() const { return m_langPicker; }
    QComboBox *voicePicker() const { return m_voicePicker; }
    QPushButton *refreshButton() const { return m_refresh; }
    QLabel *listNote() const { return m_listNote; }
    QPushButton *testButton() const { return m_test; }
    QLabel *checkLabel() const { return m_check; }
    QLabel *signupLink() const { return m_signup; }

Q_SIGNALS:
    // A list request ended and its result was taken.
    void listLoaded();
    // A voice test ended and its result was taken.
    void testFinished();
    // A test sentence was asked of the speech controller.
    void previewStarted();

protected:
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool perLanguageVoice() const;
    QString key(const QString &name) const;
    QString currentVoice() const;
    void setVoice(const QString &voice);
    void fillVoices();
    void setLoading(bool loading);
    void setTesting(bool testing);
    void languagePicked(int index);
    QCoro::Task<> load();
    QCoro::Task<> test();
    QLineEdit *addBoundField(const QString &title, const QString &name, const QString &fallback,
                             const QString &placeholder);

    const CloudVoiceInfo m_info;
    SpeechController &m_speech;
    QString m_lang = QStringLiteral("it");
    QList<CloudVoice::VoiceOption> m_options;
    QString m_chosen;
    int m_listGeneration = 0;
    int m_testGeneration = 0;
    bool m_testing = false;

    QLineEdit *m_key = nullptr;
    QLineEdit *m_url = nullptr;
    QLineEdit *m_voiceText = nullptr;
    QLineEdit *m_model = nullptr;
    QLineEdit *m_region = nullptr;
    QComboBox *m_langPicker = nullptr;
    QComboBox *m_voicePicker = nullptr;
    QPushButton *m_refresh = nullptr;
    QLabel *m_listNote = nullptr;
    QPushButton *m_test = nullptr;
    QLabel *m_check = nullptr;
    QLabel *m_signup = nullptr;
    class QFormLayout *m_form = nullptr;
};

#pragma once

#include "settings/CloudVoiceConfig.h"
#include "settings/KokoroInstallRow.h"

#include <QList>
#include <QPointer>
#include <QWidget>
#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class KokoroInstaller;
class KokoroServer;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPushButton;
class QSlider;
class QVBoxLayout;
class SpeechController;
class VoiceRow;

// The settings window's voice tab: the read-aloud engine, speed and highlighting, one voice per
// language, the chosen cloud service's settings, and the local speech server's status,
// installation, start, restart and stop. Every control writes its key the moment the user
// changes it; opening the tab writes nothing.
class VoiceTab : public QWidget
{
    Q_OBJECT

public:
    using Sleep = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

    VoiceTab(SpeechController &speech, KokoroServer &server, KokoroInstaller &installer,
             QWidget *parent = nullptr);

    // Languages of "Voce per lingua", in order.
    static const QStringList &languages();
    // A slider position as the stored speed: the nearest multiple of 0.05, halves up.
    static float roundedRate(double value);

    // The pause of "Riavvia" between stop and start; tests end it themselves.
    void setSleep(Sleep sleep) { m_sleep = std::move(sleep); }
    static constexpr std::chrono::milliseconds restartPause{500};

    QList<QAbstractButton *> engineButtons() const;
    QLabel *engineCaption() const { return m_engineCaption; }
    CloudVoiceConfig *cloudConfig() const { return m_cloud; }
    QSlider *rateSlider() const { return m_rate; }
    QLabel *rateLabel() const { return m_rateText; }
    QComboBox *highlightPicker() const { return m_highlight; }
    QGroupBox *voiceSection() const { return m_voiceSection; }
    QList<VoiceRow *> voiceRows() const { return m_rows; }
    QLabel *statusLabel() const { return m_status; }
    KokoroInstallRow *installRow() const { return m_installRow; }
    QPushButton *startButton() const { return m_start; }
    QPushButton *restartButton() const { return m_restart; }
    QPushButton *stopButton() const { return m_stop; }
    QCheckBox *keepReadyBox() const { return m_keepReady; }

protected:
    void hideEvent(QHideEvent *event) override;

private:
    QString engine() const;
    void defaultChanged(const QString &key);
    void refreshEngine();
    void refreshReading();
    void refreshRows();
    void refreshServer();
    void refreshKeepReady();
    void previewStarted();
    static QCoro::Task<> restart(QPointer<KokoroServer> server, Sleep sleep);

    SpeechController &m_speech;
    KokoroServer &m_server;
    KokoroInstaller &m_installer;
    Sleep m_sleep;
    bool m_previewPending = false;

    QVBoxLayout *m_sections = nullptr;
    QButtonGroup *m_engines = nullptr;
    QLabel *m_engineCaption = nullptr;
    QPointer<CloudVoiceConfig> m_cloud;
    QSlider *m_rate = nullptr;
    QLabel *m_rateText = nullptr;
    QComboBox *m_highlight = nullptr;
    QGroupBox *m_voiceSection = nullptr;
    QList<VoiceRow *> m_rows;
    QGroupBox *m_kokoroSection = nullptr;
    QLabel *m_status = nullptr;
    QPointer<KokoroInstallRow> m_installRow;
    QPushButton *m_start = nullptr;
    QPushButton *m_restart = nullptr;
    QPushButton *m_stop = nullptr;
    QCheckBox *m_keepReady = nullptr;
};

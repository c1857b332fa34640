#pragma once

#include <QWidget>

class KokoroInstaller;
class QLabel;
class QProgressBar;
class QPushButton;

// Offers to install the local neural speech engine and shows the installer's progress and last
// failure. The installer outlives the row: a new row shows an installation already under way.
class KokoroInstallRow : public QWidget
{
    Q_OBJECT

public:
    explicit KokoroInstallRow(KokoroInstaller &installer, QWidget *parent = nullptr);

    QPushButton *installButton() const { return m_button; }
    QWidget *progressRow() const { return m_progress; }
    QLabel *stepLabel() const { return m_step; }
    QPushButton *cancelButton() const { return m_cancel; }
    QLabel *errorLabel() const { return m_error; }

private:
    void refresh();

    KokoroInstaller &m_installer;
    QPushButton *m_button = nullptr;
    QWidget *m_progress = nullptr;
    QProgressBar *m_spinner = nullptr;
    QLabel *m_step = nullptr;
    QPushButton *m_cancel = nullptr;
    QLabel *m_error = nullptr;
};

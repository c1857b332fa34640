#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;
class QTextBrowser;
class UpdateChecker;

// The update window: shows what the update checker is doing (checking, an offered version with
// its notes, the download with its progress, the result) and forwards the user's choice.
class UpdateWindow : public QWidget
{
    Q_OBJECT

public:
    // Release notes are a few paragraphs; a longer text is cut, so laying it out stays quick.
    static constexpr qsizetype kMaxNotes = 16 * 1024;

    explicit UpdateWindow(UpdateChecker *model, QWidget *parent = nullptr);

    // Puts the window in the middle of the screen that holds `point` (the pointer), where the
    // user is looking, rather than wherever the window manager would.
    void centreOnScreenAt(const QPoint &point);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void render();
    void renderProgress();
    void primaryClicked();
    void secondaryClicked();

    UpdateChecker *m_model;
    QLabel *m_icon;
    QLabel *m_title;
    QLabel *m_message;
    QTextBrowser *m_notes;
    QLabel *m_notesLink;
    QProgressBar *m_progress;
    QLabel *m_progressText;
    QPushButton *m_secondary;
    QPushButton *m_primary;
};

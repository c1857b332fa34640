/*
 * Shows the state of a KokoroInstaller and passes the two button clicks on to it. The row keeps no
 * state of its own: install() and cancel() are only requests, and the widgets change when the
 * installer signals a new running state, step or error, each of which leads to refresh().
 */
#include "settings/KokoroInstallRow.h"

#include "Reader/KokoroInstaller.h"
#include "settings/SettingsLook.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

KokoroInstallRow::KokoroInstallRow(KokoroInstaller &installer, QWidget *parent)
    : QWidget(parent)
    , m_installer(installer)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);

    m_button = new QPushButton(tr("Installa il motore vocale avanzato (Kokoro)…"), this);
    layout->addWidget(m_button, 0, Qt::AlignLeft);
    layout->addWidget(SettingsLook::caption(
        tr("Facoltativo: voci neurali molto più naturali, tutto in locale. Scarica circa 400 MB "
           "e richiede Python 3. Senza, l'app usa le voci di sistema."),
        this));

    m_progress = new QWidget(this);
    auto *progress = new QHBoxLayout(m_progress);
    progress->setContentsMargins(0, 0, 0, 0);
    progress->setSpacing(6);
    m_spinner = new QProgressBar(m_progress);
    m_spinner->setRange(0, 0); // indeterminate
    m_spinner->setTextVisible(false);
    m_spinner->setFixedSize(60, 8);
    m_step = new QLabel(m_progress);
    // The step text comes from the installer and is shown literally; a "<" in it is not taken for
    // markup.
    m_step->setTextFormat(Qt::PlainText);
    m_step->setFont(Fonts::style(Fonts::Style::caption));
    progress->addWidget(m_spinner);
    progress->addWidget(m_step);
    m_cancel = new QPushButton(tr("Annulla"), m_progress);
    progress->addWidget(m_cancel);
    progress->addStretch(1);
    layout->addWidget(m_progress);

    m_error = SettingsLook::caption(QString(), this);
    SettingsLook::setTone(m_error, SettingsLook::Tone::warning);
    layout->addWidget(m_error);

    connect(m_button, &QPushButton::clicked, this, [this] { m_installer.install(); });
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_installer.cancel(); });
    connect(&m_installer, &KokoroInstaller::runningChanged, this, &KokoroInstallRow::refresh);
    connect(&m_installer, &KokoroInstaller::stepChanged, this, &KokoroInstallRow::refresh);
    connect(&m_installer, &KokoroInstaller::errorChanged, this, &KokoroInstallRow::refresh);
    // Shows an installation already under way, and hides the progress row and the empty error
    // label otherwise.
    refresh();
}

// Reads everything again on each signal, so the order in which the installer's signals arrive does
// not matter. The button is disabled while an installation runs, which keeps a second click from
// starting another. The error is shown whenever there is one, running or not.
void KokoroInstallRow::refresh()
{
    const bool running = m_installer.running();
    m_button->setEnabled(!running);
    m_progress->setVisible(running);
    m_step->setText(m_installer.step());
    m_error->setText(m_installer.error());
    m_error->setVisible(!m_installer.error().isEmpty());
}

/*
 * Shows the checker's state in one window and passes clicks back to it. The constructor builds the
 * widgets once; afterwards each changed signal leads to render(), which sets texts, visibility and
 * height anew from the model, while progressChanged touches just the bar and its text through
 * renderProgress(). The button handlers read the model's state afresh to decide between
 * download(), revealDownloaded() and dismiss(). What a button does must therefore agree with the
 * label render() gave it for that state.
 */
#include "app/UpdateWindow.h"

#include "app/OfflineTextDocument.h"
#include "app/ReleaseNotesHtml.h"
#include "app/UpdateChecker.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeySequence>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

constexpr int kIconSize = 64;
constexpr int kMargin = 20;
constexpr int kColumnSpacing = 16;
constexpr int kRowSpacing = 8;
constexpr int kWidth = 520;
constexpr int kNotesHeight = 200;
constexpr double kTitleScale = 1.25;

using State = UpdateChecker::State;
using Failure = UpdateDownload::Failure;

QString failedCheckText(const UpdateChecker &model)
{
    switch (model.checkError().value_or(UpdateChecker::CheckError::Network)) {
    case UpdateChecker::CheckError::HttpStatus:
        return QStringLiteral("Il server degli aggiornamenti ha risposto con un errore (HTTP %1). "
                              "Riprova più tardi.")
            .arg(model.httpStatus().value_or(0));
    case UpdateChecker::CheckError::BadFeed:
        return QStringLiteral("L'elenco degli aggiornamenti non è leggibile. Riprova più tardi.");
    case UpdateChecker::CheckError::Network:
        break;
    }
    return QStringLiteral("Il server degli aggiornamenti non è raggiungibile. Riprova più tardi.");
}

QString failedDownloadText(Failure failure)
{
    // Named without a default, so a compiler that warns about switches can point out a new Failure
    // value left without a text.
    switch (failure) {
    case Failure::Unsigned:
        return QStringLiteral("L'aggiornamento non è firmato, o questa versione non può "
                              "verificarne la firma: non è stato scaricato.");
    case Failure::Insecure:
        return QStringLiteral("Il server ha indirizzato lo scaricamento verso un indirizzo non "
                              "sicuro: lo scaricamento è stato rifiutato.");
    case Failure::HttpStatus:
        return QStringLiteral("Il server non ha fornito il file dell'aggiornamento. Riprova più "
                              "tardi.");
    case Failure::TooLarge:
        return QStringLiteral("Il file è più grande di quanto annunciato: lo scaricamento è "
                              "stato interrotto e il file eliminato.");
    case Failure::BadSignature:
        return QStringLiteral("La firma del file scaricato non è valida: il file è stato "
                              "eliminato.");
    case Failure::WrongVersion:
        return QStringLiteral("Il file scaricato non è un pacchetto della versione annunciata: "
                              "è stato eliminato.");
    case Failure::CannotSave:
        return QStringLiteral("Impossibile salvare il file nella cartella degli scaricamenti.");
    case Failure::Transport:
    case Failure::None:
    case Failure::Cancelled:
        break;
    }
    return QStringLiteral("Lo scaricamento si è interrotto. Riprova più tardi.");
}

// Downloading again would fetch the same file, or could not check it either.
bool retryable(Failure failure)
{
    return failure != Failure::Unsigned && failure != Failure::WrongVersion;
}

// A path as one shell word, whatever it holds: apt then reads it as a file.
QString shellQuoted(const QString &path)
{
    // Inside single quotes the shell takes everything literally except the quote itself, which is
    // closed, escaped and reopened: /tmp/l'app.deb becomes '/tmp/l'\''app.deb'.
    QString quoted = path;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace

// The child widgets belong to the window through their parent. The model must be non-null from the
// start, since render() reads it before the constructor ends.
UpdateWindow::UpdateWindow(UpdateChecker *model, QWidget *parent)
    : QWidget(parent, Qt::Window)
    , m_model(model)
    , m_icon(new QLabel(this))
    , m_title(new QLabel(this))
    , m_message(new QLabel(this))
    , m_notes(new QTextBrowser(this))
    , m_notesLink(new QLabel(this))
    , m_progress(new QProgressBar(this))
    , m_progressText(new QLabel(this))
    , m_secondary(new QPushButton(this))
    , m_primary(new QPushButton(this))
{
    setObjectName(QStringLiteral("updateWindow"));
    setWindowTitle(QStringLiteral("Aggiornamento di Velmoranth"));
    // The width is fixed and render() adapts the height alone, so long texts wrap.
    setFixedWidth(kWidth);

    m_icon->setPixmap(QApplication::windowIcon().pixmap(kIconSize, kIconSize));
    m_icon->setFixedSize(kIconSize, kIconSize);
    m_icon->setAlignment(Qt::AlignTop);

    m_title->setObjectName(QStringLiteral("title"));
    QFont titleFont = font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * kTitleScale);
    m_title->setFont(titleFont);
    m_title->setWordWrap(true);
    m_title->setTextFormat(Qt::PlainText); // holds the feed's version text

    m_message->setObjectName(QStringLiteral("message"));
    m_message->setWordWrap(true);
    // A saved path is shown here, so characters such as < must not be read as markup; selection
    // lets the user copy the command.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The notes come from the feed, which is not signed: shown, nothing they name is ever
    // loaded (a file or a pipe would be read on this thread), links opened only in the browser
    // and only over https.
    m_notes->setObjectName(QStringLiteral("notes"));
    m_notes->setDocument(new OfflineTextDocument(m_notes));
    // Stops the browser from following a link itself; anchorClicked is still emitted, and its
    // handler below decides what is opened.
    m_notes->setOpenLinks(false);
    m_notes->setMinimumHeight(kNotesHeight);
    connect(m_notes, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
        if (url.scheme() == u"https")
            QDesktopServices::openUrl(url);
    });

    m_notesLink->setObjectName(QStringLiteral("notesLink"));
    m_notesLink->setTextFormat(Qt::RichText);
    // This label opens its link by itself, without the handler above, so render() puts in only
    // https addresses.
    m_notesLink->setOpenExternalLinks(true);

    m_progress->setObjectName(QStringLiteral("progress"));
    m_progress->setTextVisible(false);
    m_progressText->setObjectName(QStringLiteral("progressText"));
    m_progressText->setForegroundRole(QPalette::PlaceholderText);

    m_secondary->setObjectName(QStringLiteral("secondary"));
    m_primary->setObjectName(QStringLiteral("primary"));
    m_primary->setDefault(true);
    m_primary->setAutoDefault(true);
    connect(m_primary, &QPushButton::clicked, this, &UpdateWindow::primaryClicked);
    connect(m_secondary, &QPushButton::clicked, this, &UpdateWindow::secondaryClicked);
    // A plain QWidget has no Escape handling like QDialog's, hence the shortcut. It leads to
    // dismiss(), which also stops a running check or download.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, [this] { m_model->dismiss(); });

    auto *text = new QVBoxLayout;
    text->setSpacing(kRowSpacing);
    text->addWidget(m_title);
    text->addWidget(m_message);
    text->addWidget(m_notes, 1);
    text->addWidget(m_notesLink);
    text->addWidget(m_progress);
    text->addWidget(m_progressText);
    text->addStretch(); // spare height goes below the text, never between its lines

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_secondary);
    buttons->addWidget(m_primary);
    text->addSpacing(kRowSpacing);
    text->addLayout(buttons);

    auto *columns = new QHBoxLayout(this);
    columns->setContentsMargins(kMargin, kMargin, kMargin, kMargin);
    columns->setSpacing(kColumnSpacing);
    columns->addWidget(m_icon, 0, Qt::AlignTop);
    columns->addLayout(text, 1);

    connect(m_model, &UpdateChecker::changed, this, &UpdateWindow::render);
    connect(m_model, &UpdateChecker::progressChanged, this, &UpdateWindow::renderProgress);
    // Shows the state the model already has, as no signal will come for it.
    render();
}

void UpdateWindow::render()
{
    const State state = m_model->state();
    const Appcast::Item &item = m_model->offered();
    const QString version = item.displayVersion();

    // An empty message or button text hides that widget further down; Checking, for one, leaves
    // message and secondary empty.
    QString title;
    QString message;
    QString primary;
    QString secondary;
    switch (state) {
    case State::Idle:
        break;
    case State::Checking:
        title = QStringLiteral("Controllo degli aggiornamenti…");
        primary = QStringLiteral("Annulla");
        break;
    case State::UpToDate:
        title = QStringLiteral("Velmoranth è aggiornata");
        message = QStringLiteral("La versione %1 è la più recente.").arg(m_model->runningVersion());
        primary = QStringLiteral("OK");
        break;
    case State::NoFeed:
        title = QStringLiteral("Aggiornamenti non disponibili");
        message = QStringLiteral("Questa versione di Velmoranth non ha un indirizzo per gli "
                                 "aggiornamenti.");
        primary = QStringLiteral("OK");
        break;
    case State::CheckFailed:
        title = QStringLiteral("Impossibile controllare gli aggiornamenti");
        message = failedCheckText(*m_model);
        primary = QStringLiteral("OK");
        break;
    case State::Available:
        title = QStringLiteral("È disponibile Velmoranth %1").arg(version);
        message = QStringLiteral("Hai la versione %1. Il file viene scaricato nella cartella degli "
                                 "scaricamenti e verificato; l'installazione resta a te.")
                      .arg(m_model->runningVersion());
        secondary = QStringLiteral("Più tardi");
        primary = QStringLiteral("Scarica");
        break;
    case State::Downloading:
        title = QStringLiteral("Scaricamento di Velmoranth %1…").arg(version);
        primary = QStringLiteral("Annulla");
        break;
    case State::Downloaded:
        title = QStringLiteral("Velmoranth %1 è stata scaricata").arg(version);
        // arg() with both values replaces the markers in one pass. Chained calls would look for
        // markers in the path inserted first, and a folder name holding %2 would garble the
        // command.
        message = QStringLiteral("Il file è stato verificato e salvato in:\n%1\n\nPer "
                                 "installarlo, aprilo con il programma di installazione dei "
                                 "pacchetti del sistema, oppure scrivi in un terminale:\n"
                                 "sudo apt install %2\n\nPoi chiudi Velmoranth e riaprila.")
                      .arg(m_model->savedPath(), shellQuoted(m_model->savedPath()));
        secondary = QStringLiteral("Mostra nella cartella");
        primary = QStringLiteral("Chiudi");
        break;
    case State::DownloadFailed:
        title = QStringLiteral("Scaricamento non riuscito");
        message = failedDownloadText(m_model->downloadFailure());
        // The labels must match primaryClicked(), which asks retryable() as well: without a retry
        // the one button closes.
        if (!retryable(m_model->downloadFailure())) {
            primary = QStringLiteral("Chiudi");
        } else {
            secondary = QStringLiteral("Chiudi");
            primary = QStringLiteral("Riprova");
        }
        break;
    }

    m_title->setText(title);
    m_message->setText(message);
    m_message->setVisible(!message.isEmpty());

    const bool offer = state == State::Available;
    if (offer) {
        // Cut first, so both the markup test and the conversion work on at most kMaxNotes
        // characters.
        const QString notes = item.description.left(kMaxNotes);
        // Notes without markup go in as plain text, which keeps their line breaks.
        if (Qt::mightBeRichText(notes))
            m_notes->setHtml(ReleaseNotesHtml::safe(notes));
        else
            m_notes->setPlainText(notes);
    }
    m_notes->setVisible(offer && !item.description.isEmpty());
    const bool notesLink = offer && item.releaseNotes.scheme() == u"https";
    if (notesLink) {
        // Encoded first as a URL, then as HTML, so that no quote or & in the address can end the
        // attribute or start an entity.
        m_notesLink->setText(
            QStringLiteral("<a href=\"%1\">Note di versione</a>")
                .arg(item.releaseNotes.toString(QUrl::FullyEncoded).toHtmlEscaped()));
    }
    m_notesLink->setVisible(notesLink);

    m_primary->setText(primary);
    m_primary->setVisible(!primary.isEmpty());
    m_secondary->setText(secondary);
    m_secondary->setVisible(!secondary.isEmpty());
    renderProgress();
    // Fit the height to what is shown now, also when it shrinks.
    layout()->activate();
    // Visibility changes only mark the layout for later, so it is activated by hand before being
    // measured. Wrapped labels make the height depend on the width, so it is asked for kWidth when
    // the layout supports that.
    const int height = hasHeightForWidth() ? heightForWidth(kWidth) : sizeHint().height();
    resize(kWidth, std::max(height, minimumSizeHint().height()));
}

void UpdateWindow::centreOnScreenAt(const QPoint &point)
{
    QScreen *screen = QGuiApplication::screenAt(point);
    // The point can lie outside every screen; with no screen at all the window stays where it is.
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame(QPoint(), size());
    // The available area leaves out panels and docks. A 520 by 300 window on an area of 1920 by
    // 1080 starting at (0, 0) lands at (700, 390).
    frame.moveCenter(screen->availableGeometry().center());
    move(frame.topLeft());
}

// Runs for each progress step and at the end of render(), so bar and text follow the state even
// when no bytes arrive.
void UpdateWindow::renderProgress()
{
    const State state = m_model->state();
    const bool busy = state == State::Checking || state == State::Downloading;
    m_progress->setVisible(busy);
    m_progressText->setVisible(state == State::Downloading);
    if (state == State::Checking) {
        // A range from 0 to 0 turns the bar into a moving busy indicator, as the length of a check
        // is unknown.
        m_progress->setRange(0, 0);
        return;
    }
    if (state != State::Downloading)
        return;
    const qint64 total = m_model->total();
    const qint64 received = m_model->received();
    // Sizes as an Italian reader writes them ("1,2 MB").
    const QLocale locale(QLocale::Italian, QLocale::Italy);
    if (total > 0) {
        // Permille keeps the range inside an int for any size.
        m_progress->setRange(0, 1000);
        // 3 MB of 12 MB gives 3000000 * 1000 / 12000000 = 250, a quarter of the bar. The product
        // is taken in 64 bits, and the cap holds the bar at full if more arrives than expected.
        m_progress->setValue(int(std::min<qint64>(1000, received * 1000 / total)));
        // SI sizes count in thousands: 1200000 bytes read as 1,2 MB.
        m_progressText->setText(
            QStringLiteral("%1 di %2")
                .arg(locale.formattedDataSize(received, 1, QLocale::DataSizeSIFormat),
                     locale.formattedDataSize(total, 1, QLocale::DataSizeSIFormat)));
    } else {
        m_progress->setRange(0, 0);
        m_progressText->setText(locale.formattedDataSize(received, 1, QLocale::DataSizeSIFormat));
    }
}

void UpdateWindow::primaryClicked()
{
    switch (m_model->state()) {
    case State::Available:
    case State::DownloadFailed:
        // Available starts the download whatever m_downloadFailure still holds from an earlier
        // try.
        if (m_model->state() == State::Available || retryable(m_model->downloadFailure())) {
            m_model->download();
            return;
        }
        m_model->dismiss();
        return;
    // Covers the buttons labelled Annulla, OK and Chiudi; during Downloading, dismiss() cancels
    // the transfer.
    default:
        m_model->dismiss();
        return;
    }
}

void UpdateWindow::secondaryClicked()
{
    if (m_model->state() == State::Downloaded) {
        m_model->revealDownloaded();
        return;
    }
    m_model->dismiss();
}

void UpdateWindow::closeEvent(QCloseEvent *event)
{
    // Closing counts as dismissing: a running download stops, while one already saved keeps its
    // file, since cancel() then returns at once.
    m_model->dismiss();
    event->accept();
}

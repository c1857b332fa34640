/*
 * Builds the bottom row of the panel once, in the constructor, and adapts it in refresh() to the
 * model and the speech controller, both reached through the view. Clicks go back to the view or to
 * its actions. Nothing here listens to the model, so refresh() has to be called after a change for
 * the row to follow it. The speech menu is filled anew at each request.
 */
#include "panel/PanelFooter.h"

#include "Reader/SpeechController.h"
#include "ocr/OCRRangeMenu.h"
#include "panel/EngineMenu.h"
#include "panel/PanelModel.h"
#include "panel/PanelView.h"
#include "panel/SymbolIcon.h"
#include "panel/TargetMenu.h"
#include "panel/WindowDragHandle.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace {

constexpr int iconSide = 16;

// The parent owns the button. It takes no focus, so a click leaves the keyboard where it was.
QToolButton *symbolButton(const char *name, const QString &symbol, const QString &tip,
                          QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoRaise(true);
    button->setIconSize(QSize(iconSide, iconSide));
    button->setIcon(SymbolIcon::icon(symbol));
    // The symbol's name is kept beside the icon because refresh() compares it to tell whether the
    // icon must change.
    button->setProperty("symbol", symbol);
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

PanelFooter::PanelFooter(PanelView &view, QWidget *parent)
    : QWidget(parent)
    , m_view(view)
{
    setObjectName(QStringLiteral("panelFooter"));
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    // The two menus sit close together, pulled a little into the padding.
    auto *menus = new QHBoxLayout;
    menus->setContentsMargins(0, 0, 0, 0);
    menus->setSpacing(0);
    m_engine = new EngineMenu(view.model(), this);
    m_target = new TargetMenu(view.model(), this);
    menus->addWidget(m_engine);
    menus->addWidget(m_target);
    row->addLayout(menus);

    m_drag = new WindowDragHandle(this);
    m_drag->setObjectName(QStringLiteral("footerDrag"));
    m_drag->setMinimumHeight(20);
    m_drag->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The stretch of 1 gives the strip all the spare width, which pushes the buttons after it to
    // the far end.
    row->addWidget(m_drag, 1);

    m_ocr = new OCRRangeMenu(
        [this] {
            // Looked up at each click, not when the menu is built: the callback may be unset, and
            // may be set later.
            if (m_view.model().rereadOCR)
                m_view.model().rereadOCR();
        },
        this);
    m_ocr->setObjectName(QStringLiteral("ocrMenu"));
    m_ocr->setIconSize(QSize(iconSide, iconSide));
    row->addWidget(m_ocr);

    m_session = symbolButton("openSession", QStringLiteral("arrow.up.left.and.arrow.down.right"),
                             QStringLiteral("Apri la sessione completa"), this);
    connect(m_session, &QToolButton::clicked, this, [this] {
        if (m_view.actions().openSession)
            m_view.actions().openSession();
    });
    row->addWidget(m_session);

    // No tip yet: it depends on which text would be read, and refresh() fills it in.
    m_speaker = symbolButton("speaker", QStringLiteral("speaker.wave.2"), QString(), this);
    // With this policy a right click arrives as customContextMenuRequested, in the button's own
    // coordinates; popup() wants global ones, hence the mapping below.
    m_speaker->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_speaker, &QToolButton::clicked, this,
            [this] { m_view.startSpeech(m_view.readsSource()); });
    connect(m_speaker, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { speechMenu()->popup(m_speaker->mapToGlobal(at)); });
    row->addWidget(m_speaker);

    m_copy = symbolButton("copy", QStringLiteral("doc.on.doc"),
                          QStringLiteral("Copia la traduzione"), this);
    connect(m_copy, &QToolButton::clicked, this,
            [this] { m_view.actions().copy(m_view.model().result()); });
    row->addWidget(m_copy);

    m_close = symbolButton("close", QStringLiteral("xmark"), QStringLiteral("Chiudi (Esc)"), this);
    connect(m_close, &QToolButton::clicked, this, [this] {
        if (m_view.actions().close)
            m_view.actions().close();
    });
    row->addWidget(m_close);

    // Must stay last: refresh() uses the menus and buttons created above.
    refresh();
}

const QList<double> &PanelFooter::rates()
{
    static const QList<double> list{0.75, 1.0, 1.25, 1.5, 2.0};
    return list;
}

QString PanelFooter::rateTitle(double rate)
{
    // QString::number always writes a point, whatever the locale.
    return QString::number(rate, 'f', 2) + QStringLiteral("\u00D7");
}

void PanelFooter::refresh()
{
    using State = PanelModel::State;
    const PanelModel &model = m_view.model();
    const State state = model.state();
    // With no translation at work or done, the target menu is hidden.
    m_target->setVisible(state == State::working || state == State::done);
    m_ocr->setVisible(model.fromOCR());
    m_session->setVisible(!model.source().isEmpty());

    // The two names are the speech owners that count as this panel, one for the source and one for
    // the result.
    const QString symbol = SymbolIcon::speakerIcon(
        m_view.speech(), {QStringLiteral("panel.source"), QStringLiteral("panel.result")});
    // refresh() may run often, so the icon is built again only when the symbol differs from the
    // one stored on the button.
    if (m_speaker->property("symbol").toString() != symbol) {
        m_speaker->setIcon(SymbolIcon::icon(symbol));
        m_speaker->setProperty("symbol", symbol);
    }
    const bool source = m_view.readsSource();
    m_speaker->setEnabled(!m_view.readable().isEmpty());
    m_speaker->setToolTip(
        source ? QStringLiteral("Ascolta il testo originale (clic destro per altre opzioni)")
               : QStringLiteral("Ascolta la traduzione (clic destro per altre opzioni)"));
    // While the state is working the result may be partial, so copying waits for done.
    m_copy->setEnabled(state == State::done);
}

// The footer owns the menu and reuses it. Each call deletes the previous actions, so a caller must
// not keep them or delete the menu.
QMenu *PanelFooter::speechMenu()
{
    if (!m_speechMenu)
        m_speechMenu = new QMenu(this);
    // clear() removes the submenu's action but leaves the submenu, a child of the menu, alive.
    qDeleteAll(m_speechMenu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly));
    // Deleting the old actions also drops their connections, so a rebuilt menu does not fire
    // twice.
    m_speechMenu->clear();
    const PanelModel &model = m_view.model();
    SpeechController &speech = m_view.speech();

    QAction *result = m_speechMenu->addAction(QStringLiteral("Ascolta la traduzione"));
    result->setEnabled(!model.result().isEmpty());
    connect(result, &QAction::triggered, this, [this] { m_view.startReading(false); });
    QAction *source = m_speechMenu->addAction(QStringLiteral("Ascolta il testo originale"));
    source->setEnabled(!model.source().isEmpty());
    connect(source, &QAction::triggered, this, [this] { m_view.startReading(true); });
    m_speechMenu->addSeparator();
    QMenu *speed = m_speechMenu->addMenu(QStringLiteral("Velocità"));
    // Each action copies its rate, since the loop variable ends with the turn. The controller is
    // held by reference and must outlive the menu.
    for (const double rate : rates()) {
        connect(speed->addAction(rateTitle(rate)), &QAction::triggered, this,
                [&speech, rate] { speech.setRate(float(rate)); });
    }
    QAction *stop = m_speechMenu->addAction(QStringLiteral("Ferma"));
    // Without an owner nothing is being spoken, so there is nothing to stop.
    stop->setEnabled(speech.ownerID().has_value());
    connect(stop, &QAction::triggered, this, [&speech] { speech.stop(); });
    return m_speechMenu;
}

/*
 * Builds a tool button whose menu edits the screen-reading settings and mirrors them back. A
 * picked mode or size goes through change(), which stores it, refreshes the widgets and then asks
 * for a new reading, while the flash toggle writes its setting directly. refresh() brings the
 * tooltip, the size text and the check marks in line with the stored values; it also runs at
 * construction, when the menu opens and when a key starting with "ocr" changes.
 */
#include "ocr/OCRRangeMenu.h"

#include "engines/Settings.h"
#include "ocr/OCRReader.h"
#include "platform/UserDefaults.h"

#include <QActionGroup>
#include <QMenu>

#include <cmath>

namespace {

const QString modeKey = QStringLiteral("ocrMode");
const QString showAreaKey = QStringLiteral("ocrShowArea");

double stored(const QString &key, double fallback)
{
    return UserDefaults::standard().doubleValue(key).value_or(fallback);
}

} // namespace

// Q_INIT_RESOURCE cannot be used inside a namespace.
static void initResources()
{
    Q_INIT_RESOURCE(ocr);
}

QString OCRRangeMenu::wholeNumber(double value)
{
    // Beyond a 64-bit integer (or not a number) only a hand-edited file can get here.
    if (std::isfinite(value) && std::abs(value) < 9.2e18)
        return QString::number(qint64(value));
    // Casting such a value to qint64 would be undefined, so it is printed as a double: 1e19 gives
    // "1e+19", and not-a-number gives "nan".
    return QString::number(value);
}

OCRRangeMenu::OCRRangeMenu(std::function<void()> reread, QWidget *parent)
    : QToolButton(parent)
    , m_reread(std::move(reread))
{
    initResources();
    setIcon(QIcon(QStringLiteral(":/icons/text.viewfinder.svg")));
    setAutoRaise(true);
    setPopupMode(QToolButton::InstantPopup);
    setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto *menu = new QMenu(this);
    menu->addSection(QStringLiteral("Quanto testo prendere"));
    m_modes = new QActionGroup(this);
    m_modes->setExclusive(true);
    const std::pair<const char16_t *, const char16_t *> rows[] = {
        {u"Solo la parola", u"word"},
        {u"Dal cursore a fine frase", u"sentence"},
        {u"Dal cursore a fine paragrafo", u"fromCursor"},
        {u"Tutto il paragrafo", u"paragraph"},
    };
    for (const auto &[title, value] : rows) {
        QAction *row = menu->addAction(QString::fromUtf16(title));
        row->setCheckable(true);
        row->setData(QString::fromUtf16(value));
        m_modes->addAction(row);
        // setChecked() does not emit triggered, so when refresh() mirrors the stored mode it
        // neither stores it again nor starts a reading.
        connect(row, &QAction::triggered, this,
                [this, mode = QString::fromUtf16(value)] { pickMode(mode); });
    }
    menu->addSeparator();
    m_areaText = menu->addAction(QString());
    m_areaText->setEnabled(false);
    // From the default 900 × 440, the factor 1.35 gives 1215 × 594. The empty factor makes
    // resizeRange() remove both stored sizes.
    const std::pair<const char16_t *, std::optional<double>> sizes[] = {
        {u"Allarga (+35%)", 1.35},
        {u"Allarga molto (\u00D72)", 2.0},
        {u"Restringi (\u221225%)", 0.75},
        {u"Ripristina la misura predefinita", std::nullopt},
    };
    for (const auto &[title, factor] : sizes) {
        connect(menu->addAction(QString::fromUtf16(title)), &QAction::triggered, this,
                [this, factor] { change([factor] { OCRReader::resizeRange(factor); }); });
    }
    menu->addSeparator();
    m_showArea = menu->addAction(QStringLiteral("Mostra il riquadro letto"));
    m_showArea->setCheckable(true);
    connect(m_showArea, &QAction::toggled, this, [](bool on) {
        if (on != Settings::ocrShowArea())
            UserDefaults::standard().setValue(showAreaKey, on);
    });
    setMenu(menu);

    connect(menu, &QMenu::aboutToShow, this, &OCRRangeMenu::refresh);
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key.startsWith(QLatin1String("ocr")))
            refresh();
    });
    refresh();
}

void OCRRangeMenu::refresh()
{
    const QString w = wholeNumber(stored(QStringLiteral("ocrWidth"), OCRReader::defaultWidth));
    const QString h = wholeNumber(stored(QStringLiteral("ocrHeight"), OCRReader::defaultHeight));
    setToolTip(QStringLiteral("Lettura dello schermo: quanto testo prendere e area attorno al "
                              "cursore (%1 \u00D7 %2 pt)")
                   .arg(w, h));
    m_areaText->setText(QStringLiteral("Area di lettura: %1 \u00D7 %2 pt").arg(w, h));

    const QString mode = Settings::ocrMode();
    // A stored mode that is none of the rows leaves every row unchecked.
    m_modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    for (QAction *row : m_modes->actions())
        row->setChecked(row->data().toString() == mode);
    // Under the exclusive policy a click on the checked row leaves it checked, so the user cannot
    // end up with no mode marked.
    m_modes->setExclusionPolicy(QActionGroup::ExclusionPolicy::Exclusive);

    // Without the blocker, setChecked() could emit toggled and run the handler that writes the
    // setting.
    const QSignalBlocker block(m_showArea);
    m_showArea->setChecked(Settings::ocrShowArea());
}

void OCRRangeMenu::pickMode(const QString &mode)
{
    change([mode] { UserDefaults::standard().setValue(modeKey, mode); });
}

void OCRRangeMenu::change(const std::function<void()> &edit)
{
    // The order matters: the edit has to be stored before refresh() reads it back and before the
    // new reading picks up the mode and area.
    edit();
    refresh();
    if (m_reread)
        m_reread();
}

/*
 * Holds the settings tabs and keeps them in line with two stored keys, one for the selected tab
 * and one for reader-only mode. addTab() records a factory for each tab in a sorted list, and
 * rebuild() turns that list into pages, making or dropping them as reader-only mode requires.
 * selectStored() then picks the page whose "tag" property matches the stored tag. m_syncing is
 * raised while code changes the tabs, so that only the user's own choice is written back.
 */
#include "settings/SettingsView.h"

#include "Reader/KokoroInstaller.h"
#include "Reader/KokoroServer.h"
#include "Reader/SpeechController.h"
#include "panel/SymbolIcon.h"
#include "platform/UserDefaults.h"
#include "settings/EnginesTab.h"
#include "settings/GeneralTab.h"
#include "settings/ReadingTab.h"
#include "settings/VoiceTab.h"
#include "settings/WheelGuard.h"

#include <QTabWidget>
#include <QVBoxLayout>

namespace {
const QString tabKey = QStringLiteral("settingsTab");
const QString readerOnlyKey = QStringLiteral("readerOnly");
const QString defaultTab = QStringLiteral("shortcuts");
} // namespace

const QStringList &SettingsView::tagOrder()
{
    static const QStringList order = {QStringLiteral("shortcuts"), QStringLiteral("engines"),
                                      QStringLiteral("reading"), QStringLiteral("voice"),
                                      QStringLiteral("general")};
    return order;
}

SettingsView::SettingsView(ShortcutCenter &center, Updater &updater,
                           ShortcutsTab::StatusFor statusFor,
                           std::function<void(bool recording)> onRecordingChanged, QWidget *parent)
    : QWidget(parent)
    , m_tabs(new QTabWidget(this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->addWidget(m_tabs);
    m_tabs->setDocumentMode(false);
    m_tabs->setIconSize(QSize(16, 16));
    new WheelGuard(this);

    // Tabs are registered as factories because rebuild() may need to make one again. `center` and
    // `updater` are captured by reference, so both must outlive the view.
    addTab(QStringLiteral("shortcuts"), QStringLiteral("Scorciatoie"), QStringLiteral("keyboard"),
           [&center, statusFor, onRecordingChanged] {
               auto *tab = new ShortcutsTab(center, statusFor);
               tab->onRecordingChanged = onRecordingChanged;
               return tab;
           });
    addTab(
        QStringLiteral("engines"), QStringLiteral("Traduzione"), QStringLiteral("character.bubble"),
        [] { return new EnginesTab; }, Presence::withTranslation);
    addTab(QStringLiteral("reading"), QStringLiteral("Cattura"), QStringLiteral("text.viewfinder"),
           [] { return new ReadingTab; });
    addTab(QStringLiteral("voice"), QStringLiteral("Voce"), QStringLiteral("speaker.wave.2"), [] {
        return new VoiceTab(SpeechController::shared(), KokoroServer::shared(),
                            KokoroInstaller::shared());
    });
    addTab(QStringLiteral("general"), QStringLiteral("Generale"),
           QStringLiteral("slider.horizontal.3"),
           [&updater] { return new GeneralTab(updater, LoginItem::forThisProgram()); });

    // QTabWidget reports changes made by code as well, which m_syncing filters out; the index is
    // -1 when no tab is left.
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (m_syncing || index < 0)
            return;
        UserDefaults::standard().setValue(tabKey,
                                          m_tabs->widget(index)->property("tag").toString());
    });
    // The user's own tab change can come back through here too; selectStored() then selects the
    // tab that is already current.
    connect(&UserDefaults::standard(), &UserDefaults::changed, this, [this](const QString &key) {
        if (key == readerOnlyKey)
            rebuild();
        else if (key == tabKey)
            selectStored();
    });
}

void SettingsView::addTab(const QString &tag, const QString &title, const QString &icon,
                          std::function<QWidget *()> make, Presence presence)
{
    // Finds the first entry that does not rank below the new one: "voice" (3) added to shortcuts
    // (0), engines (1) and general (4) goes in at 2. A tag missing from tagOrder() ranks -1 and
    // goes to the front.
    const qsizetype rank = tagOrder().indexOf(tag);
    qsizetype at = 0;
    while (at < m_entries.size() && tagOrder().indexOf(m_entries[at].tag) < rank)
        ++at;
    m_entries.insert(at, Tab{tag, title, icon, std::move(make), presence});
    // Running this for each added tab means a stored "voice" shows the first tab until the voice
    // tab has been added, and is selected then.
    rebuild();
}

QStringList SettingsView::presentTags() const
{
    QStringList tags;
    // The list follows the tab bar, so a position in it is also a tab index; selectStored() relies
    // on that.
    for (int i = 0; i < m_tabs->count(); ++i)
        tags << m_tabs->widget(i)->property("tag").toString();
    return tags;
}

QString SettingsView::currentTag() const
{
    QWidget *current = m_tabs->currentWidget();
    return current ? current->property("tag").toString() : QString();
}

QWidget *SettingsView::tabContent(const QString &tag) const
{
    // Null both for an unknown tag and for a tab that reader-only mode has taken away.
    for (const Tab &entry : m_entries) {
        if (entry.tag == tag)
            return entry.content;
    }
    return nullptr;
}

void SettingsView::rebuild()
{
    const bool readerOnly = UserDefaults::standard().boolValue(readerOnlyKey).value_or(false);
    // Inserting and removing pages can move the current tab; without the flag that would be stored
    // as the user's choice.
    m_syncing = true;
    int index = 0;
    for (Tab &entry : m_entries) {
        const bool present = entry.presence == Presence::always || !readerOnly;
        if (!present) {
            if (entry.content) {
                // removeTab() takes the page out without deleting it, so that is done separately.
                // Clearing the pointer afterwards makes a later rebuild() call the factory again.
                m_tabs->removeTab(m_tabs->indexOf(entry.content));
                // Built afresh when it comes back, like a view that left the screen.
                entry.content->deleteLater();
                entry.content = nullptr;
            }
            continue;
        }
        if (!entry.content) {
            entry.content = entry.make();
            // The other methods identify a page by this property, since its index shifts as tabs
            // come and go.
            entry.content->setProperty("tag", entry.tag);
            m_tabs->insertTab(index, entry.content, SymbolIcon::icon(entry.icon), entry.title);
        }
        // Counts only the tabs shown: with the engines hidden, "reading" belongs at 1 instead of
        // 2. Pages that already exist are stepped over untouched.
        ++index;
    }
    // selectStored() raises and lowers the same flag itself, so it runs after this block rather
    // than inside it.
    m_syncing = false;
    selectStored();
}

void SettingsView::selectStored()
{
    // A stored tag that is not present (the engines while reader-only, an unknown tag) shows
    // the first tab and leaves the key as it is.
    const QString stored = UserDefaults::standard().stringValue(tabKey).value_or(defaultTab);
    const int index = presentTags().indexOf(stored);
    m_syncing = true;
    m_tabs->setCurrentIndex(index >= 0 ? index : 0);
    m_syncing = false;
}

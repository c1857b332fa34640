#pragma once

#include "settings/ShortcutsTab.h"

#include <QList>
#include <QWidget>

#include <functional>

class QTabWidget;
class ShortcutCenter;
class Updater;

// The settings window's content: a tab view of up to five tabs, in a fixed order. The selected
// tab is remembered under "settingsTab" (written only when the user picks one). The engines
// tab exists only while "readerOnly" is false: it is built when the mode goes off and
// destroyed when it comes on, in the open window.
class SettingsView : public QWidget
{
    Q_OBJECT

public:
    enum class Presence { always, withTranslation };
    // Tags (values of "settingsTab") in the order of the tabs.
    static const QStringList &tagOrder();

    // `statusFor` and `onRecordingChanged` go to the shortcuts tab (see ShortcutsTab).
    SettingsView(ShortcutCenter &center, Updater &updater, ShortcutsTab::StatusFor statusFor,
                 std::function<void(bool recording)> onRecordingChanged, QWidget *parent = nullptr);

    // Adds a tab at its place in tagOrder(); `make` builds its content whenever it is present.
    void addTab(const QString &tag, const QString &title, const QString &icon,
                std::function<QWidget *()> make, Presence presence = Presence::always);

    QTabWidget *tabs() const { return m_tabs; }
    // The tags of the tabs shown now, in order.
    QStringList presentTags() const;
    QString currentTag() const;
    // The content of a present tab, else null.
    QWidget *tabContent(const QString &tag) const;

private:
    struct Tab
    {
        QString tag;
        QString title;
        QString icon;
        std::function<QWidget *()> make;
        Presence presence;
        QWidget *content = nullptr;
    };

    void rebuild();
    void selectStored();

    QTabWidget *m_tabs;
    QList<Tab> m_entries;
    bool m_syncing = false;
};

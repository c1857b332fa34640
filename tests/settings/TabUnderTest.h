#pragma once

#include "platform/UserDefaults.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <memory>

// A settings tab opened as the settings window shows it, its controls by name, and the keys
// written since it opened.
template <class Tab>
class TabUnderTest
{
protected:
    std::unique_ptr<Tab> m_tab;
    std::unique_ptr<QSignalSpy> m_writes;

    Tab &open()
    {
        m_writes = std::make_unique<QSignalSpy>(&UserDefaults::standard(), &UserDefaults::changed);
        m_tab = std::make_unique<Tab>();
        m_tab->resize(620, 640);
        m_tab->show();
        [&] { QVERIFY(QTest::qWaitForWindowExposed(m_tab.get())); }();
        return *m_tab;
    }

    template <class T>
    T *child(const QString &name)
    {
        T *found = m_tab->template findChild<T *>(name);
        [&] { QVERIFY2(found, qPrintable(name)); }();
        return found;
    }

    QStringList written() const
    {
        QStringList keys;
        for (const QList<QVariant> &signal : *m_writes)
            keys.append(signal.at(0).toString());
        return keys;
    }
};

#include "TestEnvironment.h"
#include "app/Updater.h"
#include "settings/GeneralTab.h"
#include "settings/LoginItem.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTest>

#include <cerrno>

#include <memory>
#include <sys/stat.h>

// The login item: the XDG autostart file, its Exec line and mode, and the general tab's toggle
// over it.
class TestLoginItem : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<TestEnvironment> m_env;

    QString autostart() const { return m_env->configHome() + u"/autostart"_qs; }
    QString desktopFile() const { return autostart() + u"/velmoranth.desktop"_qs; }
    static QByteArray read(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static int mode(const QString &path)
    {
        struct stat info
        {
        };
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        return int(info.st_mode & 07777);
    }

private Q_SLOTS:
    void init() { m_env = std::make_unique<TestEnvironment>(); }
    void cleanup() { m_env.reset(); }

    void execLine_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("line");

        QTest::newRow("plain") << u"/usr/bin/velmoranth"_qs
                               << u"Exec=env VELMORANTH_AUTOSTART=1 \"/usr/bin/velmoranth\""_qs;
        QTest::newRow("space")
            << u"/opt/Le mie app/velmoranth"_qs
            << u"Exec=env VELMORANTH_AUTOSTART=1 \"/opt/Le mie app/velmoranth\""_qs;
        // Inside the quotes " ` $ \ take a backslash, % is doubled; then the string escape
        // doubles every backslash.
        QTest::newRow("reserved")
            << u"/opt/a\"b$c`d%e/v"_qs
            << u"Exec=env VELMORANTH_AUTOSTART=1 \"/opt/a\\\\\"b\\\\$c\\\\`d%%e/v\""_qs;
        QTest::newRow("backslash")
            << u"/opt/a\\b/v"_qs << u"Exec=env VELMORANTH_AUTOSTART=1 \"/opt/a\\\\\\\\b/v\""_qs;
    }

    void execLine()
    {
        QFETCH(QString, program);
        QFETCH(QString, line);
        const LoginItem item(program);
        QVERIFY(!item.isEnabled());
        QCOMPARE(item.setEnabled(true), QString());
        const QStringList lines = QString::fromUtf8(read(desktopFile())).split(u'\n');
        QVERIFY(lines.startsWith(u"[Desktop Entry]"_qs));
        QVERIFY(lines.contains(u"Type=Application"_qs));
        QCOMPARE(lines.filter(QRegularExpression(u"^Exec="_qs)), QStringList{line});
        QCOMPARE(mode(desktopFile()), 0644);
        QCOMPARE(mode(autostart()), 0700);
        QVERIFY(item.isEnabled());

        QCOMPARE(item.setEnabled(false), QString());
        QVERIFY(!QFile::exists(desktopFile()));
        QVERIFY(!item.isEnabled());
        // Already off: nothing to do, no error.
        QCOMPARE(item.setEnabled(false), QString());
    }

    void onlyOurFileCounts()
    {
        QDir().mkpath(autostart());
        QFile other(desktopFile());
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("[Desktop Entry]\nType=Application\nExec=/usr/bin/velmoranth\n");
        other.close();
        const LoginItem item(u"/usr/bin/velmoranth"_qs);
        QVERIFY(!item.isEnabled());
        // Switching off never removes a file we did not write.
        QCOMPARE(item.setEnabled(false), QString());
        QVERIFY(QFile::exists(desktopFile()));

        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        other.write("[Desktop Entry]\nExec=env VELMORANTH_AUTOSTART=1 \"/usr/bin/velmoranth\"\n"
                    "Hidden=true\n");
        other.close();
        QVERIFY(!item.isEnabled());
    }

    void toggleWritesAndRemoves()
    {
        Updater updater;
        GeneralTab tab(updater, LoginItem(u"/usr/bin/velmoranth"_qs));
        QVERIFY(!tab.login()->isChecked());
        QVERIFY(!QFile::exists(autostart())); // opening touched nothing
        tab.login()->click();
        QVERIFY(read(desktopFile())
                    .contains("Exec=env VELMORANTH_AUTOSTART=1 \"/usr/bin/velmoranth\""));
        QVERIFY(tab.loginError()->isHidden());
        tab.login()->click();
        QVERIFY(!QFile::exists(desktopFile()));

        // A tab opened with the file there shows it on.
        LoginItem(u"/usr/bin/velmoranth"_qs).setEnabled(true);
        GeneralTab again(updater, LoginItem(u"/usr/bin/velmoranth"_qs));
        QVERIFY(again.login()->isChecked());
    }

    // What the system says of a failed removal reaches the user in Italian, its code after it.
    void systemErrorsInItalian_data()
    {
        QTest::addColumn<int>("error");
        QTest::addColumn<QString>("shown");
        QTest::newRow("permission") << int(EACCES) << u"permesso negato (codice 13)"_qs;
        QTest::newRow("read-only") << int(EROFS) << u"file system in sola lettura (codice 30)"_qs;
        QTest::newRow("busy") << int(EBUSY) << u"dispositivo o risorsa occupata (codice 16)"_qs;
        QTest::newRow("unknown") << 4242 << u"errore di sistema (codice 4242)"_qs;
    }
    void systemErrorsInItalian()
    {
        QFETCH(int, error);
        QFETCH(QString, shown);
        QCOMPARE(LoginItem::systemError(error), shown);
    }

    void failureShowsTheMessageAndTheRealState_data()
    {
        QTest::addColumn<QString>("blocker");
        QTest::addColumn<QString>("message");
        // The folder cannot be made: a file stands where it goes.
        QTest::newRow("no folder") << u"autostart"_qs << u"Impossibile creare la cartella"_qs;
        // The file cannot be written: a folder stands where it goes.
        QTest::newRow("no file") << u"autostart/velmoranth.desktop"_qs
                                 << u"Impossibile scrivere"_qs;
    }

    void failureShowsTheMessageAndTheRealState()
    {
        QFETCH(QString, blocker);
        QFETCH(QString, message);
        const QString path = m_env->configHome() + u'/' + blocker;
        if (blocker.endsWith(u".desktop")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Updater updater;
        GeneralTab tab(updater, LoginItem(u"/usr/bin/velmoranth"_qs));
        tab.login()->click();
        QVERIFY(!tab.login()->isChecked());
        QVERIFY(!tab.loginError()->isHidden());
        QVERIFY2(tab.loginError()->text().startsWith(message),
                 qPrintable(tab.loginError()->text()));
        QCOMPARE(tab.loginError()->palette().color(QPalette::WindowText), QColor(0xd9, 0x6c, 0x00));

        // Once the way is clear the next change succeeds and the message goes.
        if (blocker.endsWith(u".desktop"))
            QVERIFY(QDir(path).removeRecursively());
        else
            QVERIFY(QFile::remove(path));
        tab.login()->click();
        QVERIFY(tab.login()->isChecked());
        QVERIFY(tab.loginError()->isHidden());
        QVERIFY(LoginItem(u"/usr/bin/velmoranth"_qs).isEnabled());
    }
};

QTEST_MAIN(TestLoginItem)
#include "tst_loginitem.moc"

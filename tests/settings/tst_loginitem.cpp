/*
 * Exercises the login item at two levels: LoginItem by itself, which writes, recognises and
 * removes the desktop file, and the check box of GeneralTab on top of it. Each test works in the
 * configuration folder of a fresh TestEnvironment, so the user's own autostart folder is not
 * involved. The state is taken from the file on disk, which lets a test put a file or an obstacle
 * there first and then check what both levels make of it. One test goes further and has the
 * desktop launcher start a script through the written file.
 */
#include "TestEnvironment.h"
#include "app/Updater.h"
#include "settings/GeneralTab.h"
#include "settings/LoginItem.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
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
        // A missing file reads as empty, so a comparison with expected content fails without a
        // separate check.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    static int mode(const QString &path)
    {
        // The word struct is needed because the function stat() hides the type of the same name.
        struct stat info
        {
        };
        // No real mode is negative, so -1 cannot be mistaken for one.
        if (::stat(QFile::encodeName(path).constData(), &info) != 0)
            return -1;
        // Drops the file type and keeps the permission bits: 0100644 for a plain file becomes
        // 0644.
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
                               << u"Exec=\"/usr/bin/velmoranth\" --autostart"_qs;
        QTest::newRow("space") << u"/opt/Le mie app/velmoranth"_qs
                               << u"Exec=\"/opt/Le mie app/velmoranth\" --autostart"_qs;
        QTest::newRow("equals sign")
            << u"/opt/a=b/velmoranth"_qs << u"Exec=\"/opt/a=b/velmoranth\" --autostart"_qs;
        // Inside the quotes " ` $ \ take a backslash, % is doubled; then the string escape
        // doubles every backslash.
        QTest::newRow("reserved") << u"/opt/a\"b$c`d%e/v"_qs
                                  << u"Exec=\"/opt/a\\\\\"b\\\\$c\\\\`d%%e/v\" --autostart"_qs;
        // One backslash in the path becomes two inside the quotes and four after the string
        // escape; the literal here needs eight to spell them. In the row above, "$" likewise
        // becomes "\$" and then "\\$".
        QTest::newRow("backslash")
            << u"/opt/a\\b/v"_qs << u"Exec=\"/opt/a\\\\\\\\b/v\" --autostart"_qs;
    }

    void execLine()
    {
        QFETCH(QString, program);
        QFETCH(QString, line);
        const LoginItem item(program);
        QVERIFY(!item.isEnabled());
        // setEnabled() returns the text of the error, so an empty string means success.
        QCOMPARE(item.setEnabled(true), QString());
        const QStringList lines = QString::fromUtf8(read(desktopFile())).split(u'\n');
        QVERIFY(lines.startsWith(u"[Desktop Entry]"_qs));
        QVERIFY(lines.contains(u"Type=Application"_qs));
        // Comparing the whole filtered list also proves that there is just one Exec line.
        QCOMPARE(lines.filter(QRegularExpression(u"^Exec="_qs)), QStringList{line});
        QCOMPARE(mode(desktopFile()), 0644);
        // The folder did not exist before, so this is the mode that setEnabled() gives it when
        // making it.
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
        // It starts the very program the item stands for, but its Exec line has neither the login
        // argument nor the older variable. The path alone does not make the file ours.
        other.write("[Desktop Entry]\nType=Application\nExec=/usr/bin/velmoranth\n");
        other.close();
        const LoginItem item(u"/usr/bin/velmoranth"_qs);
        QVERIFY(!item.isEnabled());
        // Switching off never removes a file we did not write, switching on never replaces it.
        QCOMPARE(item.setEnabled(false), QString());
        // The earlier call reported no error and yet left the file there: from the item's point of
        // view it was off already.
        QVERIFY(QFile::exists(desktopFile()));
        QVERIFY(item.setEnabled(true).contains(u"non è di Velmoranth"_qs));
        QCOMPARE(read(desktopFile()),
                 QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/velmoranth\n"));
        QVERIFY(!item.isEnabled());

        // The tab says so and shows the toggle off.
        Updater updater;
        GeneralTab tab(updater, item);
        // The click ticks the box, the write is refused, and the tab has to take the tick back so
        // that the box agrees with the disk.
        tab.login()->click();
        QVERIFY(!tab.login()->isChecked());
        QVERIFY(tab.loginError()->text().contains(u"non è di Velmoranth"_qs));
        QVERIFY(!tab.loginError()->isHidden());
        QCOMPARE(read(desktopFile()),
                 QByteArray("[Desktop Entry]\nType=Application\nExec=/usr/bin/velmoranth\n"));

        QVERIFY(other.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The same form of Exec line counts as enabled in earlierFileIsOurs(), so here it is
        // Hidden=true that switches the entry off, as the autostart rules have it.
        other.write("[Desktop Entry]\nExec=env VELMORANTH_AUTOSTART=1 \"/usr/bin/velmoranth\"\n"
                    "Hidden=true\n");
        other.close();
        QVERIFY(!item.isEnabled());
    }

    // A file of an earlier version (its Exec set a variable through env) is still ours.
    void earlierFileIsOurs()
    {
        QDir().mkpath(autostart());
        QFile old(desktopFile());
        QVERIFY(old.open(QIODevice::WriteOnly));
        // The program's path differs from the item's as well, so the file is recognised by the
        // form of its line and not by the path.
        old.write("[Desktop Entry]\nExec=env VELMORANTH_AUTOSTART=1 \"/opt/v/velmoranth\"\n");
        old.close();
        const LoginItem item(u"/usr/bin/velmoranth"_qs);
        QVERIFY(item.isEnabled());
        // Enabling again is not skipped when the item is already on: it replaces the older line
        // with the current one, naming the current program.
        QCOMPARE(item.setEnabled(true), QString());
        QVERIFY(read(desktopFile()).contains("Exec=\"/usr/bin/velmoranth\" --autostart\n"));
        QCOMPARE(item.setEnabled(false), QString());
        QVERIFY(!QFile::exists(desktopFile()));
    }

    // The file as a session starts it: GLib's desktop launcher runs the Exec line, and the
    // program gets the login argument whatever its path holds.
    void launcherStartsTheProgram_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::newRow("plain") << u"bin"_qs;
        QTest::newRow("equals sign") << u"a=b"_qs;
        // Blanks, a dollar sign, quotes and backquotes all have to survive the escaping and the
        // launcher's parsing for the script to be found.
        QTest::newRow("spaces and reserved") << u"Le mie app $HOME \"q\" `x`"_qs;
    }

    void launcherStartsTheProgram()
    {
        QFETCH(QString, folder);
        const QString dir = m_env->root() + u"/programs/"_qs + folder;
        QVERIFY(QDir().mkpath(dir));
        const QString started = m_env->root() + u"/started"_qs;
        const QString program = dir + u"/velmoranth"_qs;
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // Writes its own path and then each argument on a line of its own. The text goes to a side
        // file that is then renamed, so once the file exists it is complete. The paths stand
        // between single quotes and so must not contain one.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" + QFile::encodeName(started) +
                     ".part' && mv '" + QFile::encodeName(started) + ".part' '" +
                     QFile::encodeName(started) + "'\n");
        script.close();
        // The shell has to read the script as well as execute it, so the owner gets both rights.
        QVERIFY(script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

        QCOMPARE(LoginItem(program).setEnabled(true), QString());
        QProcess launcher;
        launcher.start(u"gio"_qs, {u"launch"_qs, desktopFile()});
        QVERIFY(launcher.waitForFinished());
        QCOMPARE(launcher.exitCode(), 0);
        // The launcher does not wait for the program it starts, so the script may still be running
        // when gio has ended.
        QTRY_VERIFY(QFile::exists(started));
        // Exactly two lines: the path arrived in one piece, and the login argument is the only
        // one.
        QCOMPARE(QString::fromUtf8(read(started)), program + u"\n--autostart\n"_qs);
    }

    void toggleWritesAndRemoves()
    {
        Updater updater;
        GeneralTab tab(updater, LoginItem(u"/usr/bin/velmoranth"_qs));
        QVERIFY(!tab.login()->isChecked());
        // Not even the folder is made: building the tab only reads the state.
        QVERIFY(!QFile::exists(autostart())); // opening touched nothing
        tab.login()->click();
        QVERIFY(read(desktopFile()).contains("Exec=\"/usr/bin/velmoranth\" --autostart\n"));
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
        // The numbers are those Linux gives these errors, so the expected texts hold there.
        QTest::newRow("permission") << int(EACCES) << u"permesso negato (codice 13)"_qs;
        QTest::newRow("read-only") << int(EROFS) << u"file system in sola lettura (codice 30)"_qs;
        QTest::newRow("busy") << int(EBUSY) << u"dispositivo o risorsa occupata (codice 16)"_qs;
        // A code without a text of its own still gives a sentence, with the number to identify it.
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
        // For the desktop file a folder is made at its path, along with the autostart folder above
        // it, so only the writing fails. Otherwise a plain file takes the name of the autostart
        // folder, and making that folder fails.
        if (blocker.endsWith(u".desktop")) {
            QVERIFY(QDir().mkpath(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        Updater updater;
        GeneralTab tab(updater, LoginItem(u"/usr/bin/velmoranth"_qs));
        tab.login()->click();
        // The box goes back to off, since nothing was written.
        QVERIFY(!tab.login()->isChecked());
        QVERIFY(!tab.loginError()->isHidden());
        // Only the beginning is compared, as the text may go on with details of the failure.
        QVERIFY2(tab.loginError()->text().startsWith(message),
                 qPrintable(tab.loginError()->text()));
        QCOMPARE(tab.loginError()->palette().color(QPalette::WindowText), QColor(0xd9, 0x6c, 0x00));

        // Once the way is clear the next change succeeds and the message goes.
        if (blocker.endsWith(u".desktop"))
            QVERIFY(QDir(path).removeRecursively());
        else
            QVERIFY(QFile::remove(path));
        // The same tab is used again: the failure must leave it able to try once more, and the
        // success must hide the old message.
        tab.login()->click();
        QVERIFY(tab.login()->isChecked());
        QVERIFY(tab.loginError()->isHidden());
        // A new item, which knows nothing of the tab, reads the result from the disk.
        QVERIFY(LoginItem(u"/usr/bin/velmoranth"_qs).isEnabled());
    }
};

QTEST_MAIN(TestLoginItem)
#include "tst_loginitem.moc"

// "Start at Login": the autostart entry it writes and removes, and the menus' check item.
#include "AutostartEntry.h"
#include "GearMenuNSButton.h"
#include "PlatformError.h"

#include <QApplication>
#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace Korvel;

// Exercises the autostart entry through real files and the environment. Before a test runs, init()
// points XDG_CONFIG_HOME at a fresh folder, and the tests write, remove or obstruct the entry
// there and read the file back. path() stands apart, handing over an environment of its own and
// touching no file. The menu test works the same entry through the check item, in both directions:
// a click changes the file, and a changed file shows in the item.
class tst_StartAtLogin : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_config;

    // An entry that cannot be opened reads as empty text. Splitting that still gives one empty
    // element, so lines.first() has something to compare.
    QString entryText() const
    {
        QFile file(AutostartEntry::path());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // Finds the item by its exact text, so a changed label gives null here.
    static QAction* startAtLogin(QMenu& menu)
    {
        for (QAction* action : menu.actions())
            if (action->text() == "Start at Login")
                return action;
        return nullptr;
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each data row too. Replacing the pointer deletes the previous folder with
        // all that was left in it, and the line below undoes a path set by the failure test.
        m_config = std::make_unique<QTemporaryDir>();
        QVERIFY(m_config->isValid());
        qputenv("XDG_CONFIG_HOME", m_config->path().toUtf8());
    }

    void path_data()
    {
        QTest::addColumn<QString>("configHome");
        QTest::addColumn<QString>("entry");
        QTest::addRow("XDG_CONFIG_HOME") << "/srv/config"
                                         << "/srv/config/autostart/korvel.desktop";
        QTest::addRow("unset") << ""
                               << "/home/ada/.config/autostart/korvel.desktop";
        QTest::addRow("relative, so ignored") << "config"
                                              << "/home/ada/.config/autostart/korvel.desktop";
    }

    void path()
    {
        QFETCH(QString, configHome);
        QFETCH(QString, entry);
        // Starts out empty, so the HOME of whoever runs the test cannot leak into the result.
        QProcessEnvironment environment;
        environment.insert("HOME", "/home/ada");
        // For the "unset" row the variable is left out altogether, not inserted as an empty value.
        if (!configHome.isEmpty())
            environment.insert("XDG_CONFIG_HOME", configHome);
        QCOMPARE(AutostartEntry::path(environment), entry);
    }

    void writesAndRemovesTheEntry()
    {
        QVERIFY(!AutostartEntry::isEnabled());
        // The autostart folder does not exist yet; a path with a space and a `$` stays one word.
        AutostartEntry::setEnabled(true, "/opt/My Korvel/korvel-app$1");
        QVERIFY(AutostartEntry::isEnabled());
        const QStringList lines = entryText().split('\n');
        QCOMPARE(lines.first(), "[Desktop Entry]");
        QVERIFY(lines.contains("Type=Application"));
        // In the file, the command's `$` reads `\\$`: quoting puts one backslash before it, and
        // the string escaping of desktop entries doubles that backslash.
        QVERIFY2(lines.contains(R"(Exec="/opt/My Korvel/korvel-app\\$1")"),
                 qPrintable(entryText()));
        // Written again, it holds the new command only.
        AutostartEntry::setEnabled(true, "/usr/libexec/korvel-app");
        QCOMPARE(entryText().count("Exec="), 1);
        QVERIFY(entryText().contains("Exec=\"/usr/libexec/korvel-app\"\n"));

        AutostartEntry::setEnabled(false);
        QVERIFY(!AutostartEntry::isEnabled());
        // Only the entry goes; the folder stays, as other programs keep their entries there too.
        QVERIFY(QDir(m_config->filePath("autostart")).exists());
        // Disabling what is already disabled must pass without an error.
        AutostartEntry::setEnabled(false);
        QVERIFY(!AutostartEntry::isEnabled());
    }

    void failureSaysWhyAndChangesNothing_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::addColumn<bool>("enable");
        QTest::addColumn<QString>("reason");
        QTest::addRow("configuration folder is a file")
            << "file" << true << "Cannot make the folder";
        QTest::addRow("entry is a folder, enabling") << "folder" << true << "Cannot write";
        QTest::addRow("entry is a folder, disabling") << "folder" << false << "Cannot remove";
    }

    void failureSaysWhyAndChangesNothing()
    {
        QFETCH(QString, obstacle);
        QFETCH(bool, enable);
        QFETCH(QString, reason);
        if (obstacle == "file") {
            QFile file(m_config->filePath("not-a-folder"));
            QVERIFY(file.open(QIODevice::WriteOnly));
            // With a plain file as the configuration folder, no autostart folder can be made
            // beneath it.
            qputenv("XDG_CONFIG_HOME", file.fileName().toUtf8());
        } else {
            // Taken by a folder that is not empty, which not even root can remove as a file.
            QVERIFY(QDir().mkpath(AutostartEntry::path() + "/kept"));
        }
        // Taken after the obstacle is in place, so the later comparison shows what setEnabled()
        // changed and not what the obstacle did.
        const bool before = AutostartEntry::isEnabled();
        try {
            AutostartEntry::setEnabled(enable, "/usr/libexec/korvel-app");
            QFAIL("no error");
        } catch (const PlatformError& error) {
            // Only the opening words are compared; they tell which step failed.
            QVERIFY2(error.description().startsWith(reason), qPrintable(error.description()));
        }
        QCOMPARE(AutostartEntry::isEnabled(), before);
        if (obstacle == "folder")
            QVERIFY(QDir(AutostartEntry::path() + "/kept").exists());
    }

    void gearMenuItemFollowsTheEntry()
    {
        GearMenuNSButton gear;
        // The caller owns the menu that buildMenu() returns.
        std::unique_ptr<QMenu> menu(gear.buildMenu());
        QAction* item = startAtLogin(*menu);
        QVERIFY(item);
        QVERIFY(item->isCheckable());
        QVERIFY(!item->isChecked());

        // trigger() acts like a click: it flips the check mark and then emits triggered, so the
        // mark and the file are both checked.
        item->trigger();
        QVERIFY(AutostartEntry::isEnabled());
        QVERIFY(item->isChecked());
        QVERIFY(entryText().contains(
            AutostartEntry::execValue(QCoreApplication::applicationFilePath())));
        // A menu built afterwards takes its check mark from the entry, not from the first menu.
        std::unique_ptr<QMenu> next(gear.buildMenu());
        QVERIFY(startAtLogin(*next)->isChecked());

        // Removed elsewhere (the desktop's startup settings): unchecked when the menu opens again.
        QVERIFY(QFile::remove(AutostartEntry::path()));
        // Emitted by hand because the menu is never opened on screen; this signal is what makes
        // the item read the entry again.
        Q_EMIT menu->aboutToShow();
        QVERIFY(!item->isChecked());
        // The first trigger writes the entry anew and the second removes it, which shows that the
        // refresh left the item in step with the file.
        item->trigger();
        item->trigger();
        QVERIFY(!AutostartEntry::isEnabled());
        QVERIFY(!item->isChecked());
    }
};

QTEST_MAIN(tst_StartAtLogin)
#include "tst_StartAtLogin.moc"

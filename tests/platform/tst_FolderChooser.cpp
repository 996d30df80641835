// The folder chooser Korvel opens from "Save To": the desktop portal's where one answers, Qt's own
// where none does or it fails. The portal here is the test's own, on the desktop's private bus.
#include "KorvelController.h"
#include "LinuxPlatform.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QFileDialog>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

using namespace Korvel;

namespace {

const QString portalService = "org.freedesktop.portal.Desktop";
const QString portalPath = "/org/freedesktop/portal/desktop";

} // namespace

enum class Answer { folder, cancel, refuse };
Q_DECLARE_METATYPE(Answer)

// The FileChooser of a desktop portal: answers OpenFile as told, the way the real one does,
// with a Response signal on the request's object after the call's reply.
class FakeFileChooser : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
    Q_PROPERTY(uint version READ version)

public:
    FakeFileChooser(QDBusConnection bus, Answer answer, QString folder)
        : m_bus(std::move(bus)), m_answer(answer), m_folder(std::move(folder))
    {}

    uint version() const { return 3; }

    int calls = 0;
    QString parentWindow;
    QString title;
    QVariantMap options;

public Q_SLOTS:
    QDBusObjectPath OpenFile(const QString& parent, const QString& dialogTitle,
                             const QVariantMap& dialogOptions)
    {
        ++calls;
        parentWindow = parent;
        title = dialogTitle;
        options = dialogOptions;
        if (m_answer == Answer::refuse) {
            sendErrorReply(QDBusError::AccessDenied, "No file chooser here");
            return {};
        }
        const QString request = QString("%1/request/%2/%3")
                                    .arg(portalPath, message().service().mid(1).replace('.', '_'),
                                         dialogOptions.value("handle_token").toString());
        QTimer::singleShot(0, this, [this, request] {
            QDBusMessage response =
                QDBusMessage::createSignal(request, "org.freedesktop.portal.Request", "Response");
            QVariantMap results;
            if (m_answer == Answer::folder)
                results.insert("uris", QStringList{QUrl::fromLocalFile(m_folder).toString()});
            response << uint(m_answer == Answer::folder ? 0 : 1) << results;
            m_bus.send(response);
        });
        return QDBusObjectPath(request);
    }

private:
    QDBusConnection m_bus;
    Answer m_answer;
    QString m_folder;
};

class FolderChooserTest : public QObject
{
    Q_OBJECT

private:
    // The portal's own connection, apart from the one Korvel calls it on.
    std::unique_ptr<QDBusConnection> m_portalBus;
    std::unique_ptr<FakeFileChooser> m_chooser;
    // Korvel's blocking calls wait on the GUI thread, so the portal answers from a thread of its
    // own, as a portal process would.
    QThread m_portalThread;

    void startPortal(bool withChooser, Answer answer, const QString& folder)
    {
        m_portalBus = std::make_unique<QDBusConnection>(
            QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal"));
        QVERIFY(m_portalBus->isConnected());
        QVERIFY(m_portalBus->registerService(portalService));
        if (!withChooser)
            return;
        m_chooser = std::make_unique<FakeFileChooser>(*m_portalBus, answer, folder);
        m_chooser->moveToThread(&m_portalThread);
        m_portalThread.start();
        QVERIFY(m_portalBus->registerObject(portalPath, m_chooser.get(),
                                            QDBusConnection::ExportAllSlots |
                                                QDBusConnection::ExportAllProperties));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(QDBusConnection::sessionBus().isConnected());
    }

    void cleanup()
    {
        m_portalThread.quit();
        m_portalThread.wait();
        if (m_portalBus) {
            m_portalBus->unregisterObject(portalPath);
            m_portalBus->unregisterService(portalService);
            m_portalBus.reset();
            QDBusConnection::disconnectFromBus("fake-portal");
        }
        m_chooser.reset();
    }

    void chooseFolder_data()
    {
        QTest::addColumn<bool>("withChooser");
        QTest::addColumn<Answer>("answer");
        // Whose dialog the user answers, and whether the folder is taken.
        QTest::addColumn<bool>("qtDialog");
        QTest::addColumn<bool>("taken");
        QTest::addRow("the portal's chooser") << true << Answer::folder << false << true;
        QTest::addRow("cancelled in the portal's") << true << Answer::cancel << false << false;
        QTest::addRow("the portal refuses: Qt's") << true << Answer::refuse << true << true;
        QTest::addRow("a portal without a chooser: Qt's")
            << false << Answer::folder << true << true;
    }

    void chooseFolder()
    {
        QFETCH(bool, withChooser);
        QFETCH(Answer, answer);
        QFETCH(bool, qtDialog);
        QFETCH(bool, taken);
        QTemporaryDir chosen;
        startPortal(withChooser, answer, chosen.path());

        QObject parent;
        KorvelController::Services services;
        services.folderChooser = makeLinuxFolderChooser();
        KorvelController controller(services, &parent);
        // Where Korvel starts the chooser.
        const QUrl start = controller.saveFolder();

        // Qt's dialog, when it comes, is answered like a user would: go to the folder, choose.
        QString qtDialogTitle;
        QTimer answerQtDialog;
        connect(&answerQtDialog, &QTimer::timeout, this, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (!dialog || !dialog->isVisible())
                    continue;
                qtDialogTitle = dialog->windowTitle();
                dialog->setDirectory(chosen.path());
                static_cast<QDialog*>(dialog)->accept();
            }
        });
        answerQtDialog.start(50);
        controller.chooseFolder();
        answerQtDialog.stop();

        QCOMPARE(controller.saveFolder(), taken ? QUrl::fromLocalFile(chosen.path()) : start);
        QCOMPARE(qtDialogTitle, qtDialog ? "Choose where Korvel saves captures" : "");
        if (!withChooser)
            return;
        QCOMPARE(m_chooser->calls, 1);
        QCOMPARE(m_chooser->title, "Choose where Korvel saves captures");
        QCOMPARE(m_chooser->options.value("directory").toBool(), true);
        QCOMPARE(m_chooser->options.value("multiple").toBool(), false);
        QCOMPARE(m_chooser->options.value("current_folder").toByteArray(),
                 start.toLocalFile().toUtf8() + '\0');
    }
};

QTEST_MAIN(FolderChooserTest)
#include "tst_FolderChooser.moc"

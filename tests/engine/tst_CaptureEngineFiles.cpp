// The files an audio recording leaves in the user's temporary folder, on the real media writer:
// private from the first byte, and found again after a crash only when no one writes them.
#include "CaptureEngine.h"
#include "CaptureEngineTestAccess.h"
#include "EngineFolders.h"
#include "LinuxPlatform.h"
#include "ScriptedPlatform.h"

#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

using namespace Korvel;

class tst_CaptureEngineFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void temporaryWAVIsPrivateFromItsFirstByte();
    void interruptedRecordingsAreTheOnesNoOneWrites();

private:
    QString resources() const { return m_folders.resources(); }

    Test::EngineFolders m_folders;
    std::unique_ptr<CaptureEngine> m_engine;
};

void tst_CaptureEngineFiles::init()
{
    m_folders.make();
    // No lame in the resources: a recovered WAV stays a WAV.
    m_engine = std::make_unique<CaptureEngine>(m_folders.platform.screens, m_folders.platform.audio,
                                               makeLinuxRecorders(), resources());
}

void tst_CaptureEngineFiles::cleanup()
{
    m_engine.reset();
    m_folders = {};
}

// Without a runtime folder the temporary WAV goes to the shared temporary folder, where others
// could read it if it were not private before any sound reaches it.
void tst_CaptureEngineFiles::temporaryWAVIsPrivateFromItsFirstByte()
{
    QDir root(m_folders.dir->path());
    QVERIFY(root.mkdir("shared temporary folder"));
    const QString shared = root.filePath("shared temporary folder");
    qunsetenv("XDG_RUNTIME_DIR");
    const QByteArray savedTemporary = qgetenv("TMPDIR");
    qputenv("TMPDIR", QFile::encodeName(shared));
    const auto restore = qScopeGuard([&] { qputenv("TMPDIR", savedTemporary); });
    QCOMPARE(endingOf(m_engine->startAudio(QUrl::fromLocalFile(m_folders.destination),
                                           AudioExportFormat::mp3))
                 .kind,
             Ending::Kind::completed);
    const QFileInfoList made = QDir(shared).entryInfoList({"Korvel-*.wav"}, QDir::Files);
    QCOMPARE(made.size(), 1);
    QCOMPARE(made.front().permissions(),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(QDir(shared).isEmpty());
}

void tst_CaptureEngineFiles::interruptedRecordingsAreTheOnesNoOneWrites()
{
    const QDir run(m_folders.dir->filePath("run time"));
    const auto live = makeLinuxRecorders()->makeAssetWriter(run.filePath("Korvel-live.wav"),
                                                            FileType::wave, FileAccess::ownerOnly);
    QFile stale(run.filePath("Korvel-stale.wav"));
    QVERIFY(stale.open(QIODevice::WriteOnly) && stale.write("RIFF") == 4);
    stale.close();
    QVERIFY(QFile::link(stale.fileName(), run.filePath("Korvel-link.wav")));
    QCOMPARE(CaptureEngine::interruptedRecordings(), QStringList{stale.fileName()});

    // Without an encoder the WAV itself is saved.
    const QString saved =
        endingOf(m_engine->recoverRecording(stale.fileName(),
                                            QUrl::fromLocalFile(m_folders.destination)))
                    .kind == Ending::Kind::completed
            ? QString(m_folders.destination).replace(".mp3", ".wav")
            : QString();
    QVERIFY(QFile::exists(saved));
    QVERIFY(!QFile::exists(stale.fileName()));
}

QTEST_GUILESS_MAIN(tst_CaptureEngineFiles)
#include "tst_CaptureEngineFiles.moc"

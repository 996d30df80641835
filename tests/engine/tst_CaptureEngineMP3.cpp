// The MP3 step of an audio recording: the bundled encoder run on the temporary WAV file.
#include "CaptureEngine.h"
#include "CaptureEngineError.h"
#include "CaptureEngineTestAccess.h"
#include "ScriptedPlatform.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QtTest>

using namespace Korvel;

Q_DECLARE_METATYPE(Ending::Kind)

namespace {

enum class Encoder {
    recordsArguments,
    failsAfterWriting,
    writesNothing,
    notExecutable,
    missing,
    debianLame
};

const char* const recordingEncoder = R"(#!/bin/sh
here=$(dirname "$0")
for argument in "$@"; do printf '%s\n' "$argument" >> "$here/arguments.txt"; done
stat -c %a "$4" > "$here/mode.txt"
printf 'not really mp3' > "$5"
)";

const char* const failingEncoder = R"(#!/bin/sh
printf 'partial' > "$5"
exit 1
)";

const char* const idleEncoder = "#!/bin/sh\nexit 0\n";

} // namespace

class tst_CaptureEngineMP3 : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void conversion_data();
    void conversion();
    void otherFormatsNeverRunTheEncoder_data();
    void otherFormatsNeverRunTheEncoder();
    void stoppedBeforeAnyAudio();
    void writerFailureLeavesTheWAVForNoConversion();

private:
    void makeEngine(const QString& resourceFolder);
    void installEncoder(const char* script, QFile::Permissions permissions);
    // Records half a second of audio; returns the temporary WAV's path, or empty.
    QString recordHalfASecond(AudioExportFormat format);
    QString resources() const { return m_dir->filePath("Korvel resources"); }
    QString argumentsFile() const { return QDir(resources()).filePath("arguments.txt"); }

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_destination;
    std::shared_ptr<ScriptedCaptureService> m_service;
    std::shared_ptr<ScriptedMediaWriterService> m_writers;
    std::unique_ptr<CaptureEngine> m_engine;
};

void tst_CaptureEngineMP3::init()
{
    QStandardPaths::setTestModeEnabled(true);
    m_dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/Korvel engine XXXXXX");
    QVERIFY(m_dir->isValid());
    QDir root(m_dir->path());
    QVERIFY(root.mkdir("Korvel resources") && root.mkdir("Captures folder"));
    QVERIFY(root.mkdir("run time", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath("run time")));
    m_destination = root.filePath("Captures folder/Korvel Audio 2026-12-18 at 11.00.00.mp3");
    m_service = std::make_shared<ScriptedCaptureService>();
    m_service->script.with([](auto& s) {
        s.content.displays = {Korvel::Display{1, QRectF(0, 0, 1440, 900), 1.0}};
    });
    m_writers = std::make_shared<ScriptedMediaWriterService>();
    makeEngine(resources());
}

void tst_CaptureEngineMP3::cleanup()
{
    m_engine.reset();
    m_writers.reset();
    m_service.reset();
    m_dir.reset();
}

void tst_CaptureEngineMP3::makeEngine(const QString& resourceFolder)
{
    m_engine = std::make_unique<CaptureEngine>(m_service, m_writers, resourceFolder);
}

void tst_CaptureEngineMP3::installEncoder(const char* script, QFile::Permissions permissions)
{
    QFile encoder(QDir(resources()).filePath("lame"));
    QVERIFY(encoder.open(QIODevice::WriteOnly));
    QVERIFY(encoder.write(script) > 0);
    encoder.close();
    QVERIFY(encoder.setPermissions(permissions));
}

QString tst_CaptureEngineMP3::recordHalfASecond(AudioExportFormat format)
{
    const QUrl to = QUrl::fromLocalFile(m_destination);
    if (endingOf(m_engine->startAudio(to, format)).kind != Ending::Kind::completed)
        return {};
    const auto stream = m_service->lastStream();
    for (int i = 0; i < 25; ++i)
        stream->deliver(audioBuffer(48000 + i * 960, 960));
    stream->drain();
    return m_writers->lastWriter()->url.toLocalFile();
}

void tst_CaptureEngineMP3::conversion_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<Ending::Kind>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("destinationExists");
    const QString failed = "The capture could not be saved: Korvel could not convert the "
                           "recording to MP3.";
    QTest::addRow("encoder succeeds")
        << Encoder::recordsArguments << Ending::Kind::completed << QString() << true;
    QTest::addRow("encoder writes the file, then exits 1")
        << Encoder::failsAfterWriting << Ending::Kind::engineError << failed << true;
    QTest::addRow("encoder exits 0 without writing")
        << Encoder::writesNothing << Ending::Kind::engineError << failed << false;
    QTest::addRow("encoder cannot be launched")
        << Encoder::notExecutable << Ending::Kind::platformError << QString() << false;
    QTest::addRow("encoder missing")
        << Encoder::missing << Ending::Kind::engineError
        << "The capture could not be saved: The bundled MP3 encoder is missing." << false;
    QTest::addRow("Debian's lame from the build's resources")
        << Encoder::debianLame << Ending::Kind::completed << QString() << true;
}

void tst_CaptureEngineMP3::conversion()
{
    QFETCH(Encoder, encoder);
    QFETCH(Ending::Kind, kind);
    const auto executable = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
    switch (encoder) {
    case Encoder::recordsArguments:
        installEncoder(recordingEncoder, executable);
        break;
    case Encoder::failsAfterWriting:
        installEncoder(failingEncoder, executable);
        break;
    case Encoder::writesNothing:
        installEncoder(idleEncoder, executable);
        break;
    case Encoder::notExecutable:
        installEncoder(idleEncoder, QFile::ReadOwner | QFile::WriteOwner);
        break;
    case Encoder::missing:
        break;
    case Encoder::debianLame:
        QVERIFY2(QFileInfo(QDir(CaptureEngine::resourceFolderBesideExecutable()).filePath("lame"))
                     .isExecutable(),
                 "the build copies lame into share/korvel");
        makeEngine(CaptureEngine::resourceFolderBesideExecutable());
        break;
    }

    const QString wav = recordHalfASecond(AudioExportFormat::mp3);
    QVERIFY(!wav.isEmpty());
    QVERIFY(QFile::exists(wav));
    QVERIFY(!QFile::exists(m_destination));
    const Ending ending = endingOf(m_engine->stop());
    QCOMPARE(ending.kind, kind);
    if (kind == Ending::Kind::platformError)
        QVERIFY(!ending.text.isEmpty());
    else
        QTEST(ending.text, "text");
    QTEST(QFile::exists(m_destination), "destinationExists");
    QVERIFY2(!QFile::exists(wav), "the temporary WAV is removed after every attempt");
    QVERIFY(!CaptureEngineTestAccess::state(*m_engine).pendingMP3Conversion);

    if (encoder == Encoder::recordsArguments) {
        QFile arguments(argumentsFile());
        QVERIFY(arguments.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromUtf8(arguments.readAll()).split('\n');
        QCOMPARE(lines, (QStringList{"--silent", "-b", "192", wav, m_destination, ""}));
        QFile mode(QDir(resources()).filePath("mode.txt"));
        QVERIFY(mode.open(QIODevice::ReadOnly));
        QCOMPARE(mode.readAll().trimmed(), "600");
    }
    if (encoder == Encoder::debianLame) {
        QFile mp3(m_destination);
        QVERIFY(mp3.open(QIODevice::ReadOnly));
        const QByteArray head = mp3.read(3);
        const bool frameSync =
            head.size() == 3 && quint8(head[0]) == 0xff && (quint8(head[1]) & 0xe0) == 0xe0;
        QVERIFY2(head == "ID3" || frameSync, head.toHex().constData());
        QVERIFY(mp3.size() > 5000); // half a second at 192 kbit/s
    }
}

void tst_CaptureEngineMP3::otherFormatsNeverRunTheEncoder_data()
{
    QTest::addColumn<AudioExportFormat>("format");
    QTest::addRow("M4A") << AudioExportFormat::m4a;
    QTest::addRow("WAV") << AudioExportFormat::wav;
}

void tst_CaptureEngineMP3::otherFormatsNeverRunTheEncoder()
{
    QFETCH(AudioExportFormat, format);
    installEncoder(recordingEncoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(recordHalfASecond(format), m_destination);
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(!QFile::exists(argumentsFile()));
    QVERIFY(QFile::exists(m_destination));
    QVERIFY(QDir(m_dir->filePath("run time")).isEmpty());
}

void tst_CaptureEngineMP3::stoppedBeforeAnyAudio()
{
    installEncoder(recordingEncoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QCOMPARE(
        endingOf(m_engine->startAudio(QUrl::fromLocalFile(m_destination), AudioExportFormat::mp3))
            .kind,
        Ending::Kind::completed);
    QCOMPARE(endingOf(m_engine->stop()).kind, Ending::Kind::completed);
    QVERIFY(!QFile::exists(argumentsFile()));
    QVERIFY(!QFile::exists(m_destination));
    QVERIFY(QDir(m_dir->filePath("run time")).isEmpty());
}

void tst_CaptureEngineMP3::writerFailureLeavesTheWAVForNoConversion()
{
    installEncoder(recordingEncoder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    m_writers->script.with([](auto& s) {
        s.finalStatus = AssetWriter::Status::failed;
        s.finalError = "No space left on device";
    });
    const QString wav = recordHalfASecond(AudioExportFormat::mp3);
    const Ending ending = endingOf(m_engine->stop());
    QCOMPARE(ending.kind, Ending::Kind::engineError);
    QCOMPARE(ending.text, "The capture could not be saved: No space left on device");
    QVERIFY(!QFile::exists(argumentsFile()));
    QVERIFY(QFile::exists(wav));
    const auto pending = CaptureEngineTestAccess::state(*m_engine).pendingMP3Conversion;
    QVERIFY(pending);
    QCOMPARE(pending->first.toLocalFile(), wav);
}

QTEST_GUILESS_MAIN(tst_CaptureEngineMP3)
#include "tst_CaptureEngineMP3.moc"

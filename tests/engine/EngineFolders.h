// The folders an engine test's audio recording lives in: Korvel's resources, a captures folder
// a private runtime folder that XDG_RUNTIME_DIR names and a state folder that XDG_STATE_HOME
// names, beside one display to record.
#pragma once

#include "ScriptedPlatform.h"

#include <QTemporaryDir>
#include <QtTest>
#include <memory>

namespace Korvel::Test {

struct EngineFolders
{
    std::unique_ptr<QTemporaryDir> dir;
    QString destination; // an MP3 in the captures folder
    ScriptedPlatform platform;

    QString resources() const { return dir->filePath("Korvel resources"); }

    // Fails the running test when a folder cannot be made.
    void make()
    {
        QStandardPaths::setTestModeEnabled(true);
        dir = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/Korvel engine XXXXXX");
        QVERIFY(dir->isValid());
        QDir root(dir->path());
        QVERIFY(root.mkdir("Korvel resources") && root.mkdir("Captures folder"));
        QVERIFY(root.mkdir("run time", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(root.filePath("run time")));
        qputenv("XDG_STATE_HOME", QFile::encodeName(root.filePath("state")));
        destination = root.filePath("Captures folder/Korvel Audio 2026-12-18 at 11.00.00.mp3");
        platform = ScriptedPlatform();
        platform.screens->script.with([](auto& s) {
            s.content.displays = {Korvel::Display{1, QRectF(0, 0, 1440, 900), 1.0}};
        });
    }
};

} // namespace Korvel::Test

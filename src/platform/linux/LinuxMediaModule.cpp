#include "LinuxMediaModule.h"

#include "PlatformError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <dlfcn.h>
#include <filesystem>
#include <mutex>

namespace Korvel {

Recorders& linuxMediaModule()
{
    static std::once_flag once;
    static Recorders* module = nullptr;
    static QString failure;
    std::call_once(once, [] {
        // The executable's own folder, also in a process without a QCoreApplication.
        std::error_code error;
        const QString executable =
            QString::fromStdString(std::filesystem::read_symlink("/proc/self/exe", error).string());
        const QString path =
            QDir::cleanPath(QFileInfo(executable).path() +
                            QStringLiteral("/" KORVEL_MODULE_RELATIVE_PATH "/korvel_media.so"));
        // Kept for the life of the process: what it made may be in use until the very end.
        void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        const auto entry =
            handle ? reinterpret_cast<MediaModuleEntry>(dlsym(handle, mediaModuleEntryName))
                   : nullptr;
        if (!entry) {
            failure = QString::fromLocal8Bit(dlerror());
            return;
        }
        module = entry();
    });
    if (!module)
        throw PlatformError(
            QCoreApplication::translate("Korvel::LinuxMediaModule",
                                        "Korvel's audio and video encoders could not be loaded: %1")
                .arg(failure));
    return *module;
}

} // namespace Korvel

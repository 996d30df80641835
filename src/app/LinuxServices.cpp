/*
 * Assembles the Linux implementations into what the executables need: an engine alone, or the full
 * set of services a KorvelController is built from. Each call asks the platform's factories anew
 * for its sources and recorders.
 */
#include "LinuxServices.h"

#include "CaptureEngine.h"
#include "LinuxPlatform.h"
#include "Workspace.h"

namespace Korvel {

std::unique_ptr<CaptureEngine> makeLinuxCaptureEngine()
{
    return std::make_unique<CaptureEngine>(makeLinuxScreenSource(), makeLinuxAudioSource(),
                                           makeLinuxRecorders(),
                                           CaptureEngine::resourceFolderBesideExecutable());
}

KorvelController::Services linuxControllerServices()
{
    // Kept in a shared pointer because the services and the reason callback below both hold this
    // one source, which lives as long as either.
    const std::shared_ptr<ScreenSource> screens = makeLinuxScreenSource();
    // The values fill the struct by position, so their order must follow its members.
    KorvelController::Services services{screens,
                                        makeLinuxAudioSource(),
                                        makeLinuxRecorders(),
                                        CaptureEngine::resourceFolderBesideExecutable(),
                                        makeLinuxWorkspace(),
                                        [] { return QDateTime::currentDateTime(); },
                                        makeLinuxFolderChooser(),
                                        makeLinuxWindowSystem(),
                                        makeLinuxNotifications(),
                                        makeLinuxVideoFrameReader()};
    // A desktop where nothing can be captured hides every kind and says why.
    services.unavailableReason = [screens](CaptureKind kind) {
        return screens->unavailableReason(kind);
    };
    return services;
}

} // namespace Korvel

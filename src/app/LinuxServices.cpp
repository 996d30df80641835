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
    return {makeLinuxScreenSource(),  makeLinuxAudioSource(),
            makeLinuxRecorders(),     CaptureEngine::resourceFolderBesideExecutable(),
            makeLinuxWorkspace(),     [] { return QDateTime::currentDateTime(); },
            makeLinuxFolderChooser(), makeLinuxWindowSystem(),
            makeLinuxNotifications(), makeLinuxVideoFrameReader()};
}

} // namespace Korvel

/*
 * Answers with fixed values and Qt's own grab, where window 0 means the whole screen; the screen
 * passed must not be null.
 */
#include "WindowSystem.h"

#include <QScreen>

namespace Korvel {

namespace {

class NullWindowSystem : public WindowSystem
{
public:
    bool compositingManagerRunning() override { return false; }
    void sync() override {}
    QPixmap screenPicture(QScreen* screen) override { return screen->grabWindow(0); }
};

} // namespace

std::shared_ptr<WindowSystem> makeNullWindowSystem()
{
    return std::make_shared<NullWindowSystem>();
}

} // namespace Korvel

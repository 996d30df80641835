// The close button at the trailing edge of a setup or progress screen's header.
#pragma once

#include "HoverButton.h"

namespace Korvel {

class CloseNSButton : public Korvel::HoverButton
{
    Q_OBJECT
    QML_ELEMENT

public:
    explicit CloseNSButton(QQuickItem* parent = nullptr);

Q_SIGNALS:
    void closeAction();

protected:
    void activate() override { Q_EMIT closeAction(); }
};

} // namespace Korvel

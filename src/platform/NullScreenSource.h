// The screen source where Korvel can capture nothing: every capture fails with the reason.
#pragma once

#include "ScreenSource.h"

#include <QString>

namespace Korvel {

class NullScreenSource final : public ScreenSource
{
public:
    explicit NullScreenSource(QString reason) : m_reason(std::move(reason)) {}

    ScreenContent content() override { refuse(); }
    quint32 mainDisplayID() override { refuse(); }
    std::optional<quint32> displayID(const QScreen*) override { return std::nullopt; }
    bool preflight() override { return false; }
    std::optional<QString> unavailableReason(CaptureKind) const override { return m_reason; }
    QImage captureImage(const ScreenArea&) override { refuse(); }
    VideoFrames makeVideoFrames(const ScreenArea&) override { refuse(); }

private:
    [[noreturn]] void refuse() const;

    const QString m_reason;
};

} // namespace Korvel

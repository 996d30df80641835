// The kinds of capture as one table: the home rows, tray menu, command line, bus methods, keys and
// notifications are all built from its rows, so that a new kind is one row here.
#pragma once

#include "CaptureModel.h"

#include <QString>
#include <QtCore/qnamespace.h>
#include <optional>
#include <span>
#include <vector>

namespace Korvel {

// Red, green and blue from 0 to 1.
struct KindTint
{
    float red = 0;
    float green = 0;
    float blue = 0;
};

// One kind of capture. The texts are source texts in the context "Korvel::CaptureKinds"; kindText
// translates them.
struct CaptureKindInfo
{
    CaptureKind kind;
    // Names it in object names ("audioRow"); never shown.
    const char* name;
    // Its command: one or two words ("snapshot", "record audio").
    const char* verb;
    // The method of the bus interface org.korvel.Korvel that takes it.
    const char* busMethod;
    // The home row's title (the tray menu's entry too), second line, symbol and tint.
    const char* label;
    const char* subtitle;
    const char* symbol;
    KindTint tint;
    // The setup screen's title, and its start button's text and symbol.
    const char* setupTitle;
    const char* startText;
    const char* startSymbol;
    // With Ctrl, opens its setup screen while one of Korvel's windows has the focus.
    Qt::Key windowKey;
    // Held whichever program has the focus; its identifier and description for the portal.
    QKeyCombination globalKey;
    const char* keyIdentifier;
    const char* keyDescription;
    // For a recording, what another kind's key says while it runs; for a capture of a moment,
    // what its own key says during a recording. %1 is this kind's key.
    const char* keyNotice;
    // The start of its files' names ("Korvel Snapshot 2027-01-02 at 20.40.04.png").
    const char* filePrefix;
    CaptureFormats formats;
    // The formats --format takes, as the help lists them; none: no --format.
    const char* formatUsage;
    // Whether the command line and the bus take an area (WxH+X+Y).
    bool takesArea;
    // What the help says it does, under its usage.
    const char* help;
    // The notification's summary once its file is saved.
    const char* savedText;
    // The tray icon's tooltip while it records; %1 is the time so far.
    const char* recordingToolTip;
    KorvelMode setupMode;
    // The mode while it runs; none for a capture of a moment, which no stop ends.
    std::optional<KorvelMode> recordingMode;

    bool isRecording() const { return recordingMode.has_value(); }
};

// Every kind, in the order the command line, the bus and the keys list them.
std::span<const CaptureKindInfo> captureKinds();
// The row of a kind; throws std::invalid_argument for one the table lacks.
const CaptureKindInfo& captureKindInfo(CaptureKind kind);
// The kinds in the home screen's and tray menu's order: the recordings first.
std::vector<CaptureKind> homeOrder();
// The kind whose setup or recording mode this is; none for the home screen.
std::optional<CaptureKind> kindOfMode(KorvelMode mode);
bool isSetupMode(KorvelMode mode);
bool isRecordingMode(KorvelMode mode);

// A text of the table, translated.
QString kindText(const char* text);
inline QString filePrefix(CaptureKind kind)
{
    return QString::fromUtf8(captureKindInfo(kind).filePrefix);
}

// Puts other rows in the table's place while it lives, for a test that adds a kind; the rows
// must outlive it. Main thread only; one at a time.
class CaptureKindsOverride
{
public:
    explicit CaptureKindsOverride(std::span<const CaptureKindInfo> rows);
    ~CaptureKindsOverride();
    CaptureKindsOverride(const CaptureKindsOverride&) = delete;
    CaptureKindsOverride& operator=(const CaptureKindsOverride&) = delete;
};

} // namespace Korvel

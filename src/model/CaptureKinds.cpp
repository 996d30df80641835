/*
 * Holds the table that describes each kind of capture and answers lookups in it by kind or by
 * window mode. Every lookup goes through captureKinds(), which gives the built-in rows or those a
 * CaptureKindsOverride has put in their place, so one override changes all the answers at once.
 * Texts are stored untranslated, and kindText() translates them when asked. The override is shared
 * state without a lock.
 */
#include "CaptureKinds.h"

#include <QCoreApplication>
#include <algorithm>
#include <array>
#include <stdexcept>

namespace Korvel {

namespace {

// The order of the rows counts: captureKinds() hands it out as it stands, and homeOrder() keeps it
// within its two groups. QT_TRANSLATE_NOOP only marks a text for extraction, so its context must
// match the one kindText() looks up, or the text stays untranslated. Equal source texts share one
// translation, as "Start Recording" does for audio and video. Some pointers are null, which
// readers must allow for: recordingToolTip for the snapshot, formatUsage for video.
const std::array kinds{
    CaptureKindInfo{
        .kind = CaptureKind::snapshot,
        .name = "snapshot",
        .verb = "snapshot",
        .busMethod = "snapshot",
        .label = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Take Snapshot"),
        .subtitle = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Capture entire screen"),
        .symbol = "camera",
        .tint = {0.5f, 0.2f, 0.92f},
        .setupTitle = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Take Screen Snapshot"),
        .startText = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Take Snapshot"),
        .startSymbol = "camera",
        .windowKey = Qt::Key_S,
        .globalKey = QKeyCombination(Qt::Key_Print),
        .keyIdentifier = "snapshot",
        .keyDescription =
            QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Take a snapshot of the screen"),
        .keyNotice = QT_TRANSLATE_NOOP(
            "Korvel::CaptureKinds",
            "%1 takes no snapshot while Korvel records; stop the recording first."),
        .filePrefix = "Korvel Snapshot",
        .formats = CaptureFormats::image,
        .formatUsage = "png|jpeg|pdf",
        .takesArea = false,
        .help = QT_TRANSLATE_NOOP("Korvel::CaptureKinds",
                                  "Take a snapshot of the main screen at once."),
        .savedText = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Snapshot saved"),
        .recordingToolTip = nullptr,
        .setupMode = KorvelMode::snapshotSetup,
        .recordingMode = std::nullopt,
    },
    CaptureKindInfo{
        .kind = CaptureKind::audio,
        .name = "audio",
        .verb = "record audio",
        .busMethod = "recordAudio",
        .label = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Record Audio"),
        .subtitle = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Record system audio"),
        .symbol = "mic",
        .tint = {1.0f, 0.2f, 0.28f},
        .setupTitle = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Record Audio"),
        .startText = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Start Recording"),
        .startSymbol = "mic",
        .windowKey = Qt::Key_R,
        .globalKey = Qt::CTRL | Qt::Key_Print,
        .keyIdentifier = "record-audio",
        .keyDescription =
            QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Start or stop an audio recording"),
        .keyNotice =
            QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "An audio recording runs; %1 stops it."),
        .filePrefix = "Korvel Audio",
        .formats = CaptureFormats::audio,
        .formatUsage = "m4a|wav|mp3",
        .takesArea = false,
        .help = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Record the computer's sound output."),
        .savedText = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Audio recording saved"),
        .recordingToolTip =
            QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Korvel — recording audio %1"),
        .setupMode = KorvelMode::audioSetup,
        .recordingMode = KorvelMode::recordingAudio,
    },
    CaptureKindInfo{
        .kind = CaptureKind::video,
        .name = "video",
        .verb = "record video",
        .busMethod = "recordVideo",
        .label = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Record Video"),
        .subtitle = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Record screen area"),
        .symbol = "viewfinder",
        .tint = {0.1f, 0.52f, 1.0f},
        .setupTitle = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Record Video"),
        .startText = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Start Recording"),
        .startSymbol = "video",
        .windowKey = Qt::Key_V,
        .globalKey = Qt::SHIFT | Qt::Key_Print,
        .keyIdentifier = "record-video",
        .keyDescription =
            QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Start or stop a video recording"),
        .keyNotice =
            QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "A video recording runs; %1 stops it."),
        .filePrefix = "Korvel Video",
        .formats = CaptureFormats::mp4,
        .formatUsage = nullptr,
        .takesArea = true,
        .help = QT_TRANSLATE_NOOP("Korvel::CaptureKinds",
                                  "Record an area of a screen; without --area, drag it\n"
                                  "out on the screen."),
        .savedText = QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Video saved"),
        .recordingToolTip =
            QT_TRANSLATE_NOOP("Korvel::CaptureKinds", "Korvel — recording video %1"),
        .setupMode = KorvelMode::videoSetup,
        .recordingMode = KorvelMode::recordingVideo,
    },
};

// A view of rows that the creator of the CaptureKindsOverride owns; empty while no override is in
// force.
std::span<const CaptureKindInfo> overridden;

} // namespace

std::span<const CaptureKindInfo> captureKinds()
{
    // An override with no rows counts as none, so the table handed out is never empty.
    if (!overridden.empty())
        return overridden;
    return kinds;
}

// Searches the current table from the front, so the first row wins if a kind appears twice. The
// reference points into the table itself: one taken during an override must not be used once those
// rows are gone.
const CaptureKindInfo& captureKindInfo(CaptureKind kind)
{
    for (const CaptureKindInfo& info : captureKinds())
        if (info.kind == kind)
            return info;
    throw std::invalid_argument("No row of the capture kinds has kind " +
                                std::to_string(static_cast<int>(kind)));
}

std::vector<CaptureKind> homeOrder()
{
    std::vector<CaptureKindInfo> rows(captureKinds().begin(), captureKinds().end());
    // Sorts a copy, as the table is const. The stable form keeps the order within both groups:
    // snapshot, audio, video becomes audio, video, snapshot, where a plain partition could swap
    // audio and video.
    std::stable_partition(rows.begin(), rows.end(),
                          [](const CaptureKindInfo& info) { return info.isRecording(); });
    std::vector<CaptureKind> order;
    for (const CaptureKindInfo& info : rows)
        order.push_back(info.kind);
    return order;
}

std::optional<CaptureKind> kindOfMode(KorvelMode mode)
{
    // An empty recordingMode equals no mode, so the snapshot's row can match only by its
    // setupMode. For example, recordingAudio passes the snapshot's row and gives audio, while home
    // matches no row and gives nullopt.
    for (const CaptureKindInfo& info : captureKinds())
        if (info.setupMode == mode || info.recordingMode == mode)
            return info.kind;
    return std::nullopt;
}

bool isSetupMode(KorvelMode mode)
{
    const std::span<const CaptureKindInfo> rows = captureKinds();
    return std::any_of(rows.begin(), rows.end(),
                       [mode](const CaptureKindInfo& info) { return info.setupMode == mode; });
}

bool isRecordingMode(KorvelMode mode)
{
    const std::span<const CaptureKindInfo> rows = captureKinds();
    return std::any_of(rows.begin(), rows.end(),
                       [mode](const CaptureKindInfo& info) { return info.recordingMode == mode; });
}

// Looks the text up at each call, so a translator installed later takes effect from the next call
// on. A text without a translation comes back as its source text.
QString kindText(const char* text)
{
    return QCoreApplication::translate("Korvel::CaptureKinds", text);
}

CaptureKindsOverride::CaptureKindsOverride(std::span<const CaptureKindInfo> rows)
{
    overridden = rows;
}

CaptureKindsOverride::~CaptureKindsOverride()
{
    // Goes back to the built-in table, not to an earlier override, so a nested one would end the
    // outer one's effect too.
    overridden = {};
}

} // namespace Korvel

// The formats a capture is saved in, the kinds of capture and the modes of Korvel's window.
#pragma once

#include <QHashFunctions>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <array>

namespace Korvel {
// Gives the namespace its own meta-object, which the Q_ENUM_NS lines below need to register their
// enumerations.
Q_NAMESPACE

enum class AudioExportFormat { m4a, mp3, wav };
Q_ENUM_NS(AudioExportFormat)

enum class SnapshotExportFormat { png, jpeg, pdf };
Q_ENUM_NS(SnapshotExportFormat)

// Each kind's texts, keys and formats are rows of CaptureKinds.h; the order is the command line's.
enum class CaptureKind { snapshot, audio, video };
Q_ENUM_NS(CaptureKind)

// Which formats a kind saves in: the snapshot formats, the audio formats, or MP4 alone.
enum class CaptureFormats { image, audio, mp4 };
Q_ENUM_NS(CaptureFormats)

// The setup and recording modes belong to a kind, which its row in CaptureKinds.h names.
enum class KorvelMode {
    home,
    audioSetup,
    videoSetup,
    snapshotSetup,
    recordingAudio,
    recordingVideo
};
Q_ENUM_NS(KorvelMode)

// The label shown in the format menus.
QString rawValue(AudioExportFormat format);
QString rawValue(SnapshotExportFormat format);

QString fileExtension(AudioExportFormat format);
QString fileExtension(SnapshotExportFormat format);

// Every case of an enumeration, in index order.
template <typename Enum> constexpr auto allCases();

// The list is kept by hand in declaration order, so that index and underlying value agree: entry 1
// is mp3, whose value is 1. A new format left out here would still compile.
template <> constexpr auto allCases<AudioExportFormat>()
{
    return std::array{AudioExportFormat::m4a, AudioExportFormat::mp3, AudioExportFormat::wav};
}

template <> constexpr auto allCases<SnapshotExportFormat>()
{
    return std::array{SnapshotExportFormat::png, SnapshotExportFormat::jpeg,
                      SnapshotExportFormat::pdf};
}

template <> constexpr auto allCases<KorvelMode>()
{
    return std::array{KorvelMode::home,           KorvelMode::audioSetup,
                      KorvelMode::videoSetup,     KorvelMode::snapshotSetup,
                      KorvelMode::recordingAudio, KorvelMode::recordingVideo};
}

// Declared in Korvel so that QHash finds it by argument-dependent lookup. Equal formats hash
// equally because each has one fixed label.
inline size_t qHash(AudioExportFormat format, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(format), seed);
}

inline size_t qHash(SnapshotExportFormat format, size_t seed = 0) noexcept
{
    return ::qHash(rawValue(format), seed);
}

inline size_t qHash(KorvelMode mode, size_t seed = 0) noexcept
{
    // The leading :: is needed: unqualified lookup would stop at the Korvel overloads, and none of
    // them takes an int.
    return ::qHash(static_cast<int>(mode), seed);
}

} // namespace Korvel

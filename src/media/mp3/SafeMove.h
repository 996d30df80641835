// Moves of a recording's files that never replace a file and never leave half a copy.
#pragma once

#include <QString>

namespace Korvel {

enum class Move { moved, nameTaken, failed };

// Renames, or copies across file systems; never replaces a file at target.
Move moveFile(const QString& source, const QString& target);

// Moves the WAV next to where the MP3 would have been, under the MP3's name with ".wav" (or a
// numbered one when that is taken); returns where the WAV now is, its old place if it could not
// move.
QString keepWAV(const QString& wav, const QString& mp3);

} // namespace Korvel

import QtQuick
import Korvel.UI

// The audio level as 22 bars, lit from the left up to the level; a screen reader reads it as a
// level indicator with the level's value from 0 to 1.
MeterBars {
    Accessible.role: Accessible.ProgressBar
}

import QtQuick
import Korvel.UI

// The audio level as 22 bars, lit from the left up to the level.
MeterBars {
}

<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US">
<context>
    <name>CaptureSetupView</name>
    <message>
        <source>Save To</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Format</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready to capture</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>CloseButton</name>
    <message>
        <source>Close</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>FormatMenuButton</name>
    <message>
        <source>Format</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>GearMenuButton</name>
    <message>
        <source>Korvel options</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>HomeView</name>
    <message>
        <source>Korvel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record system audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record Video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record screen area</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take Snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture entire screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Ready to capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::CaptureEngineError</name>
    <message>
        <source>The %1 encoder is unavailable on this computer.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown encoding error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The bundled MP3 encoder is missing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel could not convert the recording to MP3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Image encoder unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PDF encoder unavailable</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The recording could not start: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The capture could not be saved: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel could not find a display to capture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 The recording was kept as WAV: %2. %3</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The MP3 encoder could not be started: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The MP3 encoder was ended by a signal.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The MP3 encoder exited with status %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The MP3 encoder wrote nothing.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The MP3 encoder did not finish within %1 seconds and was stopped.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::CaptureFiles</name>
    <message>
        <source>the folder is read-only.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the folder is on a read-only disk.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>the folder doesn&apos;t exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>it isn&apos;t a folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel can&apos;t save to “%1” (%2): %3</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::GearMenuNSButton</name>
    <message>
        <source>About...</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::KorvelController</name>
    <message>
        <source>Screen Recording Permission Required</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel needs permission to record the screen. Allow screen sharing for Korvel in the system&apos;s privacy settings, or use Show Korvel in Files to locate it, then quit and reopen the app.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open System Settings</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Korvel in Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>About Korvel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snapshots of the screen, recordings of a screen area and of the computer&apos;s sound.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Choose where Korvel saves captures</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel found a recording that was interrupted and saved it: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel found %1 recordings that were interrupted and saved them: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel needs permission to record the screen. Try again and choose the screen in the screen-sharing dialog, then click Share. Screen sharing can also be reviewed in the system&apos;s settings.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::PlatformError</name>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::Views</name>
    <message>
        <source>Record Audio</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start Recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record Video</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take Screen Snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take Snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio Capture in Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capturing audio…</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video Capture in Progress</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capturing video…</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>KorvelRootView</name>
    <message>
        <source>Korvel couldn’t capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unknown error</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>OK</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>ProgressView</name>
    <message>
        <source>Audio Level</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop Capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Elapsed time</source>
        <translation type="unfinished"></translation>
    </message>
</context>
</TS>

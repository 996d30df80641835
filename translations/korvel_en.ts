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
    <name>HomeRow</name>
    <message>
        <source>%1, %2</source>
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
        <source>Ready to capture</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::AutostartEntry</name>
    <message>
        <source>Cannot remove %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot make the folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot write %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start at Login</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::CaptureCommands</name>
    <message>
        <source>Korvel is not recording.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel is recording already; &quot;korvel stop&quot; ends that recording.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The video area was not chosen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Korvel cannot take that kind of capture.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::CaptureEngine</name>
    <message>
        <source>The operation was abandoned before it finished.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Korvel takes snapshots only, and records nothing.</source>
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
    <message>
        <source>Korvel can&apos;t record sound from the session&apos;s sound server: %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel lost the session&apos;s sound server while recording (%1); the recording keeps the sound that came before.</source>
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
    <name>Korvel::CaptureKinds</name>
    <message>
        <source>Take Snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Capture entire screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take Screen Snapshot</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take a snapshot of the screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 takes no snapshot while Korvel records; stop the recording first.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Take a snapshot of the main screen at once.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Snapshot saved</source>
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
        <source>Start Recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Start or stop an audio recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>An audio recording runs; %1 stops it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record the computer&apos;s sound output.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Audio recording saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel — recording audio %1</source>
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
        <source>Start or stop a video recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A video recording runs; %1 stops it.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Record an area of a screen; without --area, drag it
out on the screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Video saved</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel — recording video %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::CaptureNotifier</name>
    <message>
        <source>Capture failed</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show in Files</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Open</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::CaptureRequest</name>
    <message>
        <source>Unknown %1 format &quot;%2&quot;; use %3.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder is empty.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 does not exist.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 is not a folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel may not write into the folder %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The area &quot;%1&quot; is not of the form WIDTHxHEIGHT+X+Y.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The area %1 is smaller than %2 × %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The area %1x%2%3%4%5%6 does not lie within one screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder &quot;%1&quot; has a line break in its name; Korvel prints each capture&apos;s path on one line, so it saves into no such folder.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel can&apos;t use the folder %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::CommandLine</name>
    <message>
        <source>Unknown command &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 needs a value.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Unexpected argument &quot;%1&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Try &quot;korvel --help&quot;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel is not running.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot start %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel is not recording.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 or %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>&quot;korvel %1&quot; needs %2.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Usage: korvel [COMMAND] [OPTIONS]

Snapshots of the screen, recordings of a screen area and of the computer&apos;s sound.
Without a command Korvel starts in the tray; started again, it shows its window.

Commands:
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show the running Korvel&apos;s window (starting Korvel).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Stop the running recording and finish its file.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>
Options:
  --format FORMAT   The file format of this capture only.
  --folder DIR      The folder of this capture only; it must exist and be writable.
  --area WxH+X+Y    At least 20x20, within one screen, in the desktop&apos;s coordinates.
  -h, --help        Show this text.
  --version         Show Korvel&apos;s version.

When a Korvel runs, it takes the capture; otherwise the command captures by itself.
A recording runs until &quot;korvel stop&quot;, Ctrl+C or SIGTERM, then its file is finished.

The saved file&apos;s full path is printed. Exit status: 0 saved, 1 the capture failed,
2 bad usage (unknown format, missing or read-only folder, an area too small or off
every screen).

While Korvel runs on X11, Print takes a snapshot, Ctrl+Print starts or stops an
audio recording, Shift+Print opens the area overlay for a video or stops it; on
a Wayland desktop whose portal offers global shortcuts the same keys are asked
for, elsewhere bind these commands in the desktop&apos;s keyboard settings.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The argument &quot;%1&quot; is not UTF-8 text; Korvel cannot name a folder or file whose name is in another encoding.</source>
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
    <name>Korvel::GlobalShortcutActions</name>
    <message>
        <source>Korvel cannot use %1, which another program holds already; Korvel&apos;s tray menu and commands (%2) still work.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This desktop offers programs no global keys, so %1 cannot reach Korvel. Bind them to Korvel&apos;s commands (%2) in the desktop&apos;s keyboard settings (on GNOME: Settings, Keyboard, Keyboard Shortcuts, Custom Shortcuts); Korvel&apos;s tray menu works meanwhile.</source>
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
    <message>
        <source>Korvel could not open a file manager to show the capture. It is saved at %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Version %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Free software under the &lt;a href=&quot;%1&quot;&gt;GNU General Public License, version 3 or later&lt;/a&gt;.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No program on this computer opens %1.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::LinuxAssetWriter</name>
    <message>
        <source>The writer cannot take this input.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The writer has no input.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The writer was never started.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::LinuxMediaModule</name>
    <message>
        <source>Korvel&apos;s audio and video encoders could not be loaded: %1</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::LinuxPlatform</name>
    <message>
        <source>On a Wayland session Korvel takes snapshots through the desktop portal, which this process does not reach.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::LocalRecording</name>
    <message>
        <source>Stopped before the recording began.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::OneShotSnapshot</name>
    <message>
        <source>Korvel cannot read the screen: no X display is open to it.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::PipeWireStream</name>
    <message>
        <source>The screen share failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screen share ended.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection to PipeWire failed: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PipeWire&apos;s thread cannot be made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>PipeWire&apos;s thread cannot be started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A PipeWire context cannot be made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PipeWire remote cannot be opened.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel cannot connect to the portal&apos;s PipeWire remote.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>A PipeWire stream cannot be made.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screen share cannot be connected: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screen share delivered no picture.</source>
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
    <name>Korvel::PortalCaptureSource</name>
    <message>
        <source>The Wayland session shows no screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The area to capture is empty.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::PortalFolderChooser</name>
    <message>
        <source>The folder chooser of the desktop portal gave no folder.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::PortalRequest</name>
    <message>
        <source>The desktop portal cannot be reached: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop portal refused %1: %2</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The desktop portal did not answer %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel stopped waiting for the desktop portal&apos;s answer to %1: it was told to end.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::PulseAudioCapture</name>
    <message>
        <source>Korvel audio recording</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::RemoteKorvel</name>
    <message>
        <source>Korvel quit before the recording was finished.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel did not answer within %1 s: the process that holds the bus name %2 does not answer it (another program, or a Korvel that hangs).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::ScreenCastPortal</name>
    <message>
        <source>Screen sharing was not allowed, so Korvel has no permission to record the screen.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screen-cast portal failed to %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>select the monitor</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>start sharing the screen</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screen-cast portal shared no monitor.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The screen-cast portal opened no PipeWire remote: %1</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The PipeWire remote cannot be kept open.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>create a session</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel cannot capture the screen: the desktop portal does not answer (%1).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel cannot capture the screen: this desktop&apos;s portal offers no screen sharing of monitors.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::ScreenGrabber</name>
    <message>
        <source>The display is no longer connected.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The X server could not read the screen.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::SelectionView</name>
    <message>
        <source>Drag to choose the area to record — Esc to cancel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>%1 × %2</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::Session</name>
    <message>
        <source>Korvel cannot read the screen: it runs on neither an X display nor a Wayland session.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::SingleInstance</name>
    <message>
        <source>Korvel: another process holds %1 but did not answer (%2); starting without single-instance support.
</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>This Korvel takes no captures.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The folder %1 is not an absolute path.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::TrayMenu</name>
    <message>
        <source>Stop Recording</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Show Korvel</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Quit</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::VideoRecordingOutput</name>
    <message>
        <source>The recording has already been started.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>No video encoder is available.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Korvel can&apos;t save the video to %1: %2.</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::Views</name>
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
    <name>Korvel::X11::FrameCompositor</name>
    <message>
        <source>The X server lacks the %1 extension, so other windows cannot be left out of the capture.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The X server&apos;s Composite extension is too old to leave windows out.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The X server offers no 32-bit RENDER format.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The X server refused to redirect windows (error %1).</source>
        <translation type="unfinished"></translation>
    </message>
</context>
<context>
    <name>Korvel::XcbSupport</name>
    <message>
        <source>No X display is set (DISPLAY is empty).</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>Cannot open the X display “%1”.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The X display has no screen %1.</source>
        <translation type="unfinished"></translation>
    </message>
    <message>
        <source>The connection to the X server was lost.</source>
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

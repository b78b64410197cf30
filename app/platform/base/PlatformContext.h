// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

class AudioBackendChoice; // app/voice: the engines' back-end, chosen at start
class Dialogs;
class LogSink;
class SettingsStore;
class TickClock;

// What the program's parts use of the platform, made once by main (and by each test fixture)
// and handed to the call session by reference; the session hands each part only what it uses.
// It refers to parts its maker owns and keeps alive longer. Nothing here is process-wide, so two
// contexts over two settings files live side by side in one process.
class PlatformContext {
public:
    PlatformContext(SettingsStore& settings, Dialogs& dialogs, LogSink& log, AudioBackendChoice& audio,
                    TickClock& clock)
        : m_settings(settings), m_dialogs(dialogs), m_log(log), m_audio(audio), m_clock(clock)
    {}
    PlatformContext(const PlatformContext&) = delete;
    PlatformContext& operator=(const PlatformContext&) = delete;

    SettingsStore& settings() const { return m_settings; }
    Dialogs& dialogs() const { return m_dialogs; }
    LogSink& log() const { return m_log; }
    AudioBackendChoice& audio() const { return m_audio; }
    TickClock& clock() const { return m_clock; }

private:
    SettingsStore& m_settings;
    Dialogs& m_dialogs;
    LogSink& m_log;
    AudioBackendChoice& m_audio;
    TickClock& m_clock;
};

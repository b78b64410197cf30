// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// What the call logic reads and changes on the main window. The main window implements it; the
// core tests implement it with plain fields. Every call is made on the GUI thread and may come
// from inside a nested event wait, so implementations only set or read widget state.
class CallView {
public:
    // The controls the call logic enables, disables or shows item help for.
    enum class Control {
        ActionButton,
        CancelButton,
        Chat,
        AMachine,
        TalkBut,
        Delay,
        Scribble_But,
        HostName,
        IPAddress,
    };

    virtual ~CallView() = default;

    // Remote Host frame. Setting a box from the program empties nothing else.
    virtual QString hostNameText() const = 0;
    virtual void setHostNameText(const QString& text) = 0;
    virtual QString ipAddressText() const = 0;
    virtual void setIPAddressText(const QString& text) = 0;
    // RMHostName and email: the peer's user name and e-mail address.
    virtual void setRemoteIdentity(const QString& name, const QString& email) = 0;
    virtual QString remoteNameText() const = 0;
    virtual QString remoteEmailText() const = 0;
    virtual void focusHostName() = 0;

    // ActionButton: hangUp false is the caption "Connect" with the connect picture, true is
    // "Disconnect" with the hang-up picture.
    virtual void setActionButtonHangUp(bool hangUp) = 0;
    // Help context of ActionButton for F1 and item help (26 place a call, 27 hang up).
    virtual void setActionButtonHelpContext(int context) = 0;

    // ActionButton, the five service buttons.
    virtual void setControlEnabled(Control control, bool enabled) = 0;
    virtual bool isControlEnabled(Control control) const = 0;

    // Menu items. ServerOption and SoundStatus are read only; NSound and HSound are ticked and
    // enabled by the call logic (HSound is never enabled, but the calls stay symmetrical).
    virtual bool serverOptionTicked() const = 0;
    virtual bool soundStatusTicked() const = 0;
    virtual void setQualityTicks(bool normal, bool high) = 0;
    virtual void setNSoundEnabled(bool enabled) = 0;
    virtual void setHSoundEnabled(bool enabled) = 0;

    // The status text itself is state().setStatusText(); this repaints the status bar at once,
    // for a text set in the middle of a long send.
    virtual void repaintStatusBar() = 0;
    virtual void restoreDefaultCursor() = 0;
    // Item-help mode: the call logic asks for a control's item help instead of acting.
    virtual void showItemHelp(Control control) = 0;
    // Plays a sound file (a name without a directory is in StartDir) without waiting.
    virtual void playSoundAsync(const QString& fileName) = 0;
    // Something the user should notice happened (a call, a chat line, a left message): when
    // none of the program's windows is active, draw the user's attention with this text.
    virtual void attention(const QString& text) { (void)text; }
    // The call's encryption for the status bar: "Encrypted, ... code 123 456", "Not encrypted:
    // ...", or empty while no call is settled.
    virtual void setSecurityText(const QString& text) { (void)text; }
};

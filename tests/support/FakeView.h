// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <CallView.h>

#include <QHash>
#include <QList>
#include <QStringList>

// The main window as plain fields, so a test reads what the user would see.
class FakeView : public CallView {
public:
    QString hostName;
    QString ipAddress;
    QString remoteName;
    QString remoteEmail;
    bool hangUp = false;
    int helpContext = 26;
    // Only the action button starts enabled; a control without an entry counts as disabled.
    QHash<Control, bool> enabled{{Control::ActionButton, true}};
    // No override writes this field or soundTicked: a test sets them directly to play the user's
    // part.
    bool serverTicked = false;
    bool soundTicked = true;
    // The two quality ticks are separate fields, so a test can catch both being set or both
    // cleared.
    bool normalTick = true;
    bool highTick = false;
    bool nSoundEnabled = true;
    bool hSoundEnabled = false;
    // Counted, not flagged, so a test can tell one request from several.
    int hostFocus = 0;
    int statusRepaints = 0;
    // This list and the two below keep every call in order, duplicates included.
    QList<Control> itemHelp;
    QStringList sounds;
    QStringList attentions;

    QString hostNameText() const override { return hostName; }
    void setHostNameText(const QString& text) override { hostName = text; }
    QString ipAddressText() const override { return ipAddress; }
    void setIPAddressText(const QString& text) override { ipAddress = text; }
    void setRemoteIdentity(const QString& name, const QString& email) override
    {
        remoteName = name;
        remoteEmail = email;
    }
    QString remoteNameText() const override { return remoteName; }
    QString remoteEmailText() const override { return remoteEmail; }
    void focusHostName() override { ++hostFocus; }
    void setActionButtonHangUp(bool on) override { hangUp = on; }
    void setActionButtonHelpContext(int context) override { helpContext = context; }
    void setControlEnabled(Control control, bool on) override { enabled[control] = on; }
    // value() gives false for a missing key and, unlike operator[], adds no entry, so it works in
    // a const method.
    bool isControlEnabled(Control control) const override { return enabled.value(control); }
    bool serverOptionTicked() const override { return serverTicked; }
    bool soundStatusTicked() const override { return soundTicked; }
    void setQualityTicks(bool normal, bool high) override
    {
        normalTick = normal;
        highTick = high;
    }
    void setNSoundEnabled(bool on) override { nSoundEnabled = on; }
    void setHSoundEnabled(bool on) override { hSoundEnabled = on; }
    void repaintStatusBar() override { ++statusRepaints; }
    // Leaves no trace, so a test cannot tell from this class whether it was called.
    void restoreDefaultCursor() override {}
    void showItemHelp(Control control) override { itemHelp.append(control); }
    // Nothing is played; the file name is stored exactly as passed.
    void playSoundAsync(const QString& fileName) override { sounds.append(fileName); }
    void attention(const QString& text) override { attentions.append(text); }
};

// SPDX-License-Identifier: GPL-3.0-or-later
#include "CallTray.h"

#include "MainWindow.h"
#include "PictureLists.h"
#include "ProgramState.h"
#include "SettingsStore.h"

#include <QApplication>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QToolButton>

// Keeps a tray icon and its menu in step with the main window. update() works the display out
// afresh from the window's state, m_attention and the blink phase, so no copy of the call state is
// kept here. stateChanged() puts that off to a later pass of the event loop and merges requests
// made meanwhile. Menu commands act through the main window, and two timers give the blinking and
// its end.
CallTray::CallTray(MainWindow& form, SettingsStore& settings)
    : m_form(form), m_settings(settings), m_menu(std::make_unique<QMenu>()),
      m_icon(std::make_unique<QSystemTrayIcon>())
{
    m_menu->setObjectName(QStringLiteral("TrayMenu"));
    const auto item = [this](const char* name, const QString& text) {
        QAction* a = m_menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        return a;
    };
    m_open = item("TrayOpen", QStringLiteral("Show Velnaro"));
    m_menu->addSeparator();
    m_talk = item("TrayTalk", QStringLiteral("Talk"));
    m_chat = item("TrayChat", QStringLiteral("Chat"));
    m_hangUp = item("TrayHangUp", QStringLiteral("Hang Up"));
    m_menu->addSeparator();
    m_server = item("TrayServer", QStringLiteral("Server"));
    m_server->setCheckable(true);
    m_menu->addSeparator();
    m_quit = item("TrayQuit", QStringLiteral("Quit"));

    connect(m_open, &QAction::triggered, this, &CallTray::openMainWindow);
    connect(m_talk, &QAction::triggered, this, [this] { press("TalkBut"); });
    connect(m_chat, &QAction::triggered, this, [this] { press("Chat"); });
    connect(m_hangUp, &QAction::triggered, this, [this] { press("ActionButton"); });
    connect(m_server, &QAction::triggered, this, [this] {
        m_form.ServerToggle();
        stateChanged();
    });
    connect(m_quit, &QAction::triggered, &m_form, &MainWindow::quit);
    // acknowledge() updates only when something was flashing, so update() is called for the other
    // case.
    connect(m_menu.get(), &QMenu::aboutToShow, this, [this] {
        acknowledge();
        update();
    });

    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
            openMainWindow();
    });
    // Looking at any of the program's windows is looking at what flashed.
    connect(qApp, &QApplication::focusChanged, this, [this] {
        // There is no active window when the focus goes to another program, and that must not end
        // the flashing.
        if (QApplication::activeWindow())
            acknowledge();
    });
    m_flash.setInterval(FlashIntervalMs);
    connect(&m_flash, &QTimer::timeout, this, &CallTray::toggleFlash);
    m_flashEnd.setSingleShot(true);
    // Slots run in the order they were connected: the blinking stops first, then the attention
    // picture is set to stay.
    connect(&m_flashEnd, &QTimer::timeout, &m_flash, &QTimer::stop);
    connect(&m_flashEnd, &QTimer::timeout, this, [this] {
        m_flashOn = true;
        update();
    });

    // The icon does not own the menu; m_menu is declared before m_icon and so outlives it.
    m_icon->setContextMenu(m_menu.get());
    update();
    m_icon->show();
}

CallTray::~CallTray()
{
    m_icon->hide();
}

bool CallTray::hidesOnClose() const
{
    // Without a tray there would be no icon to bring a hidden window back with.
    return QSystemTrayIcon::isSystemTrayAvailable() && m_form.serverOptionTicked() &&
           SettingsStore::isOn(m_settings.GetSetting(QStringLiteral("Startup"), QStringLiteral("TrayClose"),
                                                     QStringLiteral("0")));
}

void CallTray::flash(const QString& text)
{
    m_attention = text;
    m_flashOn = true;
    // start() begins both timers anew, so a second event gets the full time again: 60000 ms in
    // steps of 500 ms.
    m_flash.start();
    m_flashEnd.start(FlashForMs);
    update();
}

void CallTray::acknowledge()
{
    if (m_attention.isEmpty())
        return;
    m_attention.clear();
    m_flash.stop();
    m_flashEnd.stop();
    update();
}

void CallTray::toggleFlash()
{
    m_flashOn = !m_flashOn;
    update();
}

void CallTray::stateChanged()
{
    // The call logic sets the status before the buttons: look once the event is done.
    if (m_updatePending)
        return;
    m_updatePending = true;
    QTimer::singleShot(0, this, [this] {
        m_updatePending = false;
        update();
    });
}

void CallTray::update()
{
    const QString status = m_form.statusText();
    const QString peer = m_form.remoteNameText();
    // The button has to be enabled as well as hang up; this one value decides the call picture,
    // Hang Up and the Server item.
    const bool callUp =
        m_form.isControlEnabled(CallView::Control::ActionButton) && m_form.actionButtonHangsUp();
    // With status "Connected" and peer "Home" the tooltip reads "Velnaro - Connected: Home".
    const QString state = callUp && !peer.isEmpty() ? status + QStringLiteral(": ") + peer : status;
    m_icon->setToolTip(m_attention.isEmpty() ? QStringLiteral("Velnaro - %1").arg(state)
                                             : QStringLiteral("Velnaro - %1").arg(m_attention));
    int picture = Pictures::AppIcon;
    // The text's beginning picks the picture, so callers of flash() must start message notices
    // with exactly "New message". In the off phase the call's picture or the plain icon shows.
    if (!m_attention.isEmpty() && m_flashOn)
        picture = m_attention.startsWith(QLatin1String("New message")) ? Pictures::MessagePicture
                                                                       : Pictures::ConnectPicture;
    else if (callUp)
        picture = Pictures::TalkPicture;
    m_icon->setIcon(ImgIcons(picture));

    m_talk->setEnabled(m_form.isControlEnabled(CallView::Control::TalkBut));
    m_chat->setEnabled(m_form.isControlEnabled(CallView::Control::Chat));
    m_hangUp->setEnabled(callUp);
    // setChecked() does not emit triggered, so this cannot call ServerToggle() again.
    m_server->setChecked(m_form.serverOptionTicked());
    m_server->setEnabled(!callUp);
}

void CallTray::openMainWindow()
{
    acknowledge();
    // Brings the window back from hidden as well as from minimised.
    m_form.showNormal();
    m_form.raise();
    m_form.activateWindow();
}

void CallTray::press(const char* button)
{
    // The main window's own button, so item help and every rule of the click apply.
    if (auto* b = m_form.findChild<QToolButton*>(QLatin1String(button)); b && b->isEnabled())
        b->click();
    stateChanged();
}

// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// One accessible object on the accessibility bus: the bus name of its application and its path.
struct AtspiRef {
    QString service;
    QDBusObjectPath path;
};

// What a screen reader reads of one object, and of the objects under it.
struct AtspiNode {
    AtspiRef ref;
    QString role; // AT-SPI's role name: "push button", "menu item", "frame", ...
    QString name;
    QString text; // the Text interface's whole text, where the object has one
    bool showing = false;
    bool focused = false; // has the focus; for a page tab: is the current one
    QList<AtspiNode> children;

    // "frame 'Velnaro' > menu bar '' > menu item 'File'": the path a failure names.
    QString describe() const;
    // Every node under this one (itself included) in document order.
    QList<const AtspiNode*> all() const;
    // The first node under this one with this role and name (any name when empty).
    const AtspiNode* find(const QString& role, const QString& name = {}) const;
};

// A private session bus with at-spi2-core's accessibility bus beside it, as a desktop login
// has; stopped when it goes. Programs started with environment() join both.
class AtspiBus {
public:
    AtspiBus();
    ~AtspiBus();
    AtspiBus(const AtspiBus&) = delete;
    AtspiBus& operator=(const AtspiBus&) = delete;

    // Empty when the buses are up, else why not (no dbus-daemon or at-spi2-core here).
    QString error() const { return m_error; }
    // What a program needs to expose itself on the bus.
    QStringList environment() const;

    // The applications the registry knows, named as they name themselves.
    QList<AtspiNode> applications() const;
    // The tree under one object, depth first, at most depth levels and maxChildren per object
    // (a table's cells are many and say nothing new).
    AtspiNode walk(const AtspiRef& ref, int depth = 30, int maxChildren = 60) const;
    // Runs the object's first action (Press, Toggle, ShowMenu); does not wait for its reply, so an
    // action that opens a modal window holds nothing up.
    bool act(const AtspiRef& ref) const;
    // Replaces the text of an editable text, as typing it would.
    bool setText(const AtspiRef& ref, const QString& text) const;

private:
    QString m_error;
    QTemporaryDir m_dir;
    QString m_sessionAddress;
    QProcess m_session;
    QProcess m_launcher;
    std::unique_ptr<QDBusConnection> m_a11y;
};

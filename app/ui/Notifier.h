// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

// Shows a desktop notification. The program uses the session bus's notification service where
// there is one; tests put in a recorder.
class Notifier {
public:
    virtual ~Notifier() = default;
    virtual void notify(const QString& summary, const QString& body) = 0;
};

// The freedesktop notification service on the session bus; silent where there is none.
class DesktopNotifier : public Notifier {
public:
    void notify(const QString& summary, const QString& body) override;
};

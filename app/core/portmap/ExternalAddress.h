// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

// The address callers outside dial this machine at, as the router says while it forwards the
// ports; empty otherwise. The port mapper writes it; the main window and the directory read it.
class ExternalAddress : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    const QString& address() const { return m_address; }
    void set(const QString& address)
    {
        if (address == m_address)
            return;
        m_address = address;
        emit changed(m_address);
    }

signals:
    void changed(const QString& address);

private:
    QString m_address;
};

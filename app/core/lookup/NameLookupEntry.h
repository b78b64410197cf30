// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <NameLookup.h>

#include <QHostInfo>

// One look-up under way; deletes itself once its answer is handed on.
class Answer : public QObject {
    Q_OBJECT
public:
    Answer(const QString& name, QObject* context, NameLookup::Done done);

private slots:
    void arrived(const QHostInfo& info);

private:
    NameLookup::Done m_done;
};

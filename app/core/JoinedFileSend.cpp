// SPDX-License-Identifier: GPL-3.0-or-later
#include "JoinedFileSend.h"

void JoinedFileSend::send(const QString& path)
{
    sendWith([&path](const SendFile& file) { file.send(path); });
}

void JoinedFileSend::sendBytes(const QByteArray& contents)
{
    sendWith([&contents](const SendFile& file) { file.sendBytes(contents); });
}

void JoinedFileSend::sendWith(const std::function<void(const SendFile&)>& run)
{
    m_joined.reserve(JoinBytes);
    const SendFile::ViewSink join = [this](QByteArrayView bytes) {
        m_joined.append(bytes);
        if (m_joined.size() >= JoinBytes)
            flush();
    };
    const SendFile file(join, [this](const QString& text) {
        // A text before the first block of a join is the progress text written before that block.
        if (m_joined.isEmpty()) {
            if (m_panel)
                m_panel(text);
            return;
        }
        m_heldText = text;
        m_holding = true;
    });
    run(file);
    flush();
}

void JoinedFileSend::flush()
{
    if (!m_joined.isEmpty()) {
        // The sink may run other handlers while it waits; what it holds is its own copy.
        const QByteArray joined = std::exchange(m_joined, QByteArray());
        m_sink(joined, int(joined.size()));
        m_joined.reserve(JoinBytes);
    }
    if (m_holding) {
        m_holding = false;
        if (m_panel)
            m_panel(std::exchange(m_heldText, QString()));
    }
}

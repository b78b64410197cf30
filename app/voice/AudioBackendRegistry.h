// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "AudioBackend.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

// The audio back-ends the program can use, as a table: one side (capture or output) is served by
// the back-end named for it, otherwise by the available back-end of highest priority.
class AudioBackendRegistry {
public:
    enum class Side { Input, Output };

    struct Entry {
        QString name;
        // Higher goes first when no back-end is named.
        int priority = 0;
        // Whether it can serve the side with no argument (a back-end that needs one says no).
        std::function<bool(Side)> available;
        // A back-end for the side; argument is what the user gave with the name (a file path),
        // empty when none. Null with a message when it cannot be made.
        std::function<std::unique_ptr<AudioBackend>(Side, const QString& argument, QString* error)> make;
    };

    // The program's table: "qt" (the sound server's devices, when it has any), "file" (only when
    // named: it needs a path) and "none" (always there, last).
    static AudioBackendRegistry standard();

    void add(Entry entry);

    // The back-end for a side: the entry called name (with argument), or with no name the
    // available entry of highest priority (earlier entries first among equals). Null with a
    // message when the name is unknown, nothing is available or the back-end cannot be made.
    std::unique_ptr<AudioBackend> make(Side side, const QString& name, const QString& argument,
                                       QString* error = nullptr) const;

private:
    std::vector<Entry> m_entries;
};

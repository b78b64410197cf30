// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDir>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class SettingsStore;

// Who left a message and when: the five fields of one entry of section "Messages".
struct MessageEntry {
    QString Name;
    QString DateTime;
    QString Email;
    QString Address;
    QString IP;

    bool operator==(const MessageEntry&) const = default;
};

// The answering machine's messages: entry "Msg" n in section "Messages" of the settings store
// and the file "Msg" n ".gsm" (raw WAV49 GSM bytes) in the data directory, numbered 1 to N.
// Plain class: it reads the store and the folder afresh on every call, so whoever holds one
// sees what another wrote.
//
// A delete renumbers the messages after it one by one. It keeps a note of its progress under
// section "MessageDelete", so that a delete cut short (the program killed between two renames)
// is finished by the next load instead of leaving a message under the wrong number.
class MessageStore {
public:
    static constexpr auto Section = "Messages";
    static constexpr auto Separator = "$$ZZ$$";
    // Messages the store holds at most: a peer that keeps starting messages cannot grow the
    // settings file and the folder without bound.
    static constexpr int MaxMessages = 1000;
    // The highest number a key or file name can carry (nine digits).
    static constexpr int MaxNumber = 999999999;

    struct Row {
        int number = 0; // the key's number, which names the file
        MessageEntry entry;
    };

    MessageStore(SettingsStore& settings, const QString& directory);

    // The entry's stored value: five fields, each followed by the separator. A "$" in a field
    // is written "$~", so that no field can hold the separator; other text is kept as it is.
    static QString encode(const MessageEntry& entry);
    // The five fields of a value, or nothing when it does not hold five separators.
    static std::optional<MessageEntry> decode(const QString& value);

    // The messages in number order. A value that does not split into five fields still gives a
    // row (its text as the name), so it keeps its number and its file. Finishes a delete that
    // was cut short first.
    QList<Row> LoadMessageList();
    // The highest message number in use by an entry or a file (NumMessages).
    int NumMessages() const;
    // How many messages are stored (entries; a stray file with no entry is not one).
    int count() const;
    // No new message fits: MaxMessages are stored, or the next number would not fit a name.
    bool isFull() const;

    // Writes entry "Msg" number.
    void Add_Entry(int number, const MessageEntry& entry);
    // Takes the next number for a new message: writes its entry and empties its file. Never
    // reuses the number of a file that is still there. Returns the number.
    int takeNumber(const MessageEntry& entry);

    // The message file of number: an existing one whatever the case of its name, else the
    // canonical "Msg" n ".gsm" in the data directory.
    QString filePath(int number) const;

    // Deletes message number and moves every later one down by one (entry and file).
    void Delete(int number);
    // Runs at most maxSteps steps of a pending delete; true when none is left. Delete and the
    // load run it to the end; tests stop it part-way to stand for a killed program.
    bool resumeDelete(int maxSteps);

    // Moves here the message files that the list names and that are in oldDirectory (the folder
    // the program kept them in before, in any letter case) but not here. Nothing else is moved
    // or deleted, and a file of this folder is never replaced. Returns how many were moved; what
    // could not be moved is added to *failures.
    int moveFilesFrom(const QString& oldDirectory, QStringList* failures = nullptr);

    // The current date and time as the entries show them (it holds no separator).
    static QString nowText();

private:
    QString key(int number) const;
    QList<int> entryNumbers() const;
    QList<int> fileNumbers() const;
    std::optional<QString> entryValue(int number) const;
    void removeFiles(int number) const;

    SettingsStore& m_settings;
    QDir m_dir;
};

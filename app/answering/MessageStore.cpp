// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageStore.h"

#include <SettingsStore.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <algorithm>
#include <climits>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Keeps messages as two parallel sets joined by a number: entries in the settings and GSM files in
// a folder. The numbers are parsed from key and file names on each call, so no list has to be kept
// in step. New messages go after the highest number in use; a delete writes a journal note, then
// shifts the later ones down step by step. Loading, taking a number and deleting first finish a
// delete that is still pending, because each of them relies on settled numbers.
constexpr auto JournalSection = "MessageDelete";

QString section()
{
    return QString::fromLatin1(MessageStore::Section);
}

QString journal()
{
    return QString::fromLatin1(JournalSection);
}

// "Msg12" -> 12, anything else -> 0.
int keyNumber(const QString& key)
{
    // No leading zero and at most nine digits: toInt cannot overflow, and 0 is free to mean "no
    // match". "Msg0" and "Msg012" both give 0.
    static const QRegularExpression re(QStringLiteral("^Msg([1-9][0-9]{0,8})$"));
    const auto m = re.match(key);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// "msg12.gsm" in any case -> 12, anything else -> 0.
int fileNumber(const QString& name)
{
    static const QRegularExpression re(QStringLiteral("^msg([1-9][0-9]{0,8})\\.gsm$"),
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// With "~" after every "$", a field can neither contain "$$" nor end in a "$" that would run into
// the separator after it. "a$$b" becomes "a$~$~b".
QString escapeField(const QString& field)
{
    QString out = field;
    return out.replace(QLatin1Char('$'), QStringLiteral("$~"));
}

// Replaced text is not scanned again, so a field that held "$~" and was stored as "$~~" comes back
// as "$~".
QString unescapeField(const QString& field)
{
    QString out = field;
    return out.replace(QStringLiteral("$~"), QStringLiteral("$"));
}

} // namespace

MessageStore::MessageStore(SettingsStore& settings, const QString& directory)
    : m_settings(settings), m_dir(directory)
{}

QString MessageStore::encode(const MessageEntry& e)
{
    const QString sep = QString::fromLatin1(Separator);
    QString value;
    // This list fixes the stored order. decode walks the same one, so the two must change
    // together.
    for (const QString* field : {&e.Name, &e.DateTime, &e.Email, &e.Address, &e.IP})
        value += escapeField(*field) + sep;
    return value;
}

std::optional<MessageEntry> MessageStore::decode(const QString& value)
{
    const QString sep = QString::fromLatin1(Separator);
    MessageEntry e;
    qsizetype at = 0;
    for (QString* field : {&e.Name, &e.DateTime, &e.Email, &e.Address, &e.IP}) {
        // Two separators in a row give an empty field. Text after the fifth separator is ignored.
        const qsizetype end = value.indexOf(sep, at);
        if (end < 0)
            return std::nullopt;
        *field = unescapeField(value.mid(at, end - at));
        at = end + sep.size();
    }
    return e;
}

QString MessageStore::nowText()
{
    QString text = QLocale::system().toString(QDateTime::currentDateTime(), QLocale::ShortFormat);
    return text.remove(QLatin1Char('$'));
}

QString MessageStore::key(int number) const
{
    return QStringLiteral("Msg") + QString::number(number);
}

QList<int> MessageStore::entryNumbers() const
{
    QList<int> numbers;
    for (const auto& [k, v] : m_settings.GetAllSettings(section())) {
        if (const int n = keyNumber(k))
            numbers.append(n);
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Unsorted, and a number can appear twice where the file system tells "msg3.gsm" from "Msg3.gsm".
// Callers take the maximum or sort and remove duplicates.
QList<int> MessageStore::fileNumbers() const
{
    QList<int> numbers;
    for (const QString& name : m_dir.entryList(QDir::Files)) {
        if (const int n = fileNumber(name))
            numbers.append(n);
    }
    return numbers;
}

QList<MessageStore::Row> MessageStore::LoadMessageList()
{
    resumeDelete(INT_MAX);
    QList<Row> rows;
    for (const auto& [k, value] : m_settings.GetAllSettings(section())) {
        const int n = keyNumber(k);
        if (!n)
            continue;
        Row row{n, {}};
        if (auto e = decode(value))
            row.entry = *e;
        else
            row.entry.Name = unescapeField(value);
        rows.append(row);
    }
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.number < b.number; });
    return rows;
}

// Gives 0 for an empty store, so numbering starts at 1. Files count too: with entries 1 to 3 and a
// stray Msg7.gsm the result is 7, and the next message becomes 8.
int MessageStore::NumMessages() const
{
    int highest = 0;
    for (int n : entryNumbers() + fileNumbers())
        highest = std::max(highest, n);
    return highest;
}

int MessageStore::count() const
{
    return int(entryNumbers().size());
}

bool MessageStore::isFull() const
{
    // The second test matters even with few messages, since one stray file can carry a very high
    // number. One more than MaxNumber has ten digits, which keyNumber and fileNumber do not
    // recognize.
    return count() >= MaxMessages || NumMessages() >= MaxNumber;
}

void MessageStore::Add_Entry(int number, const MessageEntry& entry)
{
    m_settings.SaveSetting(section(), key(number), encode(entry));
}

int MessageStore::takeNumber(const MessageEntry& entry)
{
    // Must come before the number is chosen. With a delete among five messages still pending, the
    // new one would take 6, and the later shift, which stops at Last, would leave 5 empty.
    resumeDelete(INT_MAX);
    const int number = NumMessages() + 1;
    Add_Entry(number, entry);
    removeFiles(number);
    // Made afresh, never through a link (removeFiles took any file of this number away).
    const int fd =
        ::open(QFile::encodeName(m_dir.filePath(QStringLiteral("Msg%1.gsm").arg(number))).constData(),
               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only the empty file is wanted here; whoever writes the message opens it again through
    // filePath.
    if (fd >= 0)
        ::close(fd);
    return number;
}

QString MessageStore::filePath(int number) const
{
    const QString canonical = QStringLiteral("Msg%1.gsm").arg(number);
    // The canonical spelling wins when several exist side by side; the scan below is for names
    // such as "MSG12.GSM".
    if (m_dir.exists(canonical))
        return m_dir.filePath(canonical);
    for (const QString& name : m_dir.entryList(QDir::Files)) {
        if (fileNumber(name) == number)
            return m_dir.filePath(name);
    }
    return m_dir.filePath(canonical);
}

// An empty optional means there is no such entry, as distinct from an entry with an empty value.
// resumeDelete needs this so that it does not create an entry for a number that has only a file.
std::optional<QString> MessageStore::entryValue(int number) const
{
    const QString k = key(number);
    for (const auto& [name, value] : m_settings.GetAllSettings(section())) {
        if (name == k)
            return value;
    }
    return std::nullopt;
}

// Takes away every spelling of the number, so that filePath cannot later pick up a leftover under
// another case.
void MessageStore::removeFiles(int number) const
{
    for (const QString& name : m_dir.entryList(QDir::Files)) {
        if (fileNumber(name) == number)
            QFile::remove(m_dir.filePath(name));
    }
}

void MessageStore::Delete(int number)
{
    if (number < 1)
        return;
    // There is one journal, so an earlier delete has to end before its note is overwritten.
    resumeDelete(INT_MAX);
    const QString j = journal();
    m_settings.SaveSetting(j, QStringLiteral("Deleted"), QString::number(number));
    m_settings.SaveSetting(j, QStringLiteral("Last"), QString::number(NumMessages()));
    // Written last: resumeDelete discards a note without a usable Next, and no message has been
    // touched by then.
    m_settings.SaveSetting(j, QStringLiteral("Next"), QString::number(number));
    resumeDelete(INT_MAX);
}

bool MessageStore::resumeDelete(int maxSteps)
{
    const QString j = journal();
    if (m_settings.GetAllSettings(j).isEmpty())
        return true; // nothing pending: the common case writes nothing
    bool ok1 = false, ok2 = false, ok3 = false;
    const int deleted = m_settings.GetSetting(j, QStringLiteral("Deleted")).toInt(&ok1);
    const int last = m_settings.GetSetting(j, QStringLiteral("Last")).toInt(&ok2);
    int next = m_settings.GetSetting(j, QStringLiteral("Next")).toInt(&ok3);
    // Next starts at Deleted and only grows, so a smaller value cannot come from Delete.
    if (!ok1 || !ok2 || !ok3 || deleted < 1 || next < deleted) {
        m_settings.DeleteSection(j); // no delete pending, or a note that is not ours
        return true;
    }
    // Every step can run again after an interruption and ends in the same place: the note says
    // which step is next only once the one before it is complete. A step changes nothing for a
    // number nobody uses, so only used ones are visited: a hand-edited "Msg999999999" or a note
    // with a huge Last costs one step per message, not one per number.
    QList<int> used = entryNumbers() + fileNumbers();
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    for (const int n : used) {
        if (n < next || n > last)
            continue;
        next = n;
        // Tested before the step, so the note still points at work not yet done when the limit is
        // reached.
        if (maxSteps-- <= 0)
            return false;
        // Deleting 2 of 1 to 4: step 2 removes entry and file 2, step 3 turns 3 into 2, step 4
        // turns 4 into 3, and then the note goes.
        if (next == deleted) {
            m_settings.DeleteSetting(section(), key(next));
            removeFiles(next);
        } else {
            const QString from = filePath(next);
            // If an interrupted step already renamed the file, nothing is found here. Without this
            // test, the rerun would remove the file just moved to next - 1.
            if (QFile::exists(from)) {
                // QFile::rename does not overwrite, so the lower number must be free first.
                removeFiles(next - 1);
                QFile::rename(from, m_dir.filePath(QStringLiteral("Msg%1.gsm").arg(next - 1)));
            }
            if (auto value = entryValue(next)) {
                // Saved under the new key before the old one goes: an interruption between the two
                // leaves a duplicate, which the rerun settles, and not a lost entry.
                m_settings.SaveSetting(section(), key(next - 1), *value);
                m_settings.DeleteSetting(section(), key(next));
            }
        }
        m_settings.SaveSetting(j, QStringLiteral("Next"), QString::number(next + 1));
    }
    m_settings.DeleteSection(j);
    return true;
}

int MessageStore::moveFilesFrom(const QString& oldDirectory, QStringList* failures)
{
    const QDir old(oldDirectory);
    if (!old.exists() || old.canonicalPath() == m_dir.canonicalPath())
        return 0;
    int moved = 0;
    // Only regular files: a link in the old folder stays a link there.
    const QStringList oldFiles = old.entryList(QDir::Files | QDir::NoSymLinks | QDir::Hidden);
    for (const int number : entryNumbers()) {
        const QString here = filePath(number);
        // exists() follows links and is false for a dangling one, so the link itself is tested as
        // well.
        if (QFileInfo::exists(here) || QFileInfo(here).isSymLink())
            continue; // this folder's own file wins; the old one stays where it is
        for (const QString& name : oldFiles) {
            if (fileNumber(name) != number)
                continue;
            // A rename, or across file systems a copy whose source goes only once it is whole.
            QFile file(old.filePath(name));
            if (file.rename(m_dir.filePath(QStringLiteral("Msg%1.gsm").arg(number))))
                ++moved;
            else if (failures)
                failures->append(QStringLiteral("%1: %2").arg(old.filePath(name), file.errorString()));
            // One file per number: a second spelling in the old folder is not tried, even after a
            // failure.
            break;
        }
    }
    return moved;
}

// SPDX-License-Identifier: GPL-3.0-or-later
#include "IniFile.h"

namespace {

// Turns INI text into an ordered list of sections with key and value pairs, and back. Parsing
// splits the text into lines and decodes each value; serializing walks the list and quotes the
// values this check picks. Reads and edits by key get their section from find, a linear scan that
// compares names exactly, case included. Comment lines are not stored, so parsing a text and
// serializing it again leaves them out. This check has to stay in step with decodeValue: whatever
// trimming or unquoting would change must answer true here.
bool needsQuotes(const QString& v)
{
    // An empty value stands bare as "key="; returning here also keeps front() and back() off an
    // empty string.
    if (v.isEmpty())
        return false;
    if (v.front().isSpace() || v.back().isSpace() || v.front() == QLatin1Char('"'))
        return true;
    for (QChar c : v) {
        // A line feed would end the entry early, since parse splits on it before it looks at
        // quotes.
        if (c.unicode() < 0x20 || c.unicode() == 0x7F)
            return true;
    }
    return false;
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

} // namespace

// Backslashes are doubled only inside quotes: C:\new is returned unchanged, while a value of
// C:\new with a trailing space becomes "C:\\new " in quotes.
QString IniFile::encodeValue(const QString& value)
{
    if (!needsQuotes(value))
        return value;
    QString out = QStringLiteral("\"");
    for (QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // Padding to four digits keeps a following character out of the escape: U+0001 and
            // then "A" gives \x0001A, and decodeValue stops after 0001.
            if (c.unicode() < 0x20 || c.unicode() == 0x7F)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out + QLatin1Char('"');
}

// Undoes encodeValue and also accepts values typed by hand. Spaces outside the quotes are trimmed,
// those inside are kept.
QString IniFile::decodeValue(const QString& raw)
{
    const QString v = raw.trimmed();
    // The size test keeps a lone quote from counting as both the opening and the closing one. A
    // value quoted at one end only is returned literally.
    if (v.size() < 2 || v.front() != QLatin1Char('"') || v.back() != QLatin1Char('"'))
        return v;
    QString out;
    const qsizetype end = v.size() - 1;
    for (qsizetype i = 1; i < end; ++i) {
        const QChar c = v[i];
        // A backslash right before the closing quote has nothing to escape, so it stands for
        // itself.
        if (c != QLatin1Char('\\') || i + 1 >= end) {
            out += c;
            continue;
        }
        const QChar e = v[++i];
        switch (e.unicode()) {
        case 'n':
            out += QLatin1Char('\n');
            break;
        case 'r':
            out += QLatin1Char('\r');
            break;
        case 't':
            out += QLatin1Char('\t');
            break;
        case 'x': {
            int digits = 0;
            char16_t code = 0;
            // Takes up to four hex digits and stops at the first other character or at the closing
            // quote: \x41 followed by "g" gives code 4 * 16 + 1 = 65, "A", and then "g". With no
            // digit at all the "x" is kept.
            for (int h; digits < 4 && i + 1 < end && (h = hexValue(v[i + 1])) >= 0; ++digits, ++i)
                code = char16_t(code * 16 + h);
            out += digits ? QChar(code) : QLatin1Char('x');
            break;
        }
        default:
            out += e; // \\, \" and anything else stand for themselves
        }
    }
    return out;
}

IniFile IniFile::parse(const QByteArray& text)
{
    IniFile file;
    Section* current = nullptr;
    for (const QByteArray& rawLine : text.split('\n')) {
        // Trimming also removes the carriage return that CRLF text leaves at the end of each line.
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.front() == QLatin1Char(';') || line.front() == QLatin1Char('#'))
            continue;
        if (line.front() == QLatin1Char('[')) {
            const qsizetype close = line.indexOf(QLatin1Char(']'));
            // A header without "]" takes the rest of the line as its name; text after a "]" is
            // ignored.
            const QString name = line.mid(1, close < 0 ? -1 : close - 1).trimmed();
            current = file.find(name);
            // A section name met again continues the earlier section, so names stay unique in the
            // list. The pointer is taken after the append because appending may move the elements.
            if (!current) {
                file.m_sections.append({name, {}});
                current = &file.m_sections.back();
            }
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Zero means the line starts with "=". The first "=" splits the line, so later ones belong
        // to the value.
        if (eq <= 0 || !current)
            continue; // a line without a key, or before any section, holds no setting
        const QString key = line.left(eq).trimmed();
        if (key.isEmpty())
            continue;
        // The last of repeated keys wins, where the first stood.
        const QString value = decodeValue(line.mid(eq + 1));
        bool replaced = false;
        for (auto& [k, v] : current->entries) {
            if (k == key) {
                v = value;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            current->entries.append({key, value});
    }
    return file;
}

QByteArray IniFile::serialize() const
{
    QString out;
    for (const Section& s : m_sections) {
        // Puts a blank line between sections but none before the first.
        if (!out.isEmpty())
            out += QLatin1Char('\n');
        out += QLatin1Char('[') + s.name + QStringLiteral("]\n");
        for (const auto& [k, v] : s.entries)
            out += k + QLatin1Char('=') + encodeValue(v) + QLatin1Char('\n');
    }
    return out.toUtf8();
}

IniFile::Section* IniFile::find(const QString& name)
{
    for (Section& s : m_sections) {
        if (s.name == name)
            return &s;
    }
    return nullptr;
}

const IniFile::Section* IniFile::find(const QString& name) const
{
    // The cast only shares the scan, which changes nothing; the result is const again for the
    // caller.
    return const_cast<IniFile*>(this)->find(name);
}

QString IniFile::value(const QString& section, const QString& key) const
{
    if (const Section* s = find(section)) {
        for (const auto& [k, v] : s->entries) {
            // Decoding "" or storing a null string can leave a null value in the list. It is
            // turned into an empty one here, because null tells the caller that the key is absent.
            if (k == key)
                return v.isNull() ? QLatin1String("") : v;
        }
    }
    return QString();
}

void IniFile::setValue(const QString& section, const QString& key, const QString& value)
{
    Section* s = find(section);
    if (!s) {
        m_sections.append({section, {}});
        s = &m_sections.back();
    }
    // Overwriting in place keeps the key's position in the file; a new key goes to the end of its
    // section.
    for (auto& [k, v] : s->entries) {
        if (k == key) {
            v = value;
            return;
        }
    }
    s->entries.append({key, value});
}

void IniFile::remove(const QString& section, const QString& key)
{
    // The section stays in the list even when its last key goes, and is then written as a bare
    // header.
    if (Section* s = find(section))
        s->entries.removeIf([&](const auto& e) { return e.first == key; });
}

void IniFile::removeSection(const QString& section)
{
    m_sections.removeIf([&](const Section& s) { return s.name == section; });
}

IniFile::Entries IniFile::entries(const QString& section) const
{
    const Section* s = find(section);
    // An absent section and one without keys both give an empty list.
    return s ? s->entries : Entries();
}

QList<QString> IniFile::sections() const
{
    QList<QString> names;
    for (const Section& s : m_sections)
        names.append(s.name);
    return names;
}

#pragma once

#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>

#include <utility>

// The settings file as the README's "Settings" section defines it: UTF-8 text (a byte-order mark is
// skipped) in lines ended by CR LF, CR or LF, made of "[Section]" headers, "Key = value" lines and
// comments that begin with ";". It knows nothing of which keys exist; that is Settings' part.
// A value that cannot be read as written is kept as a problem of its key, never as text.
class SettingsFile
{
public:
    enum class State { Read, Missing, Directory, NoPermission, Unreadable, NotUtf8 };
    enum class Problem { None, Miswritten, NotUtf8 };

    struct Entry
    {
        QString section; // empty for a key above the first header
        QString key;
        QString value; // what the line means; empty unless problem is None
        Problem problem = Problem::None;
    };

    static SettingsFile read(const QString& path);
    static SettingsFile parse(QByteArrayView bytes);

    State state() const { return m_state; }
    // Each key of each section once, in the order of its first line; the last line of a key decides.
    const QList<Entry>& entries() const { return m_entries; }
    const Entry* find(const QString& section, const QString& key) const;
    // Lines (counted from 1) that are neither blank, a comment, a header nor a key line.
    const QList<int>& badLines() const { return m_badLines; }

private:
    explicit SettingsFile(State state)
        : m_state(state)
    {
    }
    void set(Entry entry);

    State m_state;
    QList<Entry> m_entries;
    QHash<std::pair<QString, QString>, qsizetype> m_index; // section and key to their entry
    QList<int> m_badLines;
};

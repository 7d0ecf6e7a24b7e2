#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace Ostrel::App::Core::Realtime {

// Something the customer copied on their computer. It is only data until the
// technician takes it: nothing of it is interpreted, and its texts are plain.
// Copies compare by value and by kind.
class ClientCopy {
public:
    virtual ~ClientCopy() = default;

    virtual QString Summary() const = 0;
    // The summary, a blank line, and the hint that only a click places it.
    QString Describe() const;

    bool operator==(const ClientCopy& other) const;

protected:
    ClientCopy() = default;
    ClientCopy(const ClientCopy&) = default;
    ClientCopy& operator=(const ClientCopy&) = default;

    // Called only with a copy of the same kind.
    virtual bool SameAs(const ClientCopy& other) const = 0;
};

class ClientTextCopy final : public ClientCopy {
public:
    static constexpr int PreviewItems = 200;

    explicit ClientTextCopy(QString text);

    const QString& Text() const { return m_text; }
    // A carriage return or a line feed: pasted into a terminal, it runs.
    bool HasLineBreak() const;
    bool HasHiddenCharacters() const;
    // At most 200 items, then "…": a line break (CR LF counting once) as ⏎,
    // a tab as a space, a hidden value as �, anything else as it is.
    QString Preview() const;
    QString Summary() const override;

    // Controls, formats and line or paragraph separators (tab, line feed and
    // carriage return aside), the fillers that draw nothing, and a lone surrogate.
    static bool IsHidden(char32_t value);

protected:
    bool SameAs(const ClientCopy& other) const override;

private:
    QString m_text;
};

class ClientImageCopy final : public ClientCopy {
public:
    explicit ClientImageCopy(QByteArray png);

    const QByteArray& Png() const { return m_png; }
    QString Summary() const override;

protected:
    bool SameAs(const ClientCopy& other) const override;

private:
    QByteArray m_png;
};

class ClientFilesCopy final : public ClientCopy {
public:
    // Paths of the copied files.
    explicit ClientFilesCopy(QStringList paths);

    const QStringList& Paths() const { return m_paths; }
    QString Summary() const override;

protected:
    bool SameAs(const ClientCopy& other) const override;

private:
    QStringList m_paths;
};

} // namespace Ostrel::App::Core::Realtime

#pragma once

#include <QString>

namespace Ostrel::App::Core {

// The installer package once proven: its file stays open until disposed,
// then the file goes, and its folder with it when nothing else is left there.
class VerifiedMsi {
public:
    VerifiedMsi(int descriptor, QString version, QString path);
    ~VerifiedMsi();
    VerifiedMsi(const VerifiedMsi&) = delete;
    VerifiedMsi& operator=(const VerifiedMsi&) = delete;

    int Descriptor() const { return m_descriptor; }
    const QString& Version() const { return m_version; }
    const QString& Path() const { return m_path; }

    void Dispose();

private:
    int m_descriptor;
    QString m_version;
    QString m_path;
};

} // namespace Ostrel::App::Core

#pragma once

#include "client/Stores/AppearanceOptions.h"
#include "client/Stores/AudioOptions.h"
#include "client/Stores/CameraOptions.h"
#include "client/Stores/ScreenOptions.h"

#include <QString>

namespace Ostrel::Client {

// One small JSON file of options in the per-user folder. Load falls back to
// the defaults on any trouble with the file; Save replaces the file through
// path + ".tmp" and only traces a failure, since an option that is not kept
// must not stop the console.
template <class Options>
class OptionStore {
public:
    explicit OptionStore(QString path)
        : m_path(std::move(path))
    {
    }

    // The file in the per-user folder, which need not exist yet.
    static QString DefaultFilePath();

    const QString& Path() const { return m_path; }

    // Default when the file is missing, unreadable or not a valid record. An
    // empty path is an argument error.
    Options Load() const;
    void Save(const Options& options) const;

private:
    QString m_path;
};

using AppearanceOptionsStore = OptionStore<AppearanceOptions>;
using AudioOptionsStore = OptionStore<AudioOptions>;
using CameraOptionsStore = OptionStore<CameraOptions>;
using ScreenOptionsStore = OptionStore<ScreenOptions>;

extern template class OptionStore<AppearanceOptions>;
extern template class OptionStore<AudioOptions>;
extern template class OptionStore<CameraOptions>;
extern template class OptionStore<ScreenOptions>;

} // namespace Ostrel::Client

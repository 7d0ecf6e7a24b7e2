#pragma once

#include "App/Ostrel.App/ViewModels/Network/RelayCheckItem.h"
#include "contracts/App/SupportActionRecords.h"
#include "relay/RelayCheck.h"

#include <QList>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <optional>

namespace Ostrel::App::ViewModels {

// One relay row of the network page: the server's state of the relay and
// its last probe results. An immutable value, built on the probes' worker
// threads as well as on the UI thread: construction touches no object, no
// UI state and no network. The status's URLs carry TURN credentials: no
// member shows them and the row has no text form.
class RelayItem {
    Q_GADGET
    Q_PROPERTY(QString Host READ Host CONSTANT)
    Q_PROPERTY(QVariantList Checks READ CheckValues CONSTANT)
    Q_PROPERTY(bool IsReachable READ IsReachable CONSTANT)
    Q_PROPERTY(bool IsServerOnline READ IsServerOnline CONSTANT)
    Q_PROPERTY(bool IsServerOffline READ IsServerOffline CONSTANT)
    Q_PROPERTY(QString ServerLabel READ ServerLabel CONSTANT)
    Q_PROPERTY(bool HasServerState READ HasServerState CONSTANT)
    Q_PROPERTY(bool HasLoadBar READ HasLoadBar CONSTANT)
    Q_PROPERTY(double LoadBarWidth READ LoadBarWidth CONSTANT)
    Q_PROPERTY(bool IsLoadHigh READ IsLoadHigh CONSTANT)
    Q_PROPERTY(QString LoadTip READ LoadTipText CONSTANT)
public:
    // The load track's width in device-independent pixels, and the least a
    // bar of some load shows.
    static constexpr double TrackWidth = 120;
    static constexpr double MinimumBarWidth = 4;

    RelayItem() : RelayItem(std::nullopt, {}) {}
    RelayItem(std::optional<Contracts::App::RelayStatusDto> status, QList<Relay::RelayCheck> results);

    const std::optional<Contracts::App::RelayStatusDto>& Status() const { return m_status; }
    const QList<Relay::RelayCheck>& Results() const { return m_results; }
    const QString& Host() const { return m_host; }
    const QList<RelayCheckItem>& Checks() const { return m_checks; }
    bool IsReachable() const { return m_isReachable; }
    bool IsServerOnline() const { return m_isServerOnline; }
    bool IsServerOffline() const { return m_isServerOffline; }
    const QString& ServerLabel() const { return m_serverLabel; }
    bool HasServerState() const { return !m_serverLabel.isEmpty(); }
    bool HasLoadBar() const { return m_hasLoadBar; }
    double LoadBarWidth() const { return m_loadBarWidth; }
    bool IsLoadHigh() const { return m_isLoadHigh; }
    const std::optional<QString>& LoadTip() const { return m_loadTip; }

    // QML's forms: the lines as gadgets, the tip empty when there is none.
    QVariantList CheckValues() const;
    QString LoadTipText() const { return m_loadTip.value_or(QString()); }

    friend bool operator==(const RelayItem&, const RelayItem&) = default;

private:
    std::optional<Contracts::App::RelayStatusDto> m_status;
    QList<Relay::RelayCheck> m_results;
    QString m_host;
    QList<RelayCheckItem> m_checks;
    bool m_isReachable = false;
    bool m_isServerOnline = false;
    bool m_isServerOffline = false;
    QString m_serverLabel;
    bool m_hasLoadBar = false;
    double m_loadBarWidth = 0;
    bool m_isLoadHigh = false;
    std::optional<QString> m_loadTip;
};

} // namespace Ostrel::App::ViewModels

Q_DECLARE_METATYPE(Ostrel::App::ViewModels::RelayItem)

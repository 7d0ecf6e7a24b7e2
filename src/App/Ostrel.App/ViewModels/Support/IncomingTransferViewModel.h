#pragma once

#include "App/Ostrel.App/ViewModels/ObservableObject.h"
#include "common/TimeSource.h"
#include "contracts/App/TransferRecords.h"

#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>

namespace Ostrel::App::ViewModels {

// The card of a support session a colleague passes on or shares with this
// technician, with the time left to answer. The panel accepts or declines
// it and writes IsBusy and ErrorText around that. UI thread only.
class IncomingTransferViewModel : public ObservableObject {
    Q_OBJECT
    Q_PROPERTY(QUuid RequestId READ RequestId CONSTANT)
    Q_PROPERTY(QString FromName READ FromName CONSTANT)
    Q_PROPERTY(bool IsInvitation READ IsInvitation CONSTANT)
    Q_PROPERTY(QString MachineName READ MachineName CONSTANT)
    Q_PROPERTY(QString Title READ Title CONSTANT)
    Q_PROPERTY(QString Hint READ Hint CONSTANT)
    Q_PROPERTY(QString AcceptLabel READ AcceptLabel CONSTANT)
    Q_PROPERTY(QString Detail READ Detail CONSTANT)
    Q_PROPERTY(QString RemainingLabel READ RemainingLabel NOTIFY RemainingLabelChanged)
    Q_PROPERTY(bool IsBusy READ IsBusy WRITE SetIsBusy NOTIFY IsBusyChanged)
    Q_PROPERTY(QString ErrorText READ ErrorTextValue NOTIFY ErrorTextChanged)
    Q_PROPERTY(bool HasError READ HasError NOTIFY HasErrorChanged)
public:
    // Counts down on the monotonic clock of `time`, which outlives the card.
    IncomingTransferViewModel(const Contracts::App::SupportTransferOfferDto& offer, bool isInvitation,
        const TimeSource& time = TimeSource::System(), QObject* parent = nullptr);

    // The countdown again; false once no time is left.
    bool Tick();

    const QUuid& RequestId() const { return m_requestId; }
    const QString& FromName() const { return m_fromName; }
    bool IsInvitation() const { return m_isInvitation; }
    const QString& MachineName() const { return m_machineName; }
    const QString& Title() const { return m_title; }
    const QString& Hint() const { return m_hint; }
    const QString& AcceptLabel() const { return m_acceptLabel; }
    const QString& Detail() const { return m_detail; }
    int64_t ExpiresAtTick() const { return m_expiresAtTick; }
    const QString& RemainingLabel() const { return m_remainingLabel; }
    bool IsBusy() const { return m_isBusy; }
    void SetIsBusy(bool busy);
    const std::optional<QString>& ErrorText() const { return m_errorText; }
    QString ErrorTextValue() const { return m_errorText.value_or(QString()); }
    void SetErrorText(std::optional<QString> text);
    bool HasError() const { return m_errorText.has_value(); }

signals:
    void RemainingLabelChanged();
    void IsBusyChanged();
    void ErrorTextChanged();
    void HasErrorChanged();

private:
    const TimeSource& m_time;
    const QUuid m_requestId;
    const QString m_fromName;
    const bool m_isInvitation;
    const QString m_machineName;
    const QString m_title;
    const QString m_hint;
    const QString m_acceptLabel;
    const QString m_detail;
    const int64_t m_expiresAtTick;
    QString m_remainingLabel;
    bool m_isBusy = false;
    std::optional<QString> m_errorText;
};

} // namespace Ostrel::App::ViewModels

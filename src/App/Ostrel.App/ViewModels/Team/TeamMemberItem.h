#pragma once

#include "contracts/App/TransferRecords.h"

#include <QString>

#include <optional>

namespace Ostrel::App::ViewModels {

// One row of the team page, every text it shows computed from the server's
// record in the current language. Two rows are equal when everything they
// show is; HasAssistances follows from AssistancesLabel.
struct TeamMemberItem {
    explicit TeamMemberItem(const Contracts::App::TeamMemberDto& member);

    QString Name;
    QString Email;
    QString RoleLabel;
    bool IsOnline = false;
    QString StatusLabel;
    std::optional<QString> AssistancesLabel;
    QString Initials;

    bool HasAssistances() const { return AssistancesLabel.has_value(); }

    // The first character of at most two of the name's space-separated
    // words, in upper case; "?" when no word is left.
    static QString GetInitials(const QString& displayName);

    friend bool operator==(const TeamMemberItem&, const TeamMemberItem&) = default;
};

} // namespace Ostrel::App::ViewModels

#pragma once

#include "App/Ostrel.App/ViewModels/Chat/ChatItemViewModel.h"
#include "contracts/App/SupportRecords.h"

#include <QUuid>

#include <optional>

namespace Ostrel::App::ViewModels {

// A message row; everything about it is fixed when it is made.
class ChatTextItemViewModel : public ChatItemViewModel {
    Q_OBJECT
    Q_PROPERTY(QString Author READ Author CONSTANT)
    Q_PROPERTY(QString Text READ Text CONSTANT)
public:
    // The technician id tells this technician's messages from a colleague's
    // on the same request; none takes every technician message as one's own.
    ChatTextItemViewModel(const Contracts::App::ChatMessageDto& message, const std::optional<QUuid>& technicianId,
        QObject* parent = nullptr);

    const QString& Author() const { return m_author; }
    const QString& Text() const { return m_text; }

    static bool IsOwn(const Contracts::App::ChatMessageDto& message, const std::optional<QUuid>& technicianId);

private:
    const QString m_author;
    const QString m_text;
};

} // namespace Ostrel::App::ViewModels

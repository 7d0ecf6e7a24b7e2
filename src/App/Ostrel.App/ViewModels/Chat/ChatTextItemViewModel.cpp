/*
 * Builds a message row whose author, text, time label and ownership are worked out once, in the
 * constructor. AuthorOf picks the name to show and IsOwn decides whose message it is.
 */
#include "ChatTextItemViewModel.h"

#include "App/Ostrel.App/Texts/SessionsTexts.h"

namespace Ostrel::App::ViewModels {

namespace {

// The name the server gives the computer side of a permanent-access session.
const QString PermanentAccessName = QStringLiteral("Accès permanent");

QString AuthorOf(const Contracts::App::ChatMessageDto& message)
{
    // Both tests are needed: a technician who bears the same name keeps it.
    if (message.Author == QLatin1String("client") && message.AuthorName == PermanentAccessName)
        return Texts::SessionsTexts::ChipPermanent();
    return message.AuthorName;
}

} // namespace

ChatTextItemViewModel::ChatTextItemViewModel(
    const Contracts::App::ChatMessageDto& message, const std::optional<QUuid>& technicianId, QObject* parent)
    : ChatItemViewModel(TimeLabelOf(message.SentAt), IsOwn(message, technicianId), parent)
    , m_author(AuthorOf(message))
    , m_text(message.Text)
{
}

bool ChatTextItemViewModel::IsOwn(
    const Contracts::App::ChatMessageDto& message, const std::optional<QUuid>& technicianId)
{
    if (message.Author != QLatin1String("technician"))
        return false;
    // A missing id on either side counts as one's own; only two ids that differ make the message a
    // colleague's.
    return !message.TechnicianId || !technicianId || *message.TechnicianId == *technicianId;
}

} // namespace Ostrel::App::ViewModels

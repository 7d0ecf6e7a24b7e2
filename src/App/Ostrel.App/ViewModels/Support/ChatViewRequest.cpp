/*
 * Builds the diagnostic text of the two records through RecordText, with ids and pointers left
 * unquoted.
 */
#include "App/Ostrel.App/ViewModels/Support/ChatViewRequest.h"

#include "App/Ostrel.App/ViewModels/Support/RecordText.h"

namespace Ostrel::App::ViewModels {

QString ChatViewRequest::ToString() const
{
    // Item is printed as a pointer value and not dereferenced, so this needs nothing from the view
    // model's full type.
    return RecordText(QStringLiteral("ChatViewRequest"))
        .Add(QStringLiteral("Item"), RecordText::Address(Item), false)
        .Add(QStringLiteral("Activate"), Activate)
        .Text();
}

QString TransferNotice::ToString() const
{
    return RecordText(QStringLiteral("TransferNotice"))
        .Add(QStringLiteral("RequestId"), RequestId.toString(QUuid::WithoutBraces), false)
        .Add(QStringLiteral("Text"), Text)
        .Text();
}

} // namespace Ostrel::App::ViewModels

/*
 * Gives the screen view's records their diagnostic text and makes the factory that opens viewers
 * for one request. Nested records are rendered by their own ToString and placed unquoted inside
 * the outer text. Operations are only tested for presence, so producing the text starts none of
 * them.
 */
#include "App/Ostrel.App/ViewModels/Support/ScreenViewRequest.h"

#include "App/Ostrel.App/ViewModels/Support/RecordText.h"

namespace Ostrel::App::ViewModels {

QString RestartAnswer::ToString() const
{
    return RecordText(QStringLiteral("RestartAnswer"))
        .Add(QStringLiteral("Requested"), Requested)
        .Add(QStringLiteral("Message"), Message)
        .Text();
}

QString ComputerInfoAnswer::ToString() const
{
    // With neither member set, both print as null; Info's own text goes in unquoted because it is
    // already in its final form.
    return RecordText(QStringLiteral("ComputerInfoAnswer"))
        .Add(QStringLiteral("Info"), Info ? Info->ToString() : QStringLiteral("null"), false)
        .Add(QStringLiteral("Error"), Error)
        .Text();
}

QString ScreenTransferActions::ToString() const
{
    // Operation converts to bool only explicitly, hence the casts. RecordText::Operation is the
    // enum tag that selects the presence overload, not the Operation template these members are
    // made of.
    return RecordText(QStringLiteral("ScreenTransferActions"))
        .Add(QStringLiteral("LoadColleagues"), static_cast<bool>(LoadColleagues), RecordText::Operation)
        .Add(QStringLiteral("Offer"), static_cast<bool>(Offer), RecordText::Operation)
        .Add(QStringLiteral("PendingLabel"), static_cast<bool>(PendingLabel), RecordText::Operation)
        .Add(QStringLiteral("Cancel"), static_cast<bool>(Cancel), RecordText::Operation)
        .Add(QStringLiteral("Invite"), static_cast<bool>(Invite), RecordText::Operation)
        .Add(QStringLiteral("Guest"), static_cast<bool>(Guest), RecordText::Operation)
        .Add(QStringLiteral("RemoveGuest"), static_cast<bool>(RemoveGuest), RecordText::Operation)
        .Add(QStringLiteral("LeavingGuest"), static_cast<bool>(LeavingGuest), RecordText::Operation)
        .Text();
}

ScreenViewRequest::ViewerFactory ScreenViewRequest::ViewerFactoryFor(
    Client::ApiClient& api, QUuid requestId, Core::Realtime::ScreenViewerParts parts)
{
    // The closure keeps this pointer and does not own the client, so the client must also outlive
    // the factory's last call, not just the viewers.
    Client::ApiClient* client = &api;
    // The id and the parts are copied into the closure, so the factory does not depend on the
    // caller's variables. Each call passes them on to a fresh viewer that the caller owns. Two
    // factories made here from equal arguments still compare unequal, because Operation compares
    // the shared function's identity; copies of one factory stay equal.
    return ViewerFactory([client, requestId, parts] {
        return std::make_unique<Core::Realtime::ScreenViewer>(client, requestId, parts);
    });
}

QString ScreenViewRequest::ToString() const
{
    // Chat appears as an address, without reading the object. An absent Transfer prints as null,
    // while one that is present but holds no operations prints its full list with null for each.
    return RecordText(QStringLiteral("ScreenViewRequest"))
        .Add(QStringLiteral("RequestId"), RequestId.toString(QUuid::WithoutBraces), false)
        .Add(QStringLiteral("Title"), Title)
        .Add(QStringLiteral("CreateViewer"), static_cast<bool>(CreateViewer), RecordText::Operation)
        .Add(QStringLiteral("Chat"), RecordText::Address(Chat), false)
        .Add(QStringLiteral("EndWhenClosed"), static_cast<bool>(EndWhenClosed), RecordText::Operation)
        .Add(QStringLiteral("Restart"), static_cast<bool>(Restart), RecordText::Operation)
        .Add(QStringLiteral("Lock"), static_cast<bool>(Lock), RecordText::Operation)
        .Add(QStringLiteral("SecureAttention"), static_cast<bool>(SecureAttention), RecordText::Operation)
        .Add(QStringLiteral("MachineName"), MachineName)
        .Add(QStringLiteral("ComputerInfo"), static_cast<bool>(ComputerInfo), RecordText::Operation)
        .Add(QStringLiteral("IsLinuxAgent"), IsLinuxAgent)
        .Add(QStringLiteral("ClientSoundAtStart"), ClientSoundAtStart)
        .Add(QStringLiteral("Transfer"), Transfer ? Transfer->ToString() : QStringLiteral("null"), false)
        .Text();
}

} // namespace Ostrel::App::ViewModels

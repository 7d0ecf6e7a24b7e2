// The support panel's failure texts and the reasons it embeds in its sentences.
#include "App/Ostrel.App/Texts/LoginTexts.h"
#include "App/Ostrel.App/Texts/SessionsTexts.h"
#include "App/Ostrel.App/ViewModels/Support/SupportPanelViewModel.h"
#include "client/Auth/LoginMessages.h"
#include "client/ServerFailures.h"
#include "localization/AppLanguage.h"
#include "localization/CurrentLanguage.h"
#include "localization/Plural.h"
#include "localization/ReceivedTexts.h"

namespace Ostrel::App::ViewModels {

using Texts::SessionsTexts;

namespace {

// Turns failures and received reasons into the sentences the support panel shows. Describe picks a
// text from the exception's type and the server's error code, with one general text behind all
// cases. RefusalText and InSentence prepare a reason for use inside a larger sentence: the first
// makes sure there is a text, the second adapts its first letter.
QString DetailOr(const Client::AppApiException& refusal, const QString& otherwise)
{
    const std::optional<QString>& detail = refusal.Detail();
    // An empty detail counts as a missing one, so the panel never shows a blank message.
    return detail && !detail->isEmpty() ? *detail : otherwise;
}

} // namespace

// The exception is thrown again to sort it by type. Unknown codes, a refusal without a code, other
// exception types and a null pointer all end at the general text; callers pass null to get exactly
// that text.
QString SupportPanelViewModel::Describe(std::exception_ptr failure)
{
    const QString generic = Core::Auth::LoginMessages::ServerUnavailable();
    if (!failure)
        return generic;
    try {
        std::rethrow_exception(failure);
    } catch (const Client::AppApiException& refusal) {
        // A missing code becomes an empty string, which matches none of the comparisons below.
        const QString code = refusal.ErrorCode().value_or(QString());
        if (code == QLatin1String("not_found"))
            return SessionsTexts::AlreadyEnded();
        if (code == QLatin1String("guest_present"))
            return SessionsTexts::GuestPresent();
        // The server's own explanation comes first here, as it does for "elevation_refused"; the
        // fixed text is used only if none was sent.
        if (code == QLatin1String("agent_outdated"))
            return DetailOr(refusal, SessionsTexts::AgentOutdated());
        if (code == QLatin1String("transfer_expired"))
            return SessionsTexts::TransferOfferGone();
        if (code == QLatin1String("agent_unavailable"))
            return SessionsTexts::AgentUnavailable();
        if (code == QLatin1String("elevation_refused"))
            return DetailOr(refusal, generic);
        if (code == QLatin1String("control_not_granted"))
            return SessionsTexts::ControlNotGranted();
        if (code == QLatin1String("transfer_unavailable"))
            return SessionsTexts::TransferUnavailable();
        if (code == QLatin1String("elevation_in_progress"))
            return SessionsTexts::ElevationInProgress();
        // The limit named in the sentence comes from MaxActiveCodes, and the plural form is chosen
        // to suit that number.
        if (code == QLatin1String("too_many_active_requests"))
            return Localization::Plural::Format(
                MaxActiveCodes, SessionsTexts::TooManyCodesOne(), SessionsTexts::TooManyCodesOther());
    } catch (const Client::SessionEndedException&) {
        return Texts::LoginTexts::SessionEnded();
    } catch (...) {
    }
    return generic;
}

QString SupportPanelViewModel::RefusalText(const std::optional<Contracts::Texts::CodedText>& reason)
{
    const QString rendered = reason ? Localization::ReceivedTexts::Render(*reason) : QString();
    // Callers place the result in a sentence, so an absent reason and one that renders to nothing
    // both become the unknown reason.
    return rendered.isEmpty() ? SessionsTexts::UnknownReason() : rendered;
}

// Lowers the first letter of a text that will stand inside another sentence: "Agent closed"
// becomes "agent closed". Only the first code point changes, so later capitals survive.
QString SupportPanelViewModel::InSentence(const QString& text)
{
    const Localization::Culture culture = Localization::CurrentLanguage::UiCulture();
    // German capitalises its nouns: a received sentence keeps its first letter.
    if (Localization::AppLanguage::FromTag(culture.Name()) == &Localization::AppLanguage::German)
        return text;
    if (text.isEmpty())
        return text;
    // The first code point, a surrogate pair taken whole.
    const qsizetype first = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate() ? 2 : 1;
    // The locale of the interface language does the lowering, because case rules differ between
    // languages.
    return culture.Locale().toLower(text.left(first)) + text.mid(first);
}

} // namespace Ostrel::App::ViewModels

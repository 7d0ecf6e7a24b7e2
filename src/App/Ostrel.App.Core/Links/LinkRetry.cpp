/*
 * Decides whether a failed connection is worth another try and how long to wait before it. The
 * wait is a fixed table, and the decision rests on the type of the error.
 */
#include "LinkRetry.h"

#include "client/ServerFailures.h"
#include "media/MediaErrors.h"

#include <system_error>
#include <typeinfo>

namespace Ostrel::App::Core::Links {

using namespace std::chrono_literals;

std::chrono::milliseconds LinkRetry::Delay(int attempt)
{
    // Clamping first keeps zero, negative and very large counts inside the table, so attempt 9
    // waits 30 s.
    switch (attempt <= 1 ? 1 : attempt >= 4 ? 4 : attempt) {
    case 1:
        return 2s;
    case 2:
        return 5s;
    case 3:
        return 15s;
    default:
        return 30s;
    }
}

bool LinkRetry::ShouldRetry(std::exception_ptr error)
{
    if (!error)
        return true;
    try {
        // Rethrowing is how the type inside the pointer is recovered; the handlers are tried from
        // top to bottom.
        std::rethrow_exception(error);
    } catch (const Client::AppApiException& refused) {
        // Only the refusal itself: a kind derived from it may be transient.
        return typeid(refused) != typeid(Client::AppApiException);
    } catch (const Client::ClientOutdatedException&) {
        return false;
    } catch (const Media::NotSupportedError&) {
        return false;
    } catch (const std::system_error& failure) {
        return failure.code() != std::errc::not_supported && failure.code() != std::errc::operation_not_supported;
    } catch (...) {
        return true;
    }
}

} // namespace Ostrel::App::Core::Links

/*
 * Signs a request with a FIDO2 security key through libfido2, which is loaded at run time.
 * SignAsync checks the PIN, puts the request into a SignJob and starts a detached thread, because
 * the library's calls block. There Sign goes through the keys found, and SignOn prepares the
 * assertion and runs it under a Watch, which interrupts the key on cancellation or at the
 * deadline. The outcome returns through the job's mutex and wakes the coroutine. The library's
 * functions are null until loading has succeeded, so IsAvailable must have returned true before
 * anything else here calls them.
 */
#include "Fido2SecurityKeys.h"

#include "common/Tasks.h"
#include "common/Trace.h"
#include "contracts/Crypto/OpenSsl.h"

#include <fido.h>

#include <dlfcn.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <thread>

namespace Ostrel::Client::SecurityKeys {

namespace {

using Clock = std::chrono::steady_clock;

// Keys looked at in one ceremony.
constexpr size_t MaxDevices = 64;
// How long a device call may run past the ceremony's deadline before
// libfido2 itself gives up, should a key ignore the cancel request.
constexpr std::chrono::milliseconds DeviceGrace{ 5000 };
// How often a cancel request is repeated until the key answers: one sent
// just before the request reached the key is lost.
constexpr std::chrono::milliseconds CancelRepeat{ 200 };

// libfido2 (with libcbor and libudev) loads on the first question about
// security keys, not with the program. The header gives the types; calls go
// through the loaded library's functions.
#define OSTREL_FIDO2_FUNCTIONS(X)                                                                                      \
    X(fido_assert_allow_cred)                                                                                          \
    X(fido_assert_authdata_len)                                                                                        \
    X(fido_assert_authdata_ptr)                                                                                        \
    X(fido_assert_count)                                                                                               \
    X(fido_assert_free)                                                                                                \
    X(fido_assert_id_len)                                                                                              \
    X(fido_assert_id_ptr)                                                                                              \
    X(fido_assert_new)                                                                                                 \
    X(fido_assert_set_clientdata)                                                                                      \
    X(fido_assert_set_rp)                                                                                              \
    X(fido_assert_set_up)                                                                                              \
    X(fido_assert_set_uv)                                                                                              \
    X(fido_assert_sig_len)                                                                                             \
    X(fido_assert_sig_ptr)                                                                                             \
    X(fido_assert_user_id_len)                                                                                         \
    X(fido_assert_user_id_ptr)                                                                                         \
    X(fido_dev_cancel)                                                                                                 \
    X(fido_dev_close)                                                                                                  \
    X(fido_dev_free)                                                                                                   \
    X(fido_dev_get_assert)                                                                                             \
    X(fido_dev_has_pin)                                                                                                \
    X(fido_dev_has_uv)                                                                                                 \
    X(fido_dev_info_free)                                                                                              \
    X(fido_dev_info_manifest)                                                                                          \
    X(fido_dev_info_new)                                                                                               \
    X(fido_dev_info_ptr)                                                                                               \
    X(fido_dev_is_fido2)                                                                                               \
    X(fido_dev_new)                                                                                                    \
    X(fido_dev_new_with_info)                                                                                          \
    X(fido_dev_open_with_info)                                                                                         \
    X(fido_dev_set_timeout)                                                                                            \
    X(fido_dev_supports_pin)                                                                                           \
    X(fido_init)                                                                                                       \
    X(fido_strerr)

struct Fido2Library {
// Each list entry becomes a pointer named and typed like the function in fido.h, so a further
// library call needs only a new entry in the list. The :: is needed because the member hides the
// function's name.
#define X(name) decltype(&::name) name = nullptr;
    OSTREL_FIDO2_FUNCTIONS(X)
#undef X
    bool Loaded = false;
};

const Fido2Library& Fido()
{
    static const Fido2Library library = [] {
        Fido2Library loaded;
        void* handle = dlopen("libfido2.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            return loaded;
        loaded.Loaded = true;
// One missing function leaves Loaded false for good, so an incomplete library counts as none. The
// handle is not closed, since the pointers stay in use until the program ends.
#define X(name)                                                                                                        \
    loaded.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));                                           \
    loaded.Loaded = loaded.Loaded && loaded.name != nullptr;
        OSTREL_FIDO2_FUNCTIONS(X)
#undef X
        return loaded;
    }();
    return library;
}

// The default discovery: the keys libfido2 itself finds.
int Manifest(fido_dev_info_t* list, size_t capacity, size_t* found)
{
    // Wrapped in a function of its own, so that its address can be taken before the library is
    // loaded.
    return Fido().fido_dev_info_manifest(list, capacity, found);
}

void InitLibrary()
{
    // Once per process, whichever object or thread comes first.
    static std::once_flag once;
    std::call_once(once, [] { Fido().fido_init(0); });
}

void TraceFailure(const char* function, int code)
{
    Trace(QStringLiteral("Clé de sécurité : %1 a échoué (%2, %3).")
              .arg(QString::fromLatin1(function))
              .arg(code)
              .arg(QString::fromUtf8(Fido().fido_strerr(code))));
}

SecurityKeyOutcome Outcome(SecurityKeyStatus status)
{
    return SecurityKeyOutcome{ status, std::nullopt };
}

// The bytes belong to libfido2 and go with the assertion, so results must be copied before it is
// freed.
QByteArray Copy(const unsigned char* data, size_t length)
{
    if (!data || length == 0)
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(length));
}

struct DevInfoList {
    explicit DevInfoList(size_t count)
        : Count(count)
        , List(Fido().fido_dev_info_new(count))
    {
    }
    ~DevInfoList() { Fido().fido_dev_info_free(&List, Count); }
    DevInfoList(const DevInfoList&) = delete;
    DevInfoList& operator=(const DevInfoList&) = delete;
    size_t Count;
    fido_dev_info_t* List;
};

// One key's handle, closed only if opening succeeded and then freed, in that order. A failed
// allocation leaves Handle null, which the caller checks; fido_dev_free accepts that.
struct Device {
    explicit Device(const fido_dev_info_t* info)
        : Handle(Fido().fido_dev_new_with_info(info))
    {
    }
    ~Device()
    {
        if (Open)
            Fido().fido_dev_close(Handle);
        Fido().fido_dev_free(&Handle);
    }
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    fido_dev_t* Handle;
    bool Open = false;
};

struct Assertion {
    Assertion()
        : Handle(Fido().fido_assert_new())
    {
    }
    ~Assertion() { Fido().fido_assert_free(&Handle); }
    Assertion(const Assertion&) = delete;
    Assertion& operator=(const Assertion&) = delete;
    fido_assert_t* Handle;
};

// The caller's cancellation and the ceremony's deadline, and the cancel
// requests they send to a key while it is busy.
class Watch {
public:
    Watch(const CancellationToken& token, Clock::time_point deadline)
        : m_deadline(deadline)
    {
        m_registration = token.Register([this] {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
            m_changed.notify_all();
        });
    }
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;

    // Cancelled, or out of time.
    bool Stopped()
    {
        // Passing the deadline is recorded in m_timedOut, so a later call to Interrupted knows of
        // it. A cancellation seen first leaves m_timedOut unset.
        std::lock_guard lock(m_mutex);
        if (!m_cancelled && Clock::now() >= m_deadline)
            m_timedOut = true;
        return m_cancelled || m_timedOut;
    }

    // Whether the token or the deadline stopped a call, as seen so far.
    bool Interrupted()
    {
        // Unlike Stopped, this does not look at the clock. An error the key returned by itself
        // keeps its meaning even if the deadline passes just before this question.
        std::lock_guard lock(m_mutex);
        return m_cancelled || m_timedOut;
    }

    std::chrono::milliseconds Remaining() const
    {
        // Not below zero, so a device timeout built from it is at least DeviceGrace, 5000 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(m_deadline - Clock::now());
        return std::max(left, std::chrono::milliseconds::zero());
    }

    // Runs the blocking call; meanwhile a second thread sends the key a
    // cancel request (repeated) once the token is cancelled or time is up.
    template <class F>
    int Run(fido_dev_t* device, F&& call)
    {
        {
            // Must be reset before the thread starts: m_callDone is true between calls, and the
            // thread would otherwise leave its loop at once.
            std::lock_guard lock(m_mutex);
            m_callDone = false;
        }
        std::thread canceller([this, device] {
            std::unique_lock lock(m_mutex);
            while (!m_callDone) {
                if (!m_cancelled && !m_timedOut && Clock::now() >= m_deadline)
                    m_timedOut = true;
                if (m_cancelled || m_timedOut) {
                    // The device stays open until this thread is joined; the
                    // lock is released so that a cancelling thread never
                    // waits on the key.
                    lock.unlock();
                    Fido().fido_dev_cancel(device);
                    lock.lock();
                    // Wakes early when the call is done. If a key stays busy after a deadline at
                    // 60 s, requests go out at about 60.0, 60.2 and 60.4 s, and so on.
                    m_changed.wait_for(lock, CancelRepeat, [this] { return m_callDone; });
                } else {
                    // When the wait ends by the deadline, the next round records the time-out and
                    // sends the first cancel request.
                    m_changed.wait_until(lock, m_deadline, [this] { return m_callDone || m_cancelled; });
                }
            }
        });
        int result = call();
        {
            // Changed under the mutex, so the change cannot fall between the other thread's check
            // and its wait, where the notification would be lost. The join then makes sure that no
            // cancel request is under way when the caller closes the device.
            std::lock_guard lock(m_mutex);
            m_callDone = true;
        }
        m_changed.notify_all();
        canceller.join();
        return result;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    Clock::time_point m_deadline;
    bool m_cancelled = false;
    bool m_timedOut = false;
    bool m_callDone = true;
    // Last, so that it is removed (waiting for a running callback) first.
    CancellationRegistration m_registration;
};

// One ceremony on one opened key.
SecurityKeyOutcome SignOn(Device& device, const SecurityKeyRequest& request, const QByteArray& pin, Watch& watch)
{
    fido_dev_t* dev = device.Handle;
    // User verification is required: by the PIN when the technician typed
    // one and the key has one, else by the key's own means (fingerprint).
    if (!Fido().fido_dev_is_fido2(dev)) {
        Trace(QStringLiteral("Clé de sécurité : clé U2F sans vérification de l'utilisateur, ignorée."));
        return Outcome(SecurityKeyStatus::Failed);
    }
    // A typed PIN goes first, even on a key with a fingerprint reader. If the key has no PIN set,
    // the typed one is ignored and the key's own verification is used where there is one.
    const bool usePin = !pin.isEmpty() && Fido().fido_dev_has_pin(dev);
    const bool useUv = !usePin && Fido().fido_dev_has_uv(dev);
    if (!usePin && !useUv) {
        // A key that has a PIN gets here only when none was typed, so the caller can ask for one
        // and try again.
        if (Fido().fido_dev_has_pin(dev))
            return Outcome(SecurityKeyStatus::PinRequired);
        if (Fido().fido_dev_supports_pin(dev))
            return Outcome(SecurityKeyStatus::PinNotSet);
        Trace(QStringLiteral("Clé de sécurité : la clé ne sait pas vérifier l'utilisateur."));
        return Outcome(SecurityKeyStatus::Failed);
    }

    Assertion assertion;
    fido_assert_t* a = assertion.Handle;
    if (!a)
        return Outcome(SecurityKeyStatus::Failed);
    const QByteArray rpId = request.RpId.toUtf8();
    int r = Fido().fido_assert_set_rp(a, rpId.constData());
    if (r == FIDO_OK) {
        r = Fido().fido_assert_set_clientdata(a, reinterpret_cast<const unsigned char*>(request.ClientData.constData()),
            static_cast<size_t>(request.ClientData.size()));
    }
    // From here r carries the first failure: later steps are skipped and it is traced once below.
    // An empty list sets no restriction, and the key then looks for credentials it stores itself
    // for this RpId.
    for (const QByteArray& id : request.AllowCredentials) {
        if (r != FIDO_OK)
            break;
        r = Fido().fido_assert_allow_cred(
            a, reinterpret_cast<const unsigned char*>(id.constData()), static_cast<size_t>(id.size()));
    }
    if (r == FIDO_OK)
        r = Fido().fido_assert_set_up(a, FIDO_OPT_TRUE);
    if (r == FIDO_OK && useUv)
        r = Fido().fido_assert_set_uv(a, FIDO_OPT_TRUE);
    if (r != FIDO_OK) {
        TraceFailure("fido_assert_set", r);
        return Outcome(SecurityKeyStatus::Failed);
    }

    // Set again because opening the key took time. With 20 s left the device gets 25000 ms, so the
    // cancel request at the deadline comes before libfido2's own time-out.
    Fido().fido_dev_set_timeout(dev, static_cast<int>((watch.Remaining() + DeviceGrace).count()));
    if (watch.Stopped())
        return Outcome(SecurityKeyStatus::Cancelled);
    r = watch.Run(dev, [&] { return Fido().fido_dev_get_assert(dev, a, usePin ? pin.constData() : nullptr); });
    if (r != FIDO_OK || Fido().fido_assert_count(a) == 0) {
        // The token, and the deadline, come first: a key that was cancelled
        // may answer with any code.
        if (watch.Interrupted())
            return Outcome(SecurityKeyStatus::Cancelled);
        if (r == FIDO_OK) {
            Trace(QStringLiteral("Clé de sécurité : fido_dev_get_assert n'a rendu aucune signature."));
            return Outcome(SecurityKeyStatus::Failed);
        }
        // Expected answers, such as a wrong PIN, go to the caller untraced; only codes Status does
        // not know are traced.
        SecurityKeyStatus status = Fido2SecurityKeys::Status(r);
        if (status == SecurityKeyStatus::Failed)
            TraceFailure("fido_dev_get_assert", r);
        return Outcome(status);
    }

    // With a single allowed credential the key may leave its id out.
    QByteArray id = Copy(Fido().fido_assert_id_ptr(a, 0), Fido().fido_assert_id_len(a, 0));
    if (id.isEmpty() && request.AllowCredentials.size() == 1)
        id = request.AllowCredentials.first();
    // libfido2 gives the authenticator data wrapped as a CBOR byte string, and the wrapping is
    // removed here. Index 0 is used throughout, so if a key returns several assertions the first
    // one counts.
    auto authenticatorData = Fido2SecurityKeys::AuthenticatorData(
        QByteArrayView(Fido().fido_assert_authdata_ptr(a, 0), static_cast<qsizetype>(Fido().fido_assert_authdata_len(a, 0))));
    if (!authenticatorData) {
        Trace(QStringLiteral("Clé de sécurité : données d'authentificateur illisibles."));
        return Outcome(SecurityKeyStatus::Failed);
    }
    std::optional<QByteArray> userHandle;
    if (Fido().fido_assert_user_id_len(a, 0) != 0)
        userHandle = Copy(Fido().fido_assert_user_id_ptr(a, 0), Fido().fido_assert_user_id_len(a, 0));
    return SecurityKeyOutcome { SecurityKeyStatus::Succeeded,
        SecurityKeySignature { std::move(id), std::move(*authenticatorData),
            Copy(Fido().fido_assert_sig_ptr(a, 0), Fido().fido_assert_sig_len(a, 0)), std::move(userHandle) } };
}

// Finds the keys and asks them in turn, moving on while a key holds none of
// the allowed credentials. Runs on a thread of its own.
SecurityKeyOutcome Sign(Fido2SecurityKeys::Discovery discovery, const SecurityKeyRequest& request,
                        const QByteArray& pin, const CancellationToken& token)
{
    InitLibrary();
    Watch watch(token, Clock::now() + request.Timeout);
    if (watch.Stopped())
        return Outcome(SecurityKeyStatus::Cancelled);

    DevInfoList devices(MaxDevices);
    if (!devices.List)
        return Outcome(SecurityKeyStatus::Failed);
    size_t found = 0;
    if (int r = discovery(devices.List, MaxDevices, &found); r != FIDO_OK) {
        TraceFailure("fido_dev_info_manifest", r);
        return Outcome(SecurityKeyStatus::Failed);
    }

    bool opened = false;
    // Returned only if at least one key was opened and none held an allowed credential. If no key
    // could be opened, the answer is NoDevice.
    SecurityKeyOutcome last = Outcome(SecurityKeyStatus::NotRecognized);
    for (size_t i = 0; i < found; ++i) {
        if (watch.Stopped())
            return Outcome(SecurityKeyStatus::Cancelled);
        const fido_dev_info_t* info = Fido().fido_dev_info_ptr(devices.List, i);
        if (!info)
            continue;
        Device device(info);
        if (!device.Handle)
            continue;
        // Set before opening too, since opening already talks to the key and could block.
        Fido().fido_dev_set_timeout(device.Handle, static_cast<int>((watch.Remaining() + DeviceGrace).count()));
        if (int r = Fido().fido_dev_open_with_info(device.Handle); r != FIDO_OK) {
            // Usually a key the account has no access to.
            TraceFailure("fido_dev_open", r);
            continue;
        }
        device.Open = true;
        opened = true;
        last = SignOn(device, request, pin, watch);
        // Any other outcome ends the search, failures included, so a PIN refused by one key is not
        // sent on to the next.
        if (last.Status != SecurityKeyStatus::NotRecognized)
            return last;
    }
    return opened ? last : Outcome(SecurityKeyStatus::NoDevice);
}

// One signing call, shared between the waiting coroutine and the thread.
struct SignJob {
    Fido2SecurityKeys::Discovery Discovery = nullptr;
    SecurityKeyRequest Request;
    QByteArray Pin;
    CancellationToken Token;

    // Guards Result and Waiter. The fields above need no lock: they are filled before the thread
    // starts, and after that only the thread uses them.
    std::mutex Mutex;
    SecurityKeyOutcome Result = Outcome(SecurityKeyStatus::Failed);
    // The coroutine's completion while it waits; cleared when it goes.
    Ostrel::Detail::Completion* Waiter = nullptr;
};

} // namespace

Fido2SecurityKeys::Fido2SecurityKeys(Discovery discovery)
    : m_discovery(discovery ? discovery : &Manifest)
{
}

bool Fido2SecurityKeys::IsAvailable() const
{
    // Probed once per object, and the answer stays. Creating and freeing an empty device list and
    // a device shows that the library works without touching a key.
    std::call_once(m_probed, [this] {
        if (!Fido().Loaded)
            return;
        InitLibrary();
        fido_dev_info_t* list = Fido().fido_dev_info_new(1);
        fido_dev_t* device = Fido().fido_dev_new();
        m_available = list != nullptr && device != nullptr;
        Fido().fido_dev_info_free(&list, 1);
        Fido().fido_dev_free(&device);
    });
    return m_available;
}

QCoro::Task<SecurityKeyOutcome> Fido2SecurityKeys::SignAsync(SecurityKeyRequest request, quintptr,
                                                             std::optional<QString> pin, CancellationToken token)
{
    if (token.IsCancellationRequested())
        co_return Outcome(SecurityKeyStatus::Cancelled);
    if (!IsAvailable())
        co_return Outcome(SecurityKeyStatus::Failed);
    auto job = std::make_shared<SignJob>();
    // An empty PIN counts as none. A PIN no key could accept is refused here, before a thread
    // starts or a key loses one of its tries.
    if (pin && !pin->isEmpty()) {
        if (auto refused = CheckPin(*pin))
            co_return Outcome(*refused);
        job->Pin = pin->toUtf8();
    }
    job->Discovery = m_discovery;
    job->Request = std::move(request);
    job->Token = token;

    Ostrel::Detail::Completion completion;
    // Clears Waiter however the coroutine ends, even when it is destroyed while waiting. It is
    // declared after the completion and so runs before that is destroyed; the thread then finds
    // either a live completion or null.
    struct Leave {
        SignJob& Job;
        ~Leave()
        {
            std::lock_guard lock(Job.Mutex);
            Job.Waiter = nullptr;
        }
    } leave{ *job };
    {
        std::lock_guard lock(job->Mutex);
        job->Waiter = &completion;
    }
    // Detached, so a coroutine that goes early does not wait for a busy key. The captured
    // shared_ptr keeps the job alive until the thread is through with it.
    std::thread([job] {
        SecurityKeyOutcome outcome = Outcome(SecurityKeyStatus::Failed);
        try {
            outcome = Sign(job->Discovery, job->Request, job->Pin, job->Token);
        } catch (const std::exception& error) {
            Trace(QStringLiteral("Clé de sécurité : "), error);
        }
        // Reached after an exception from Sign as well, so the PIN does not outlast the ceremony.
        Contracts::Crypto::Wipe(job->Pin);
        std::lock_guard lock(job->Mutex);
        job->Result = std::move(outcome);
        // Called with the mutex held, so Leave cannot clear the pointer, and the completion cannot
        // go, between the test and the call.
        if (job->Waiter)
            job->Waiter->PostComplete();
    }).detach();

    if (!completion.IsDone())
        co_await qCoro(&completion, &Ostrel::Detail::Completion::completed);
    // Declared after leave, so it is released first; Leave locks the same mutex and would
    // otherwise block forever.
    std::lock_guard lock(job->Mutex);
    co_return job->Result;
}

SecurityKeyStatus Fido2SecurityKeys::Status(int code)
{
    // The groups decide how Sign goes on: NotRecognized moves to the next key, everything else
    // ends the search. A time-out and a refusal on the key both count as Cancelled. The two
    // blocked-PIN codes are merged, although one lasts only until the key is plugged in again.
    // Unknown codes become Failed.
    switch (code) {
    case FIDO_ERR_KEEPALIVE_CANCEL:
    case FIDO_ERR_TIMEOUT:
    case FIDO_ERR_ACTION_TIMEOUT:
    case FIDO_ERR_USER_ACTION_TIMEOUT:
    case FIDO_ERR_OPERATION_DENIED:
    case FIDO_ERR_NOT_ALLOWED:
        return SecurityKeyStatus::Cancelled;
    case FIDO_ERR_NO_CREDENTIALS:
    case FIDO_ERR_INVALID_CREDENTIAL:
        return SecurityKeyStatus::NotRecognized;
    case FIDO_ERR_PIN_REQUIRED:
        return SecurityKeyStatus::PinRequired;
    case FIDO_ERR_PIN_INVALID:
    case FIDO_ERR_PIN_POLICY_VIOLATION:
        return SecurityKeyStatus::PinInvalid;
    case FIDO_ERR_PIN_BLOCKED:
    case FIDO_ERR_PIN_AUTH_BLOCKED:
        return SecurityKeyStatus::PinBlocked;
    case FIDO_ERR_PIN_NOT_SET:
        return SecurityKeyStatus::PinNotSet;
    case FIDO_ERR_UV_INVALID:
        return SecurityKeyStatus::UvInvalid;
    case FIDO_ERR_UV_BLOCKED:
        return SecurityKeyStatus::UvBlocked;
    default:
        return SecurityKeyStatus::Failed;
    }
}

std::optional<SecurityKeyStatus> Fido2SecurityKeys::CheckPin(const QString& pin)
{
    // Keys take 4 to 63 bytes of UTF-8 and see the PIN as a C string.
    QByteArray utf8 = pin.toUtf8();
    // Only the length is needed, so the UTF-8 copy is wiped at once. The upper limit counts bytes
    // and the lower one characters: 32 times é is 64 bytes and too long, while three é are 6 bytes
    // but only 3 characters, which is invalid. A null character would cut the C string short.
    const qsizetype bytes = utf8.size();
    Contracts::Crypto::Wipe(utf8);
    if (bytes > 63)
        return SecurityKeyStatus::PinTooLong;
    if (pin.contains(QChar(u'\0')) || pin.toUcs4().size() < 4)
        return SecurityKeyStatus::PinInvalid;
    return std::nullopt;
}

// Unwraps one CBOR byte string and accepts it only if it fills the input exactly. The first byte
// holds the major type in its upper three bits and the length, or the size of the length, in the
// lower five.
std::optional<QByteArray> Fido2SecurityKeys::AuthenticatorData(QByteArrayView cbor)
{
    if (cbor.isEmpty())
        return std::nullopt;
    const auto* bytes = reinterpret_cast<const unsigned char*>(cbor.data());
    const unsigned char initial = bytes[0];
    if ((initial >> 5) != 2) // major type 2: byte string
        return std::nullopt;
    const unsigned char info = initial & 0x1f;
    uint64_t length = 0;
    qsizetype header = 1;
    if (info < 24) {
        length = info;
    } else if (info <= 27) {
        // 24 to 27 mean that 1, 2, 4 or 8 length bytes follow, highest first. For 0x58 0x25, info
        // is 24, so one byte gives length 37, header becomes 2 and the whole input must be 39
        // bytes.
        const qsizetype size = qsizetype(1) << (info - 24);
        if (cbor.size() < 1 + size)
            return std::nullopt;
        for (qsizetype i = 0; i < size; ++i)
            length = (length << 8) | bytes[1 + i];
        header += size;
    } else {
        return std::nullopt; // indefinite length or reserved
    }
    // Refuses both cut-off data and extra bytes. The subtraction cannot go below zero, because the
    // size was checked before header grew.
    if (length != static_cast<uint64_t>(cbor.size() - header))
        return std::nullopt;
    return cbor.sliced(header).toByteArray();
}

} // namespace Ostrel::Client::SecurityKeys

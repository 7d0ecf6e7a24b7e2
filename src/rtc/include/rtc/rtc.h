// C interface of the console's WebRTC library (libdatachannel.so).
//
// Conventions:
// - Peer connections, data channels and tracks are named by positive ids from
//   one shared space. A negative result is one of the RTC_ERR_* codes.
// - Strings are UTF-8 and NUL-terminated. Strings passed in are copied before
//   the call returns.
// - Callbacks run on the library's own threads. A callback never runs after
//   rtcDeletePeerConnection for its connection (or one of its channels) has
//   returned, unless that delete was called from inside the callback itself.
#ifndef OSTREL_RTC_RTC_H
#define OSTREL_RTC_RTC_H

#include <stdbool.h>
#include <stdint.h>

#if defined(RTC_BUILDING_LIBRARY)
#define RTC_EXPORT __attribute__((visibility("default")))
#else
#define RTC_EXPORT
#endif

// The calling convention of the entry points and callbacks: empty on this
// platform, kept for programs written against the interface.
#ifndef RTC_API
#define RTC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define RTC_ERR_SUCCESS 0
#define RTC_ERR_INVALID -1        // invalid argument or unknown id
#define RTC_ERR_FAILURE -2        // the operation failed
#define RTC_ERR_NOT_AVAIL -3      // nothing to return yet (no description, no selected pair)
#define RTC_ERR_TOO_SMALL -4      // the caller's buffer is too small
#define RTC_ERR_CLOSED -5         // the object is closed
#define RTC_ERR_NOT_SUPPORTED -6  // not supported by this build

typedef enum {
	RTC_NEW = 0,
	RTC_CONNECTING = 1,
	RTC_CONNECTED = 2,
	RTC_DISCONNECTED = 3,
	RTC_FAILED = 4,
	RTC_CLOSED = 5
} rtcState;

typedef enum {
	RTC_GATHERING_NEW = 0,
	RTC_GATHERING_INPROGRESS = 1,
	RTC_GATHERING_COMPLETE = 2
} rtcGatheringState;

typedef enum {
	RTC_CERTIFICATE_DEFAULT = 0, // ECDSA P-256
	RTC_CERTIFICATE_ECDSA = 1
} rtcCertificateType;

typedef enum {
	RTC_TRANSPORT_POLICY_ALL = 0,
	RTC_TRANSPORT_POLICY_RELAY = 1
} rtcTransportPolicy;

typedef enum {
	RTC_DIRECTION_UNKNOWN = 0,
	RTC_DIRECTION_SENDONLY = 1,
	RTC_DIRECTION_RECVONLY = 2,
	RTC_DIRECTION_SENDRECV = 3,
	RTC_DIRECTION_INACTIVE = 4
} rtcDirection;

typedef enum {
	RTC_CODEC_H264 = 0,
	RTC_CODEC_OPUS = 128
} rtcCodec;

typedef enum {
	RTC_NAL_SEPARATOR_LENGTH = 0,
	RTC_NAL_SEPARATOR_LONG_START_SEQUENCE = 1,  // 00 00 00 01
	RTC_NAL_SEPARATOR_SHORT_START_SEQUENCE = 2, // 00 00 01
	RTC_NAL_SEPARATOR_START_SEQUENCE = 3        // either
} rtcNalUnitSeparator;

// ICE server URLs: "stun:host[:port]" or
// "turn:user:password@host[:port][?transport=udp|tcp]" (user and password
// percent-encoded). A zero field means the default.
typedef struct {
	const char **iceServers;
	int iceServersCount;
	const char *proxyServer; // not supported; must be null
	const char *bindAddress; // gather only this local address
	rtcCertificateType certificateType;
	rtcTransportPolicy iceTransportPolicy;
	bool enableIceTcp;
	bool enableIceUdpMux;        // not supported; must be false
	bool disableAutoNegotiation; // true: a remote offer is answered only by rtcSetLocalDescription
	bool forceMediaTransport;    // not supported; must be false
	uint16_t portRangeBegin;
	uint16_t portRangeEnd;
	int mtu;
	int maxMessageSize;
} rtcConfiguration;

typedef struct {
	bool unordered;
	bool unreliable;
	unsigned int maxPacketLifeTime; // milliseconds, with unreliable
	unsigned int maxRetransmits;    // with unreliable, when maxPacketLifeTime is 0
} rtcReliability;

typedef struct {
	rtcReliability reliability;
	const char *protocol;
	bool negotiated;
	bool manualStream;
	uint16_t stream;
} rtcDataChannelInit;

typedef struct {
	rtcDirection direction;
	rtcCodec codec;
	int payloadType;
	uint32_t ssrc;
	const char *mid;
	const char *name;
	const char *msid;
	const char *trackId;
	const char *profile;
} rtcTrackInit;

typedef struct {
	uint32_t ssrc;
	const char *cname;
	uint8_t payloadType;
	uint32_t clockRate;
	uint16_t sequenceNumber;
	uint32_t timestamp;
	uint16_t maxFragmentSize;
	rtcNalUnitSeparator nalSeparator;
} rtcPacketizerInit;

typedef struct {
	uint32_t timestamp; // RTP timestamp of the frame
} rtcFrameInfo;

typedef void(RTC_API *rtcStateChangeCallbackFunc)(int pc, rtcState state, void *ptr);
typedef void(RTC_API *rtcGatheringStateCallbackFunc)(int pc, rtcGatheringState state, void *ptr);
typedef void(RTC_API *rtcDataChannelCallbackFunc)(int pc, int dc, void *ptr);
// size >= 0: a binary message of size bytes. size < 0: a text message,
// NUL-terminated, of -size - 1 bytes.
typedef void(RTC_API *rtcMessageCallbackFunc)(int id, const char *message, int size, void *ptr);
typedef void(RTC_API *rtcFrameCallbackFunc)(int tr, const char *data, int size, const rtcFrameInfo *info, void *ptr);
typedef void(RTC_API *rtcPliHandlerCallbackFunc)(int tr, void *ptr);

// Peer connections
RTC_EXPORT int rtcCreatePeerConnection(const rtcConfiguration *config);
RTC_EXPORT int rtcClosePeerConnection(int pc);
RTC_EXPORT int rtcDeletePeerConnection(int pc);
RTC_EXPORT void rtcSetUserPointer(int id, void *ptr);
RTC_EXPORT int rtcSetStateChangeCallback(int pc, rtcStateChangeCallbackFunc cb);
RTC_EXPORT int rtcSetGatheringStateChangeCallback(int pc, rtcGatheringStateCallbackFunc cb);
RTC_EXPORT int rtcSetDataChannelCallback(int pc, rtcDataChannelCallbackFunc cb);

// Descriptions. type is "offer" or "answer"; null picks the one that fits.
// The getters write a NUL-terminated string and return its size with the NUL.
RTC_EXPORT int rtcSetLocalDescription(int pc, const char *type);
RTC_EXPORT int rtcGetLocalDescription(int pc, char *buffer, int size);
RTC_EXPORT int rtcSetRemoteDescription(int pc, const char *sdp, const char *type);
RTC_EXPORT int rtcGetSelectedCandidatePair(int pc, char *local, int localSize, char *remote, int remoteSize);

// Data channels
RTC_EXPORT int rtcCreateDataChannelEx(int pc, const char *label, const rtcDataChannelInit *init);
RTC_EXPORT int rtcGetDataChannelLabel(int dc, char *buffer, int size);
RTC_EXPORT int rtcSetMessageCallback(int id, rtcMessageCallbackFunc cb);
RTC_EXPORT bool rtcIsOpen(int id);
// size >= 0: binary message; size < 0: data is a NUL-terminated text.
RTC_EXPORT int rtcSendMessage(int id, const char *data, int size);
RTC_EXPORT int rtcGetBufferedAmount(int id);

// Tracks and their media handlers
RTC_EXPORT int rtcAddTrackEx(int pc, const rtcTrackInit *init);
RTC_EXPORT int rtcSetH264Packetizer(int tr, const rtcPacketizerInit *init);
RTC_EXPORT int rtcSetOpusPacketizer(int tr, const rtcPacketizerInit *init);
RTC_EXPORT int rtcChainRtcpSrReporter(int tr);
RTC_EXPORT int rtcChainRtcpNackResponder(int tr, unsigned int maxStoredPacketsCount);
RTC_EXPORT int rtcChainPliHandler(int tr, rtcPliHandlerCallbackFunc cb);
RTC_EXPORT int rtcChainPacingHandler(int tr, double bitsPerSecond, int sendIntervalMs);
RTC_EXPORT int rtcSetTrackRtpTimestamp(int tr, uint32_t timestamp);
RTC_EXPORT int rtcSetH264Depacketizer(int tr, rtcNalUnitSeparator separator);
RTC_EXPORT int rtcSetOpusDepacketizer(int tr);
RTC_EXPORT int rtcChainRtcpReceivingSession(int tr);
RTC_EXPORT int rtcSetFrameCallback(int tr, rtcFrameCallbackFunc cb);
RTC_EXPORT int rtcRequestKeyframe(int tr);

#ifdef __cplusplus
}
#endif

#endif

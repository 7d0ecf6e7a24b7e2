// A werift peer driven over standard input and output, one JSON object a
// line. Argument: "offer" (werift offers) or "answer" (werift answers).
// Out: {"sdp","type"} for its description, then events. In: the remote's
// description, then {"send":label,"data":text} to send on a channel.
"use strict";
const readline = require("readline");
const { RTCPeerConnection, RTCRtpCodecParameters } = require("werift");

const role = process.argv[2];
const out = (object) => process.stdout.write(JSON.stringify(object) + "\n");

const pc = new RTCPeerConnection({
  iceServers: [],
  iceAdditionalHostAddresses: ["127.0.0.1"],
  codecs: {
    video: [
      new RTCRtpCodecParameters({
        mimeType: "video/H264",
        clockRate: 90000,
        rtcpFeedback: [{ type: "nack" }, { type: "nack", parameter: "pli" }],
        parameters: "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42001f",
      }),
    ],
  },
});

const channels = new Map();
function watch(channel) {
  channels.set(channel.label, channel);
  channel.onMessage.subscribe((data) => {
    const text = data.toString();
    out({ event: "message", label: channel.label, data: text });
    channel.send("echo:" + text);
  });
  channel.stateChanged.subscribe((state) => out({ event: "channel", label: channel.label, state }));
}
pc.onDataChannel.subscribe((channel) => {
  out({ event: "datachannel", label: channel.label, id: channel.id });
  watch(channel);
});
pc.connectionStateChange.subscribe((state) => out({ event: "state", state }));

// Reserved on both sides before the association exists.
watch(pc.createDataChannel("negotiated", { negotiated: true, id: 1 }));

async function gathered() {
  while (pc.iceGatheringState !== "complete") await new Promise((r) => setTimeout(r, 20));
  return pc.localDescription;
}

const lines = readline.createInterface({ input: process.stdin });
const queue = [];
let waiting = null;
lines.on("line", (line) => {
  const message = JSON.parse(line);
  if (message.send) {
    const channel = channels.get(message.send);
    if (channel) channel.send(message.data);
    return;
  }
  if (waiting) {
    const resolve = waiting;
    waiting = null;
    resolve(message);
  } else queue.push(message);
});
lines.on("close", () => process.exit(0));
const next = () => (queue.length ? Promise.resolve(queue.shift()) : new Promise((r) => (waiting = r)));

(async () => {
  try {
    if (role === "offer") {
      watch(pc.createDataChannel("werift-auto"));
      pc.addTransceiver("video", { direction: "sendonly" });
      await pc.setLocalDescription(await pc.createOffer());
      const local = await gathered();
      out({ sdp: local.sdp, type: "offer" });
      const answer = await next();
      await pc.setRemoteDescription(answer);
      out({ event: "answered" });
    } else {
      const offer = await next();
      await pc.setRemoteDescription(offer);
      await pc.setLocalDescription(await pc.createAnswer());
      const local = await gathered();
      out({ sdp: local.sdp, type: "answer" });
    }
  } catch (error) {
    out({ event: "error", message: String(error && error.message ? error.message : error) });
  }
})();
